// CTQSysCatObject: the base of every catalog entity (one object per row of a
// catalog table), and CTQSysColumn, the description of one column of an
// entity bound to the member that holds its value. The store layer reads,
// writes and creates tables from these descriptions, so each entity only
// lists its columns.
#pragma once
#include <string>
#include <vector>

#include "foundation/ctqutils/tqobject.h"
#include "foundation/ctqutils/tqtypes.h"

class CTQSysCats;

// How a column is kept in the store.
enum class TQSysStore {
  Text,      // SQL_CHAR when written, a fixed read buffer
  LongText,  // SQL_LONGVARCHAR when written, read whole in pieces
  Int,       // SQL_INTEGER, 32-bit
  Short,     // SQL_SMALLINT, 16-bit
};

// How the member that holds the value is typed.
enum class TQSysMember {
  String,  // std::string
  Int32,   // TQLong
  Int16,   // short
};

struct CTQSysColumn {
  const char* name;
  TQSysStore store;
  TQSysMember member;
  int readLength;  // bytes of the read buffer the column needs at least
  void* target;    // the member
};

using CTQSysColumns = std::vector<CTQSysColumn>;

// Builders the entities use to list their columns.
inline CTQSysColumn SysText(const char* name, std::string& m, int readLength = 254) {
  return {name, TQSysStore::Text, TQSysMember::String, readLength, &m};
}
inline CTQSysColumn SysLongText(const char* name, std::string& m, int readLength = 1024) {
  return {name, TQSysStore::LongText, TQSysMember::String, readLength, &m};
}
inline CTQSysColumn SysInt(const char* name, TQLong& m) { return {name, TQSysStore::Int, TQSysMember::Int32, 4, &m}; }
inline CTQSysColumn SysShort(const char* name, short& m) {
  return {name, TQSysStore::Short, TQSysMember::Int16, 2, &m};
}
// A 16-bit member kept in a 32-bit column (RespHier).
inline CTQSysColumn SysShortInInt(const char* name, short& m) {
  return {name, TQSysStore::Int, TQSysMember::Int16, 4, &m};
}
// A 32-bit member kept in a 16-bit column (FieldClass): its low 16 bits are
// written and the value read back is widened without sign.
inline CTQSysColumn SysIntInShort(const char* name, TQLong& m) {
  return {name, TQSysStore::Short, TQSysMember::Int32, 2, &m};
}

class CTQSysCatObject : public CTQObject {
 public:
  virtual TQLong Insert(CTQSysCats* cats) = 0;
  virtual TQLong Update(CTQSysCats* cats) { return -1; }
  virtual TQLong Delete(CTQSysCats* cats) { return -1; }

  // Every stored column in write order, bound to this object's members.
  virtual void DescribeColumns(CTQSysColumns& out) = 0;
  // The key under which the object lives in its collection.
  virtual std::string GetKey() const = 0;
};
