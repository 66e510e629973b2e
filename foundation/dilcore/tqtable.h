// CTQTable: one table, form, view or folder of a database, with its fields
// (built on first use by the driver).
#pragma once
#include <string>

#include "foundation/ctqutils/tqcollection.h"
#include "foundation/dilcore/tqdilobject.h"
#include "foundation/dilcore/tqdiltypes.h"

// Describes one table and hands out its fields by position or by name. A driver derives from
// CTQTable, fills Fields() in BuildFieldCollection and sets the type and read-only flag through
// the protected setters. The public field accessors run that build themselves, so callers can
// start with whichever they need.
class CTQDatabase;
class CTQField;

class CTQTable : public CTQDILObject {
 public:
  CTQTable(CTQDatabase* database, const char* name, const char* includeName);
  ~CTQTable() override;

  // Runs on each call of the four field accessors, once per step of a GetNextField loop, so an
  // implementation must cope with a list that is already filled.
  virtual TQLong BuildFieldCollection() = 0;
  virtual TQLong CreateTable() = 0;
  virtual TQLong DropTable() = 0;
  virtual TQLong AlterTable(CTQField& field) = 0;
  virtual TQLong AddFieldToCollection(CTQField& field) = 0;

  void GetTableName(std::string& out) const { out = m_name; }
  const std::string& GetTableName() const { return m_name; }
  const std::string& GetIncludeTableName() const { return m_includeName; }
  void SetIncludeTableName(const char* name) { m_includeName = name ? name : ""; }
  bool IsReadOnly() const { return m_readOnly != 0; }
  TQTableType GetTableType() const { return m_type; }
  CTQDatabase* GetDatabase() const;

  TQLong GetFieldCollectionSize(int& n);
  TQLong GetStartFieldPosition(POSITION& pos);
  TQLong GetNextField(POSITION& pos, CTQField*& field);
  // A failed lookup sets field to null, but a failed build leaves it unchanged.
  TQLong GetField(const char* name, CTQField*& field);

 protected:
  CTQCollection& Fields() { return m_fields; }
  void SetReadOnly(bool readOnly) { m_readOnly = readOnly ? 1 : 0; }
  void SetTableType(TQTableType type) { m_type = type; }

 private:
  std::string m_name;
  std::string m_includeName;
  CTQCollection m_fields{10};
  TQLong m_readOnly = 0;
  TQTableType m_type = TQ_TABLE_TABLE;
};
