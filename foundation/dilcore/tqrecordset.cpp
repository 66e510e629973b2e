// Defaults of the abstract record set.
#include "foundation/dilcore/tqrecordset.h"

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqaccessdef.h"

// Supplies the answers of a cursor whose driver overrides none of the optional operations. The
// access definition is kept as the parent object, and the field lookup goes through it to the
// definition's column list.
CTQRecordSet::CTQRecordSet(CTQAccessDef* def) { SetParent(def); }
CTQRecordSet::~CTQRecordSet() = default;

TQLong CTQRecordSet::GetMoreData() { return TQ_NOT_SUPPORTED; }
TQLong CTQRecordSet::AttachFile(TQAttachArray&) { return TQ_NOT_SUPPORTED; }
TQLong CTQRecordSet::DetachFile(TQAttachArray&) { return TQ_NOT_SUPPORTED; }
TQLong CTQRecordSet::GetNeededDataColumn(unsigned&) { return TQ_NOT_SUPPORTED; }
TQLong CTQRecordSet::GetValue(unsigned) { return TQ_NOT_SUPPORTED; }
TQLong CTQRecordSet::PutValue(unsigned) { return TQ_NOT_SUPPORTED; }
// Unlike the operations above, both UpdateValue forms report success while doing nothing, so a
// caller cannot tell from the result that no driver code ran.
TQLong CTQRecordSet::UpdateValue() { return TQ_SUCCESS; }
TQLong CTQRecordSet::UpdateValue(unsigned) { return TQ_SUCCESS; }
TQLong CTQRecordSet::KeptLongValue(unsigned, const std::string*&, bool&) { return TQ_NOT_SUPPORTED; }

// Gives null when there is no parent or it is of another class; GetFieldFromOutArray relies on
// that.
CTQAccessDef* CTQRecordSet::GetAccessDef() const { return dynamic_cast<CTQAccessDef*>(GetParent()); }

CTQField* CTQRecordSet::GetFieldFromOutArray(int i) const {
  CTQAccessDef* def = GetAccessDef();
  return def ? def->GetFieldFromFields(i) : nullptr;
}
// Returns without calling visit.
long CTQRecordSet::ReadRowsAhead(unsigned, std::size_t, const std::function<void()>&) { return TQ_NOT_SUPPORTED; }
