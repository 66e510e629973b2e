// Data transformation definitions.
#include "catalog/tqsysmapping.h"

#include "catalog/tqsysentity.h"

// Moves a data transformation between memory and its table row. DescribeColumns binds the column
// names to the members, and the write methods hand the object, the table and, where one row is
// meant, MappingName as its key to the shared tqsysentity functions. Insert and the two deletes
// also hand over the collection in memory; Update passes none.
const CTQSysMapping& CTQSysMapping::operator=(const CTQSysMapping& other) {
  CTQSysCatObject::operator=(other);
  MappingName = other.MappingName;
  MappingType = other.MappingType;
  MappingScript = other.MappingScript;
  MappingTableWhen = other.MappingTableWhen;
  MappingTableTo = other.MappingTableTo;
  TQComments = other.TQComments;
  Enabled = other.Enabled;
  return *this;
}

void CTQSysMapping::DescribeColumns(CTQSysColumns& out) {
  out = {SysText("MappingName", MappingName),
         SysLongText("MappingScript", MappingScript, 10240),
         SysLongText("MappingTableWhen", MappingTableWhen),
         SysLongText("MappingTableTo", MappingTableTo),
         SysShort("MappingType", MappingType),
         SysText("TQComments", TQComments, 1024),
         SysInt("Enabled", Enabled)};
}

// A null cats is tested here just for the member access and then goes on to the helper as it is.
TQLong CTQSysMapping::Insert(CTQSysCats* cats) {
  return tqsysentity::Insert(cats, *this, kSysMappingTable, cats ? cats->m_mappings : nullptr);
}

// The row is addressed by the current MappingName, so a changed name points at another row and
// does not rename this one.
TQLong CTQSysMapping::Update(CTQSysCats* cats) {
  return tqsysentity::Update(cats, *this, kSysMappingTable, {"MappingName"});
}

TQLong CTQSysMapping::Delete(CTQSysCats* cats) {
  return tqsysentity::Delete(cats, *this, kSysMappingTable, {"MappingName"}, cats ? cats->m_mappings : nullptr);
}

TQLong CTQSysMapping::DeleteAll(CTQSysCats* cats) {
  return tqsysentity::DeleteAll(cats, kSysMappingTable, cats ? cats->m_mappings : nullptr);
}
