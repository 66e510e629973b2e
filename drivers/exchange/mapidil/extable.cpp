// Message classes as tables: the fields of a class from the folder's form,
// the internal fields and the built-in fields of the standard forms.
#include "drivers/exchange/mapidil/extable.h"

#include "drivers/exchange/mapidil/exdatabase.h"
#include "drivers/exchange/mapidil/exmapierror.h"
#include "drivers/exchange/tables/code_table_data.h"
#include "drivers/exchange/tables/code_tables.h"
#include "foundation/ctqutils/tqresult.h"
#include "platform/mapi/extended/internal.h"

using namespace tqmapix;
using tqmapix::impl::Ref;

// Collects the fields of one message class and can remove the class's form from the folder.
// BuildFieldCollection fills the collection once, from the folder's form, the internal fields and
// the built-in tables; Describe makes each description and AddListed keeps the first field of a
// name. FindField starts that build itself and then falls back to the folder's named properties.
// Failures go through Fail, which sets both codes and the text.
CTQTableEx::CTQTableEx(CTQDatabaseEx* database, const char* name, const char* nativeName, TQTableType type)
    : CTQTable(database, name, nativeName), m_database(database) {
  SetTableType(type);
}

// The fields were made with new and belong to the collection, so they are deleted along with the
// table.
CTQTableEx::~CTQTableEx() { Fields().DeleteMembers(); }

void CTQTableEx::SetNativeErrorText(const char* text) {
  // A null text leaves just the prefix.
  std::string full = "[Exchange Driver, Table] ";
  full += text ? text : "";
  CTQDILObject::SetNativeErrorText(full.c_str());
}

void CTQTableEx::Fail(TQLong native, TQLong dil, const std::string& text) {
  SetNativeErrorCode(native);
  SetDILErrorCode(dil);
  SetNativeErrorText(text.c_str());
}

// Works from name and property type alone, without a table, so it can be static. The name
// comparisons are exact and case-sensitive.
tagTQFieldInfo CTQTableEx::Describe(const std::string& name, ULONG nativeType) {
  tagTQFieldInfo info;
  info.name = name;
  std::string typeName;
  tqexchange::LookupCodeText("TypeName", nativeType, &typeName);
  info.nativeTypeName = typeName;
  info.nativeType = static_cast<TQLong>(nativeType);
  // The low 16 bits of a property type or tag hold the type, so flags above them do not disturb
  // this test.
  info.precision = (nativeType & 0xFFFF) == PT_BINARY ? 4096 : 0;
  info.sortDirection = 1;
  info.writable = name == "PR_CREATION_TIME" ? 0 : 1;
  info.update = 0;
  info.incrPosition = name == "PR_LAST_MODIFIED" ? 1 : 0;
  // A throwaway field without a table runs the native-to-SQL conversion, and its completed
  // description is copied back into info.
  CTQFieldEx probe(nullptr, info);
  probe.ConvertNative2SQL();
  probe.GetFieldInfo(info);
  return info;
}

// The first field of a name wins, so the order in which the sources are listed decides which
// description is kept. The copy is needed because the field's constructor takes a non-const
// reference.
void CTQTableEx::AddListed(const tagTQFieldInfo& description) {
  tagTQFieldInfo info = description;
  CTQObject* existing = nullptr;
  if (Fields().GetObjectA(info.name.c_str(), existing) == TQ_SUCCESS) return;
  auto* field = new CTQFieldEx(this, info);
  // A field the collection refused has no other owner and is deleted here.
  if (Fields().AddObject(info.name.c_str(), field) != TQ_SUCCESS) delete field;
}

TQLong CTQTableEx::BuildFieldCollection() {
  int n = 0;
  Fields().GetCollectionSize(n);
  // Any member counts as a finished build, also one that AddFieldToCollection put there.
  if (n > 0) return TQ_SUCCESS;
  TQLong result = TQ_FAILURE;
  const std::string cls = GetNativeTableName();
  IMAPISession* session = m_database ? m_database->GetMAPISession() : nullptr;
  Ref<IMAPIFormMgr> manager;
  // Without a session the call is replaced by an error code, so both cases share one failure path.
  // The error text then comes from the code alone, as there is no object to ask.
  HRESULT hr = session ? MAPIOpenFormMgr(session, manager.put()) : MAPI_E_NOT_INITIALIZED;
  if (FAILED(hr) || !manager.get()) {
    Fail(hr, TQ_FAILURE, session ? tqexchange::MapiErrorText(session, hr) : tqexchange::MapiErrorName(hr));
  } else {
    Ref<IMAPIFormInfo> form;
    std::string name = cls;
    hr = manager->ResolveMessageClass(name.data(), MAPIFORM_EXACTMATCH, m_database->GetMAPIFolder(), form.put());
    // A class without a form in the folder is told apart from a real failure by its own result
    // code.
    if (hr == MAPI_E_NOT_FOUND) {
      Fail(hr, TQ_NO_MORE_ROWS, tqexchange::MapiErrorName(hr));
      result = TQ_NO_MORE_ROWS;
    } else if (FAILED(hr)) {
      Fail(hr, TQ_FAILURE, tqexchange::MapiErrorText(manager.get(), hr));
    } else {
      SMAPIFormPropArray* props = nullptr;
      // When the form gives no property set, neither its fields nor the internal ones are listed,
      // yet the result is still success.
      if (SUCCEEDED(form->CalcFormPropSet(0, &props)) && props) {
        m_formProperties = props->cProps;
        // Walks from the last property to the first; testing before the decrement keeps the
        // unsigned index in range. Three properties give 2, 1, 0 and none give no pass. Of two
        // with the same name the later one is kept.
        for (ULONG k = props->cProps; k-- > 0;) {
          const SMAPIFormProp& p = props->aFormProp[k];
          if (!p.pszDisplayName) continue;
          AddListed(Describe(p.pszDisplayName, p.nPropType));
        }
        // Code 1 marks an internal field listed as binary; for the others the type is taken from
        // the low half of the code.
        for (const tqexchange::CodeRow& row : tqexchange::kInternalIds)
          AddListed(Describe(row.text, row.code == 1 ? PT_BINARY : PROP_TYPE(row.code)));
        MAPIFreeBuffer(props);
      }
      result = TQ_SUCCESS;
    }
  }
  // For a standard form the built-in table decides the result, so the list can succeed although
  // the form lookup above failed. The error recorded there is not cleared.
  if (tqexchange::HasBuiltInFormFields(cls)) result = BuildOutlookForm();
  return result;
}

TQLong CTQTableEx::BuildOutlookForm() {
  const std::string cls = GetNativeTableName();
  const std::string form(tqexchange::BuiltInFormClass(cls));
  std::size_t rows = tqexchange::GetCodeTableSize(form);
  for (std::size_t k = 0; k < rows; ++k) {
    const tqexchange::FormFieldRow* row = tqexchange::GetFormField(form, k);
    if (row) AddListed(Describe(row->name, row->type));
  }
  // Success means that the form has a table, even when each of its names was listed before.
  return rows > 0 ? TQ_SUCCESS : TQ_FAILURE;
}

// The caller keeps its field; the collection gets a new one made from the description, with the
// native type derived from the SQL type when it is still 0.
TQLong CTQTableEx::AddFieldToCollection(CTQField& field) {
  tagTQFieldInfo info;
  field.GetFieldInfo(info);
  auto* added = new CTQFieldEx(this, info);
  added->ConvertSQL2Native();
  TQLong rc = Fields().AddObject(info.name.c_str(), added);
  if (rc != TQ_SUCCESS) {
    delete added;
    Fail(1, rc, "Unable to add field");
  }
  return rc;
}

// Removes only the registration of the form in the folder's form container; no message is touched
// here.
TQLong CTQTableEx::DropTable() {
  IMAPISession* session = m_database ? m_database->GetMAPISession() : nullptr;
  Ref<IMAPIFormMgr> manager;
  HRESULT hr = session ? MAPIOpenFormMgr(session, manager.put()) : MAPI_E_NOT_INITIALIZED;
  if (FAILED(hr) || !manager.get()) {
    Fail(hr, TQ_FAILURE, session ? tqexchange::MapiErrorText(session, hr) : tqexchange::MapiErrorName(hr));
    return TQ_FAILURE;
  }
  Ref<IMAPIFormContainer> container;
  hr = manager->OpenFormContainer(HFRMREG_FOLDER, m_database->GetMAPIFolder(), container.put());
  if (FAILED(hr) || !container.get()) {
    Fail(hr, TQ_FAILURE, tqexchange::MapiErrorText(manager.get(), hr));
    return TQ_FAILURE;
  }
  std::string name = GetTableName();
  hr = container->RemoveForm(name.data());
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, tqexchange::MapiErrorText(container.get(), hr));
    return TQ_FAILURE;
  }
  // The form is gone: the drop succeeded.
  return TQ_SUCCESS;
}

// The result of the build is ignored because the list is searched either way. A property found
// only in the folder still returns TQ_FAILURE, so callers must look at info.nativeType, which
// stays unchanged when nothing is found.
TQLong CTQTableEx::FindField(const std::string& name, tagTQFieldInfo& info) {
  BuildFieldCollection();
  CTQObject* found = nullptr;
  if (Fields().GetObjectA(name.c_str(), found) == TQ_SUCCESS) {
    static_cast<CTQField*>(found)->GetFieldInfo(info);
    return TQ_SUCCESS;
  }
  IMAPIFolder* folder = m_database ? m_database->GetMAPIFolder() : nullptr;
  if (!folder) return TQ_FAILURE;
  std::u16string wide = tqexchange::AnsiToWide(name);
  MAPINAMEID id{};
  id.lpguid = const_cast<GUID*>(&PS_PUBLIC_STRINGS);
  id.ulKind = MNID_STRING;
  id.Kind.lpwstrName = wide.data();
  MAPINAMEID* ids[1] = {&id};
  SPropTagArray* tags = nullptr;
  // Without MAPI_CREATE the lookup registers no new name; an unknown one comes back with an error
  // type, which the last test filters out.
  if (SUCCEEDED(folder->GetIDsFromNames(1, ids, 0, &tags)) && tags && tags->cValues == 1 &&
      PROP_TYPE(tags->aulPropTag[0]) != PT_ERROR) {
    // Asking with an unspecified type makes the folder answer with the type it really stores.
    SizedSPropTagArray<1> asked = {1, {CHANGE_PROP_TYPE(tags->aulPropTag[0], PT_UNSPECIFIED)}};
    ULONG count = 0;
    SPropValue* values = nullptr;
    if (SUCCEEDED(folder->GetProps(asked.get(), 0, &count, &values)) && count == 1 &&
        PROP_TYPE(values[0].ulPropTag) != PT_ERROR)
      info.nativeType = static_cast<TQLong>(PROP_TYPE(values[0].ulPropTag));
    if (values) MAPIFreeBuffer(values);
  }
  if (tags) MAPIFreeBuffer(tags);
  return TQ_FAILURE;
}
