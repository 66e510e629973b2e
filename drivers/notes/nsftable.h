// CTQTableNotes: one form or view of a Notes database as a table, with its
// columns (from the Notes ODBC driver's column catalogue plus the implicit
// columns every document has) and the views that serve it as indices.
// CTQFieldNotes: one item of it as a column, with the item flags the driver
// writes for it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ctqutils/tqcollection.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqtable.h"

class CTQDatabaseNotes;
class CTQIndexNotes;

// Notes field kinds (the native type of a column).
enum NotesFieldKind : long {
  kKindNumber = 1,
  kKindTime = 2,
  kKindRichText = 3,
  kKindAuthors = 4,
  kKindReaders = 5,
  kKindNames = 6,
  kKindKeyWords = 7,
  kKindText = 8,
  kKindSection = 9,
};
inline bool IsTextKind(long kind) { return kind >= kKindAuthors && kind <= kKindText; }

enum TableType : int { kFormUnread = 0, kDocumentForm = 1, kResponseForm = 2, kResponseToResponseForm = 3, kView = 4 };
enum NotesFormulaType : int { kFormulaKind1 = 1, kFormulaKind2 = 2, kFormulaOther = 3 };

class CTQFieldNotes : public CTQField {
 public:
  CTQFieldNotes(CTQTable* table, tagTQFieldInfo& info) : CTQField(table, info) {}
  CTQFieldNotes(const CTQFieldNotes& other) : CTQField(other) { *this = other; }
  CTQFieldNotes& operator=(const CTQFieldNotes& other);

  void SetFieldFlags(std::uint8_t flags) { m_fieldFlags = flags; }
  std::uint8_t GetFieldFlags() const { return m_fieldFlags; }
  void SetItemFlags(std::uint16_t flags) { m_itemFlags = flags; }
  std::uint16_t GetItemFlags() const { return m_itemFlags; }
  void SetFormula(NotesFormulaType kind, const std::string& text);
  const std::string& GetFormula(NotesFormulaType kind) const;
  long GetKind() const { return Info().nativeType; }
  // The class library's item type for the column's kind.
  std::uint32_t GetLNItemType() const;
  bool bIsComputedField() const { return false; }
  bool bIsComputedForDisplayField() const { return false; }

 private:
  std::uint8_t m_fieldFlags = 0;
  std::uint16_t m_itemFlags = 0;
  std::string m_formulas[3];
};

class CTQTableNotes : public CTQTable {
 public:
  CTQTableNotes(CTQDatabase* database, const char* name, const char* includeName, TQTableType type,
                std::uint32_t noteId);
  ~CTQTableNotes() override;

  TQLong BuildFieldCollection() override;
  TQLong CreateTable() override;
  TQLong DropTable() override;
  TQLong AlterTable(CTQField& field) override;
  TQLong AddFieldToCollection(CTQField& field) override;

  TQLong AddIndexToCollection(CTQIndexNotes* index);
  TQLong GetIndexCollectionSize(int& n);
  TQLong GetStartIndexPosition(POSITION& pos);
  TQLong GetNextIndex(POSITION& pos, CTQIndexNotes*& index);

  TableType GetNotesTableType() const { return m_notesType; }
  void SetNotesTableType(TableType type) { m_notesType = type; }
  std::uint32_t GetNoteID() const { return m_noteId; }
  const std::string& GetName() const { return m_tableName; }
  TQLong FindTableType();
  // The table's field of that name as a Notes field (null when absent).
  CTQFieldNotes* FindNotesField(const std::string& name);
  // The detail of a field not found: with the reason when the table's
  // columns could not be read from the Notes ODBC driver at all.
  std::string FieldMissingDetail(const std::string& detail) const;

  static unsigned long GetNotesFieldLength();
  static bool bIsImplicitField(const tagTQFieldInfo& info);
  static bool IsImplicitName(const std::string& name);

  CTQDatabaseNotes* GetNotesDatabase() const;

  // Appends the implicit columns that are not yet present.
  void AddNotesInternalField();
  // The field names in the order they were added.
  const std::vector<std::string>& FieldOrder() const { return m_fieldOrder; }
  // Adds a field under its name, keeping the order; the collection's result.
  TQLong AddOwnedField(CTQFieldNotes* field);

  // The Notes data type, native kind and formats of a column's SQL type;
  // use 8 selects the alternative codes.
  static void FillDataTypeFormat(tagTQFieldInfo& info, std::uint16_t& dataType, std::uint8_t* numberFormat,
                                 std::uint8_t* timeFormat, std::uint16_t use);

 private:
  TQLong AddColumnsFromCatalog();

  std::string m_tableName;
  std::vector<std::string> m_fieldOrder;
  CTQCollection m_indices{10};
  TableType m_notesType = kFormUnread;
  std::uint32_t m_noteId = 0;
  std::string m_catalogFailure;  // why the column catalogue could not be read
};
