// The per-connection catalog the engine works from: relations (forms, views
// and the universal relation), their columns and shared-field definitions,
// indexes with their keys, views, form synonyms and the internal fields.
// Entries are kept in growable arrays and referred to by index, never by
// address, so a segment may grow while an entry is in use.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tqnsql {

struct SysRelation {
  char dropFlag = ' ';
  std::string name;
  uint16_t noFields = 0;
  char relType = 'F';  // 'F' form, 'V' view, 'U' universal relation
  uint8_t formKind = 0;
  uint32_t designNoteId = 0;
  bool fieldsLoaded = false;
  bool live() const { return dropFlag == ' '; }
};

struct SysField {
  char dropFlag = ' ';
  std::string fieldName, relName, itemName, label;  // relName empty: a shared-field definition
  uint16_t pos = 0;
  int16_t type = 0;
  uint16_t len = 0, scale = 0, notesKind = 0;
  bool update = false, isSystem = false, isSharedDef = false, isSharedRef = false, computed = false,
       multiValue = false, null = false, uniq = false;
  uint32_t sharedNoteId = 0, computeOption = 0;
  std::string defaultVal, validation, translation;
  bool live() const { return dropFlag == ' '; }
};

struct SysIndex {
  char dropFlag = ' ';
  std::string name, relationName;
  uint16_t noKeys = 0;
  char idxType = 'V';  // 'V' on the view itself, 'D' on the view's form
  uint32_t designNoteId = 0;
  // The view's leading sort key is categorised (or its format is not
  // known), so its entries include categories beside the documents.
  bool categorized = false;
  // What the view selects, as read with its design: 'F' every document of
  // its relation's form and no other, 'P' not that, '?' not read.
  char selection = '?';
  bool live() const { return dropFlag == ' '; }
};

struct SysKey {
  char dropFlag = ' ';
  std::string indexName, fieldName;
  uint16_t keyPos = 0;
  char sortOrder = 'A';
  bool live() const { return dropFlag == ' '; }
};

struct SysView {
  char dropFlag = ' ';
  std::string name, relName, sqlSource;
  uint16_t numRels = 1;
  bool readOnly = false, viewJoin = false;
  char baseKind = 'F';  // 'F' a form, 'U' the universal relation
  bool live() const { return dropFlag == ' '; }
};

struct SysSynonym {
  char dropFlag = ' ';
  std::string synonym, relName;
  bool live() const { return dropFlag == ' '; }
};

struct SysIntField {
  std::string name;
  int16_t type = 0;
  uint16_t len = 0, scale = 0;
};

// The data type of a column definition in CREATE TABLE or ALTER TABLE ADD.
enum class ColumnDataType { Char, Varchar, Decimal, Numeric, Integer, Smallint, Float, Real, Double, Date, Time,
                            Timestamp, LongVarchar };

// One column definition: its type with the numbers given (n for CHAR and
// VARCHAR, precision and scale for DECIMAL and NUMERIC) and its DEFAULT and
// CHECK as Notes formula texts (empty when absent).
struct ColumnDef {
  std::string name;
  ColumnDataType dataType = ColumnDataType::Varchar;
  uint16_t length = 0, scale = 0;
  std::string defaultVal, validation;
};

struct Catalog {
  std::vector<SysRelation> relations;
  std::vector<SysField> fields;
  std::vector<SysIndex> indexes;
  std::vector<SysKey> keys;
  std::vector<SysView> views;
  std::vector<SysSynonym> synonyms;
  std::vector<SysIntField> intFields;

  // Index of the first live relation of that name (names compare without
  // regard to case), or -1.
  int FindRelation(const std::string& name) const;
  int FindRelationByNote(uint32_t noteId, char relType) const;
  int FindIndex(const std::string& name) const;
  int FindView(const std::string& name) const;
  int FindSynonym(const std::string& name) const;
  // The first live column of the relation with that name, or -1.
  int FindField(const std::string& rel, const std::string& field) const;
  // The first live shared-field definition of that name, or -1.
  int FindSharedDef(const std::string& field) const;

  // The relation of that name with its columns read: 1 found (its index in
  // *index), 0 no such relation, -1 found but its columns could not be read
  // from the design. load reads one relation's columns (0 success); a relation
  // whose reading failed is never handed out with the columns read so far.
  int FindRelationWithColumns(const std::string& name, const std::function<int(int)>& load, int* index);

  // CREATE TABLE: a form relation with one column per definition, positions
  // from 1. ALTER TABLE ADD: the definitions appended behind the relation's
  // columns; false when there is no such relation. Long texts take the
  // connection's MaxLongVarcharLen as their length.
  void AddCreatedTable(const std::string& name, const std::vector<ColumnDef>& columns, uint16_t maxLongVarcharLen);
  bool AddAlteredColumns(const std::string& name, const std::vector<ColumnDef>& columns, uint16_t maxLongVarcharLen);

  // Marks every live column of the relation dropped.
  void DropFieldsOf(const std::string& rel);
  // Gives the live columns of a relation the positions 1..n in entry order and
  // makes n its column count, so every position holds exactly one live column.
  void Renumber(int relation);
  void Clear() { *this = Catalog(); }
};

bool SameName(const std::string& a, const std::string& b);
// Names of relations and views, which are exact.
bool SameRelationName(const std::string& a, const std::string& b);

}  // namespace tqnsql
