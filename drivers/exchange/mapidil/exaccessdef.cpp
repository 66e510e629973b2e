// The Exchange access definition: names to tags, the value and select
// lists, inserts with recipients, updates, deletes, appends, sorting and
// conversation threads.
#include "drivers/exchange/mapidil/exaccessdef.h"

#include <cstring>

#include "drivers/exchange/mapidil/exdatabase.h"
#include "drivers/exchange/mapidil/exmapierror.h"
#include "drivers/exchange/mapidil/exrecordset.h"
#include "drivers/exchange/mapidil/extable.h"
#include "drivers/exchange/tables/code_tables.h"
#include "foundation/ctqutils/tqresult.h"
#include "platform/mapi/extended/internal.h"

using namespace tqmapix;
using tqmapix::impl::Ref;
using tqexchange::MapiErrorName;
using tqexchange::MapiErrorText;

namespace {

// Opens the message an entry id names (a contents-table row's or the one
// just inserted) with the access asked for, into an empty reference.
HRESULT OpenMessage(IMsgStore* store, ULONG cb, const void* entryId, ULONG flags, Ref<IMessage>& message) {
  // The reference takes over the pointer that OpenEntry returns, so callers have nothing to
  // release. On failure it stays empty. The flags decide what the caller may do: MAPI_MODIFY is
  // passed where the message will be saved, 0 where it is read.
  ULONG type = 0;
  IUnknown* opened = nullptr;
  HRESULT hr = store->OpenEntry(cb, reinterpret_cast<const ENTRYID*>(entryId), nullptr, flags, &type, &opened);
  if (SUCCEEDED(hr)) *message.put() = static_cast<IMessage*>(opened);
  return hr;
}

}  // namespace

CTQAccessDefEx::CTQAccessDefEx(TQAccessDefType type, CTQTable* table, TQAccessType access, const char* sql)
    : CTQAccessDef(type, table, access, sql) {}

// The record set was built on this object, so it is let go first, while the restrictions, the
// contents table and the property lists still exist.
CTQAccessDefEx::~CTQAccessDefEx() {
  CloseRecordSet();
  tqexchange::FreeRestriction(m_restriction);
  tqexchange::FreeRestriction(m_threadRestriction);
  if (m_contents) m_contents->Release();
  FreeLists();
}

// Resets the pointers after freeing, so it can run at the start of every prepare and again in the
// destructor. Freeing m_values also frees what was chained to it with MAPIAllocateMore, such as
// the message class text; no pointer into it may be used afterwards.
void CTQAccessDefEx::FreeLists() {
  if (m_values) MAPIFreeBuffer(m_values);
  if (m_selectList) MAPIFreeBuffer(m_selectList);
  if (m_sort) MAPIFreeBuffer(m_sort);
  m_values = nullptr;
  m_selectList = nullptr;
  m_sort = nullptr;
}

// Puts the driver prefix before the text; a null text leaves the prefix alone. Callers pass the
// bare message, or the prefix would appear twice.
void CTQAccessDefEx::SetNativeErrorText(const char* text) {
  std::string full = "[Exchange Driver, AccessDef] ";
  full += text ? text : "";
  CTQDILObject::SetNativeErrorText(full.c_str());
}

// Records the three parts of an error together: the native code, the DIL code and the prefixed
// text. It does not return a result, so the caller still has to return its own code, which in
// InsertRow can be TQ_SUCCESS_WITH_INFO rather than a failure.
void CTQAccessDefEx::Fail(TQLong native, TQLong dil, const std::string& text) {
  SetNativeErrorCode(native);
  SetDILErrorCode(dil);
  SetNativeErrorText(text.c_str());
}

// Null when the associated database is not an Exchange one; GetFolder turns that into a null
// folder, which PrepareSQL reports as an invalid handle.
CTQDatabaseEx* CTQAccessDefEx::GetDatabaseEx() const { return dynamic_cast<CTQDatabaseEx*>(GetAssociatedDB()); }

IMAPIFolder* CTQAccessDefEx::GetFolder() const {
  CTQDatabaseEx* db = GetDatabaseEx();
  return db ? db->GetMAPIFolder() : nullptr;
}

// Keeps one ExField per CTQField, keyed by the field's address, and builds it at first use.
// Reusing it matters: the property tag stored while preparing is read back from the same object by
// the bind, insert, update and append steps. The map owns the views, so callers must not delete
// them.
tqexchange::ExField* CTQAccessDefEx::View(CTQField* field) const {
  if (!field) return nullptr;
  auto& view = m_views[field];
  if (!view) view = std::make_unique<tqexchange::ExField>(field);
  return view.get();
}

tqexchange::ExField* CTQAccessDefEx::FieldAt(int i) const { return View(GetFieldFromFields(i)); }
tqexchange::ExField* CTQAccessDefEx::SearchFieldAt(int i) const { return View(GetFieldFromSearchFields(i)); }
tqexchange::ExField* CTQAccessDefEx::ThreadFieldAt(int i) const { return View(GetFieldFromThreadSearch(i)); }

TQLong CTQAccessDefEx::FindField(const std::string& name, tagTQFieldInfo& info) {
  auto* table = dynamic_cast<CTQTableEx*>(GetAssociatedTable());
  return table ? table->FindField(name, info) : TQ_FAILURE;
}

namespace {

bool IsLongTag(ULONG tag) { return tag == PR_BODY || tag == PR_RTF_COMPRESSED; }

// The tag a named property has in the folder, PT_ERROR typed when unknown.
HRESULT NamedTag(IMAPIFolder* folder, const GUID& set, const std::u16string* name, LONG id, bool create, ULONG* tag) {
  // The name structure wants a writable pointer, so a string name is copied to a local that lives
  // through the call. With a null name the numeric id is used instead.
  std::u16string text = name ? *name : u"";
  MAPINAMEID nameId{};
  nameId.lpguid = const_cast<GUID*>(&set);
  if (name) {
    nameId.ulKind = MNID_STRING;
    nameId.Kind.lpwstrName = text.data();
  } else {
    nameId.ulKind = MNID_ID;
    nameId.Kind.lID = id;
  }
  MAPINAMEID* ids[1] = {&nameId};
  SPropTagArray* tags = nullptr;
  HRESULT hr = folder->GetIDsFromNames(1, ids, create ? MAPI_CREATE : 0, &tags);
  // The tag is taken even when the call reports an error, so that callers can keep its id part in
  // the PT_ERROR tag they return.
  if (tags && tags->cValues == 1) *tag = tags->aulPropTag[0];
  if (tags) MAPIFreeBuffer(tags);
  // A call for several names can succeed as a whole and still mark one as unknown, either by a
  // PT_ERROR type or by the warning code. Both become MAPI_E_NOT_FOUND, so callers can rely on
  // FAILED to decide whether to try again with creation.
  if (SUCCEEDED(hr) && PROP_TYPE(*tag) == PT_ERROR) hr = MAPI_E_NOT_FOUND;
  if (hr == MAPI_W_ERRORS_RETURNED) hr = MAPI_E_NOT_FOUND;
  return hr;
}

HRESULT CopyProps(const SPropValue* values, unsigned count, std::vector<SPropValue>& out) {
  // Leaves out the slots marked PR_NULL and those still zero, which is how the bind step says that
  // a field is not to be written. The copies are shallow: strings and binaries still point into
  // the source, so the source list must outlive the use of out.
  out.clear();
  for (unsigned k = 0; k < count; ++k)
    if (values[k].ulPropTag != PR_NULL && values[k].ulPropTag != 0) out.push_back(values[k]);
  return S_OK;
}

}  // namespace

// Turns a field name into a property tag in three steps: fixed internal names, then the built-in
// form fields when the table's class has them, then a string-named property in the folder. The
// first match wins. On failure it sets *hr and returns a tag of type PT_ERROR.
ULONG CTQAccessDefEx::ResolveTag(const std::string& name, ULONG type, bool create, HRESULT* hr) {
  *hr = S_OK;
  // Internal fields have fixed tags; they are never named properties.
  std::uint32_t internal = 0;
  // The internal tag is returned as it stands, with its own type; the type argument is not
  // applied.
  if (tqexchange::LookupCodeByText("InternalID", name, &internal)) return internal;
  IMAPIFolder* folder = GetFolder();
  if (!folder) {
    *hr = MAPI_E_INVALID_OBJECT;
    return PROP_TAG(PT_ERROR, 0);
  }
  std::string cls = GetAssociatedTable() ? dynamic_cast<CTQTableEx*>(GetAssociatedTable())->GetNativeTableName() : "";
  if (tqexchange::HasBuiltInFormFields(cls)) {
    // The forms are searched in this order whatever the table's class is, so a name found in two
    // of them takes the id of the earlier one.
    for (const char* form : {"IPM.Contact", "IPM.Task", "IPM.Post", "IPM.Note"}) {
      std::uint32_t id = 0;
      std::uint16_t rowType = 0;
      bool named = false;
      if (!tqexchange::FindFormField(form, name, &id, &rowType, &named)) continue;
      // A type of 0 means the caller has none, so the form's own type is used. The low 16 bits of
      // a tag are its type and the high 16 its id: id 0x0037001F asked for with type 0x001E gives
      // 0x0037001E.
      ULONG t = type ? type : rowType;
      if (!named) return (id & 0xFFFF0000u) | t;
      const GUID* set = &PS_PUBLIC_STRINGS;
      // These are prefix tests, so a derived class such as IPM.Contact.Custom uses the same
      // property set as IPM.Contact. Classes matching none of them keep the public strings set.
      if (cls.rfind("IPM.Contact", 0) == 0) set = &PSETID_Address;
      else if (cls.rfind("IPM.Task", 0) == 0) set = &PSETID_Task;
      else if (cls.rfind("IPM.Appointment", 0) == 0) set = &PSETID_Appointment;
      ULONG tag = 0;
      *hr = NamedTag(folder, *set, nullptr, static_cast<LONG>(id), false, &tag);
      // A built-in numeric id is retried with creation whatever the create argument says; that
      // argument governs just the string names further down.
      if (FAILED(*hr)) *hr = NamedTag(folder, *set, nullptr, static_cast<LONG>(id), true, &tag);
      if (FAILED(*hr)) return PROP_TAG(PT_ERROR, PROP_ID(tag));
      return (tag & 0xFFFF0000u) | t;
    }
  }
  std::u16string wide = tqexchange::AnsiToWide(name);
  ULONG tag = 0;
  *hr = NamedTag(folder, PS_PUBLIC_STRINGS, &wide, 0, false, &tag);
  // Looks first and creates second, so an existing property is found without asking the store for
  // a new one. Without create, an unknown name is reported as not found, which KeyLookupProperties
  // relies on to skip it.
  if (FAILED(*hr) && create) *hr = NamedTag(folder, PS_PUBLIC_STRINGS, &wide, 0, true, &tag);
  if (FAILED(*hr)) return PROP_TAG(PT_ERROR, PROP_ID(tag));
  return (tag & 0xFFFF0000u) | type;
}

// Gets the contents table, resolves field names to tags and sets the table's columns, according to
// the access type. It has to succeed before ExecuteSQL, which refuses to run without the table. A
// table from an earlier prepare is kept and used again.
TQLong CTQAccessDefEx::PrepareSQL() {
  m_entryId.clear();
  IMAPIFolder* folder = GetFolder();
  if (!folder) {
    Fail(1, TQ_FAILURE, "Invalid Folder Handle");
    return TQ_FAILURE;
  }
  if (!m_contents) {
    HRESULT hr = folder->GetContentsTable(0, &m_contents);
    if (FAILED(hr)) {
      m_contents = nullptr;
      Fail(hr, TQ_FAILURE,
           tqexchange::LastErrorOf(folder, hr, tqexchange::ErrorForm::kDashed) + "Prepare - get contents table -" + MapiErrorName(hr));
      return TQ_FAILURE;
    }
  }
  // The entry id is the sole column, so the row loops can read it from lpProps[0] without checking
  // the tag. Adding a column before it would break the update, delete, append and thread steps. An
  // insert reads no rows and skips this.
  SizedSPropTagArray<1> entryOnly = {1, {PR_ENTRYID}};
  auto columns = [&](const char* context) {
    HRESULT hr = m_contents->SetColumns(entryOnly.get(), 0);
    if (FAILED(hr)) {
      Fail(hr, TQ_FAILURE, std::string(context) + MapiErrorText(m_contents, hr));
      return TQ_FAILURE;
    }
    return TQ_SUCCESS;
  };
  switch (GetAccessType()) {
    case TQ_ACCESS_INSERT:
      return BuildMAPINamedID();
    case TQ_ACCESS_DELETE:
      return columns("Prepare - delete setting columns - ");
    case TQ_ACCESS_UPDATE:
    case TQ_ACCESS_UPDATE_APPEND: {
      TQLong rc = BuildMAPINamedID();
      return rc == TQ_SUCCESS ? columns("Prepare - update/append setting columns - ") : rc;
    }
    case TQ_ACCESS_SELECT: {
      TQLong rc = BuildSelectID();
      // Runs after the select list is built and returns nothing, so a property that cannot be
      // keyed does not make the prepare fail.
      if (rc == TQ_SUCCESS) KeyLookupProperties();
      return rc == TQ_SUCCESS ? columns("Prepare - Select setting columns -") : rc;
    }
    case TQ_ACCESS_CREATE:
      Fail(1, TQ_FAILURE, "Create function not supported");
      return TQ_FAILURE;
    case TQ_ACCESS_ALTER:
      Fail(1, TQ_FAILURE, "Alter not supported");
      return TQ_FAILURE;
    default:
      Fail(1, TQ_FAILURE, "Operation not supported");
      return TQ_FAILURE;
  }
}

void CTQAccessDefEx::KeyLookupProperties() {
  // A look-up by key reads only the messages of its key once the folder
  // keeps keys of the key's properties; asked for while the folder is empty
  // (before an initial copy's first insert) they cost nothing to build.
  IMAPIFolder* folder = GetFolder();
  for (int i = 0; folder && i < GetSearchFieldSize(); ++i) {
    tqexchange::ExField* f = SearchFieldAt(i);
    // Positions start at 1; 0 or less marks a search field that is not part of the key.
    if (!f || f->Info().keyPosition <= 0) continue;
    HRESULT hr = S_OK;
    const ULONG tag = ResolveTag(f->GetName(), static_cast<ULONG>(f->Info().nativeType), false, &hr);
    // A property not known yet has no values to key.
    if (SUCCEEDED(hr) && PROP_TYPE(tag) != PT_ERROR) HrKeyFolderProperty(folder, tag);
  }
}

// Builds m_values for inserts, updates and appends: one slot per field in field order, then the
// fixed message properties. m_updateValues counts the field slots and m_totalValues the whole
// list. An insert writes the whole list; an update writes the field slots alone, so the fixed
// properties of a stored message stay as they are.
TQLong CTQAccessDefEx::BuildMAPINamedID() {
  FreeLists();
  const int n = GetFieldSize();
  m_updateValues = static_cast<unsigned>(n);
  m_totalValues = 0;
  // An update may be prepared before its fields are known (the kernel
  // builds one per pass); an insert needs something to write.
  if (n == 0 && GetAccessType() == TQ_ACCESS_INSERT) {
    Fail(1, TQ_FAILURE, "No field list");
    return TQ_FAILURE;
  }
  void* buffer = nullptr;
  // Four slots are added for the marker, the flags, the class and the importance. With 3 fields
  // that makes 7: fields in 0 to 2, the others in 3 to 6. A new fixed property needs this number
  // raised too.
  if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(sizeof(SPropValue) * (n + 4)), &buffer))) {
    Fail(1, TQ_FAILURE, "Could not Allocate Memory");
    return TQ_FAILURE;
  }
  // Zeroed because CopyProps skips zero tags, so a slot that was not filled is not sent to the
  // message.
  std::memset(buffer, 0, sizeof(SPropValue) * (n + 4));
  m_values = static_cast<SPropValue*>(buffer);
  for (int k = 0; k < n; ++k) {
    tqexchange::ExField* f = FieldAt(k);
    if (!f) {
      Fail(1, TQ_FAILURE, "No field list");
      return TQ_FAILURE;
    }
    f->ConvertSQL2Native();
    f->ResetPositions();
    HRESULT hr = S_OK;
    // Creation is allowed here, since a field about to be written may name a property the folder
    // does not know yet.
    ULONG tag = ResolveTag(f->GetName(), static_cast<ULONG>(f->Info().nativeType), true, &hr);
    if (FAILED(hr)) {
      Fail(hr, TQ_FAILURE, "Error: Binding - Unable to resolve field <" + f->GetName() + ">  <" + MapiErrorName(hr) + ">");
      return TQ_FAILURE;
    }
    f->SetPropertyTag(tag);
  }
  TQLong rc = n > 0 ? BindFieldValues(GetFolder()) : TQ_SUCCESS;
  if (rc != TQ_SUCCESS) return rc;
  unsigned next = static_cast<unsigned>(n);
  IMAPIFolder* folder = GetFolder();
  std::u16string marker = u"MS_EXCHANGE_01";
  ULONG markerTag = 0;
  HRESULT hr = NamedTag(folder, PS_PUBLIC_STRINGS, &marker, 0, true, &markerTag);
  if (FAILED(hr)) {
    // Failing to get the marker's tag does not stop the prepare. The text is recorded and next
    // stays put, so the following property takes the slot and the list has no gap.
    SetNativeErrorText(MapiErrorName(hr).c_str());
  } else {
    m_values[next].ulPropTag = CHANGE_PROP_TYPE(markerTag, PT_BOOLEAN);
    m_values[next].Value.b = 1;
    ++next;
  }
  m_values[next].ulPropTag = PR_MESSAGE_FLAGS;
  m_values[next].Value.l = 4;
  ++next;
  std::string cls = dynamic_cast<CTQTableEx*>(GetAssociatedTable())->GetNativeTableName();
  void* text = nullptr;
  // Chained to m_values, so the class text lives as long as the list and is freed with it.
  hr = MAPIAllocateMore(static_cast<ULONG>(cls.size() + 1), m_values, &text);
  if (FAILED(hr)) {
    SetNativeErrorText(("Bind - " + MapiErrorName(hr)).c_str());
  } else {
    std::memcpy(text, cls.c_str(), cls.size() + 1);
    m_values[next].ulPropTag = PR_MESSAGE_CLASS;
    m_values[next].Value.lpszA = static_cast<char*>(text);
    ++next;
  }
  m_values[next].ulPropTag = PR_IMPORTANCE;
  m_values[next].Value.l = 1;
  ++next;
  m_totalValues = next;
  return TQ_SUCCESS;
}

// Converts the current field values into the first slots of m_values. It runs once while preparing
// and again at each insert, and at each update that has fields, so new values are picked up
// without resolving names again. The tags must already be set by BuildMAPINamedID.
TQLong CTQAccessDefEx::BindFieldValues(IMAPIFolder*) {
  TQAccessType t = GetAccessType();
  if (t == TQ_ACCESS_DELETE || t == TQ_ACCESS_CREATE || t == TQ_ACCESS_ALTER || t == TQ_ACCESS_SELECT)
    return TQ_FAILURE;
  if (GetFieldSize() == 0) {
    Fail(0, TQ_FAILURE, "Can not bind. No field bound");
    return TQ_FAILURE;
  }
  if (!m_values) return TQ_FAILURE;
  for (int k = GetFieldSize() - 1; k >= 0; --k) {
    tqexchange::ExField* f = FieldAt(k);
    SPropValue& e = m_values[k];
    std::memset(&e, 0, sizeof e);
    e.ulPropTag = f->GetPropertyTag();
    // Output fields are not written, and body properties are streamed into the open message later
    // by PutMoreData. Marking the slot PR_NULL makes CopyProps drop it; the field keeps its own
    // tag, which the streaming loops test.
    if (f->Info().inOut == TQ_INOUT_OUT || IsLongTag(e.ulPropTag)) {
      e.ulPropTag = PR_NULL;
      continue;
    }
    f->ResetPositions();
    TQLong rc = f->ConvertSQL2MAPI(m_values, nullptr, static_cast<unsigned>(k), true);
    if (rc == TQ_FAILURE) {
      std::string typeName;
      tqexchange::LookupCodeText("TypeName", static_cast<std::uint32_t>(f->Info().nativeType), &typeName);
      Fail(1, TQ_FAILURE, "Error Binding Value to field <" + f->GetName() + "> native datatype <" + typeName + "> " +
                              f->GetNativeErrorText());
      return TQ_FAILURE;
    }
    // Here TQ_NO_MORE_ROWS means that the field has no value to send, not an error, so its slot is
    // dropped.
    if (rc == TQ_NO_MORE_ROWS) e.ulPropTag = PR_NULL;
  }
  return TQ_SUCCESS;
}

// Builds the list of tags a select retrieves, in field order, and stores each tag in its field as
// well. For a select, m_updateValues counts the input fields, unlike in BuildMAPINamedID, where it
// is the number of all fields.
TQLong CTQAccessDefEx::BuildSelectID() {
  FreeLists();
  const int n = GetFieldSize();
  if (n == 0) return TQ_FAILURE;
  m_updateValues = 0;
  for (int k = 0; k < n; ++k)
    if (GetFieldFromFields(k) && GetFieldFromFields(k)->Info().inOut == TQ_INOUT_IN) ++m_updateValues;
  void* list = nullptr;
  if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(static_cast<ULONG>(n + 3))), &list))) {
    Fail(1, TQ_FAILURE, "Binding select - Could not Allocate Memory");
    return TQ_FAILURE;
  }
  m_selectList = static_cast<SPropTagArray*>(list);
  for (int k = 0; k < n; ++k) {
    tqexchange::ExField* f = FieldAt(k);
    if (!f) {
      Fail(1, TQ_FAILURE, "No field list");
      return TQ_FAILURE;
    }
    f->ConvertSQL2Native();
    HRESULT hr = S_OK;
    ULONG tag = ResolveTag(f->GetName(), static_cast<ULONG>(f->Info().nativeType), true, &hr);
    if (FAILED(hr)) {
      Fail(hr, TQ_FAILURE, "Building retrieval - resolving Property ID " + MapiErrorName(hr) + " No field list");
      return TQ_FAILURE;
    }
    m_selectList->aulPropTag[k] = tag;
    f->SetPropertyTag(tag);
  }
  // Two tags follow the fields: with 3 fields, the entry id is at index 3, the message class at 4
  // and cValues is 5. A field's index in the list therefore stays equal to its index in the field
  // list.
  m_selectList->aulPropTag[n] = PR_ENTRYID;
  m_selectList->aulPropTag[n + 1] = PR_MESSAGE_CLASS;
  m_selectList->cValues = static_cast<ULONG>(n + 2);
  return TQ_SUCCESS;
}

TQLong CTQAccessDefEx::ExecuteSQL(CTQRecordSet*& rs) {
  // An update through this overload stops after the first message it updates (apply 0); a delete
  // goes on through all matching rows (apply 1). A result other than TQ_SUCCESS returns early and
  // leaves rs untouched.
  TQLong rc = ExecuteSQL(GetAccessType() == TQ_ACCESS_UPDATE ? 0 : 1);
  if (rc != TQ_SUCCESS) return rc;
  return OpenRecordSet(rs);
}

TQLong CTQAccessDefEx::ExecuteSQL(int apply) {
  // Forgets the message of the previous run, so that OpenRecordSet does not place the cursor on it
  // and the thread methods do not work on it.
  m_entryId.clear();
  if (!m_contents) {
    Fail(1, TQ_FAILURE, "Statement not prepared");
    return TQ_FAILURE;
  }
  TQLong rc;
  switch (GetAccessType()) {
    case TQ_ACCESS_INSERT:
      rc = BindFieldValues(GetFolder());
      return rc == TQ_SUCCESS ? InsertRow() : rc;
    case TQ_ACCESS_DELETE:
      rc = RestrictRow();
      // Just TQ_FAILURE from the restriction stops the run; other codes go on to the rows. The
      // restriction has to come before the row step, since that step works on whatever rows the
      // table shows.
      return rc == TQ_FAILURE ? rc : DeleteRow(apply);
    case TQ_ACCESS_UPDATE:
      rc = GetFieldSize() > 0 ? BindFieldValues(GetFolder()) : TQ_SUCCESS;
      if (rc == TQ_SUCCESS) rc = RestrictRow();
      return rc == TQ_FAILURE ? rc : UpdateRow(apply);
    case TQ_ACCESS_SELECT:
      rc = RestrictRow();
      return rc == TQ_FAILURE ? rc : SortRow();
    case TQ_ACCESS_UPDATE_APPEND:
      rc = RestrictRow();
      return rc == TQ_FAILURE ? rc : AppendData(1);
    case TQ_ACCESS_CREATE:
      Fail(1, TQ_FAILURE, "Create function not supported");
      return TQ_FAILURE;
    case TQ_ACCESS_ALTER:
      Fail(1, TQ_FAILURE, "Alter not supported");
      return TQ_FAILURE;
    default:
      Fail(1, TQ_FAILURE, "Operation not supported");
      return TQ_FAILURE;
  }
}

// Makes one recipient from each non-empty To, Cc or Bcc value; the string is taken whole and is
// not split into several names. Returns S_FALSE with a null list when there is none. That is a
// success code, so callers must compare with S_OK before using the list. On S_OK the caller frees
// it with FreePadrlist.
HRESULT CTQAccessDefEx::BuildRecipients(const SPropValue* values, unsigned count, ADRLIST** list) {
  *list = nullptr;
  std::vector<std::pair<ULONG, const char*>> recipients;
  // Runs from the last value to the first, so recipients come out in reverse field order. Slots
  // set to PR_NULL match no type and drop out.
  for (unsigned k = count; k-- > 0;) {
    ULONG type = values[k].ulPropTag == PR_DISPLAY_TO ? MAPI_TO
                 : values[k].ulPropTag == PR_DISPLAY_CC ? MAPI_CC
                 : values[k].ulPropTag == PR_DISPLAY_BCC ? MAPI_BCC : 0;
    if (type && values[k].Value.lpszA && values[k].Value.lpszA[0]) recipients.push_back({type, values[k].Value.lpszA});
  }
  if (recipients.empty()) return S_FALSE;
  void* root = nullptr;
  HRESULT hr = MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(static_cast<ULONG>(recipients.size()))), &root);
  if (FAILED(hr)) return hr;
  auto* rows = static_cast<ADRLIST*>(root);
  std::memset(rows, 0, CbNewSRowSet(static_cast<ULONG>(recipients.size())));
  // Counts finished rows, not planned ones. If a later allocation fails, FreePadrlist then visits
  // just the rows that hold properties.
  rows->cRows = 0;
  for (auto& r : recipients) {
    void* props = nullptr;
    hr = MAPIAllocateBuffer(sizeof(SPropValue) * 2, &props);
    if (FAILED(hr)) {
      FreePadrlist(rows);
      return E_OUTOFMEMORY;
    }
    auto* p = static_cast<SPropValue*>(props);
    std::memset(p, 0, sizeof(SPropValue) * 2);
    p[0].ulPropTag = PR_RECIPIENT_TYPE;
    p[0].Value.l = static_cast<LONG>(r.first);
    void* text = nullptr;
    std::size_t len = std::strlen(r.second) + 1;
    if (FAILED(MAPIAllocateMore(static_cast<ULONG>(len), props, &text))) {
      // These properties are not in the list yet, so FreePadrlist would miss them; they are freed
      // separately.
      MAPIFreeBuffer(props);
      FreePadrlist(rows);
      return E_OUTOFMEMORY;
    }
    std::memcpy(text, r.second, len);
    p[1].ulPropTag = PR_DISPLAY_NAME;
    p[1].Value.lpszA = static_cast<char*>(text);
    rows->aRow[rows->cRows].cValues = 2;
    rows->aRow[rows->cRows].lpProps = p;
    ++rows->cRows;
  }
  *list = rows;
  return S_OK;
}

namespace {

std::string EntryIdOf(IMAPIProp* message) {
  // Returns the id as raw bytes, which may contain zeros, so the length is part of the value. An
  // empty string means that it could not be read, and callers treat that as no current message.
  SPropValue* v = nullptr;
  std::string out;
  if (SUCCEEDED(HrGetOneProp(message, PR_ENTRYID, &v)) && v->ulPropTag == PR_ENTRYID)
    out.assign(reinterpret_cast<char*>(v->Value.bin.lpb), v->Value.bin.cb);
  if (v) MAPIFreeBuffer(v);
  return out;
}

}  // namespace

// Creates the message, sets the short values, streams the long ones, adds the recipients and then
// saves. Nothing is stored before SaveChanges, so an earlier return drops the message and leaves
// the row count at 0. Binding must have been done just before.
TQLong CTQAccessDefEx::InsertRow() {
  SetRowCount(0);
  IMAPIFolder* folder = GetFolder();
  Ref<IMessage> message;
  // With deferred errors the creation may seem to succeed and its failure appear at a later call,
  // so the results of the calls below matter for this one too.
  HRESULT hr = folder->CreateMessage(nullptr, MAPI_DEFERRED_ERRORS, message.put());
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, tqexchange::LastErrorOf(folder, hr) + "Insert - create message - " + MapiErrorName(hr));
    return TQ_FAILURE;
  }
  std::vector<SPropValue> props;
  CopyProps(m_values, m_totalValues, props);
  hr = message->SetProps(static_cast<ULONG>(props.size()), props.data(), nullptr);
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, "Insert - setting property " + MapiErrorName(hr));
    return TQ_FAILURE;
  }
  // Long values stream into the message; one that fails leaves it unsaved.
  for (int k = GetFieldSize() - 1; k >= 0; --k) {
    tqexchange::ExField* f = FieldAt(k);
    if (!f || !IsLongTag(f->GetPropertyTag()) || f->Info().inOut == TQ_INOUT_OUT) continue;
    f->ResetPositions();
    f->UnSetMoreData();
    if (f->PutMoreData(message.get()) == TQ_FAILURE) {
      Fail(f->GetNativeErrorCode(), TQ_FAILURE, "Insert - writing long value <" + f->GetName() + "> " +
                                                     f->GetNativeErrorText());
      return TQ_FAILURE;
    }
  }
  ADRLIST* recipients = nullptr;
  // Reads the field slots alone; the fixed properties behind them hold no recipients.
  hr = BuildRecipients(m_values, m_updateValues, &recipients);
  if (hr == S_OK) {
    hr = message->ModifyRecipients(MODRECIP_ADD, recipients);
    FreePadrlist(recipients);
    if (FAILED(hr)) {
      Fail(hr, TQ_FAILURE, "Insert - adding recipients " + MapiErrorText(message.get(), hr));
      return TQ_FAILURE;
    }
  } else if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, "Insert - adding recipients " + MapiErrorName(hr));
    return TQ_FAILURE;
  }
  // Kept open because the entry id and the output fields are read from the same message
  // afterwards.
  hr = message->SaveChanges(KEEP_OPEN_READWRITE);
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, tqexchange::LastErrorOf(message.get(), hr) + "Insert - saving " + MapiErrorName(hr));
    return TQ_FAILURE;
  }
  SetRowCount(1);
  m_entryId = EntryIdOf(message.get());
  TQLong result = TQ_SUCCESS;
  SPropValue* created = nullptr;
  HrGetOneProp(message.get(), PR_CREATION_TIME, &created);
  for (int k = 0; k < GetFieldSize(); ++k) {
    tqexchange::ExField* f = FieldAt(k);
    if (!f || f->Info().inOut != TQ_INOUT_OUT) continue;
    SPropValue* v = nullptr;
    // A field for the last modification time receives the creation time when that could be read;
    // its own property is fetched just when it could not. Other output fields are read by their
    // own tag.
    hr = f->GetPropertyTag() == PR_LAST_MODIFICATION_TIME && created ? S_OK
                                                                     : HrGetOneProp(message.get(), f->GetPropertyTag(), &v);
    const SPropValue* use = f->GetPropertyTag() == PR_LAST_MODIFICATION_TIME && created ? created : v;
    if (FAILED(hr) || !use) {
      // The message is already saved at this point, so a value that cannot be read back is a
      // warning, not a failure, and the row count stays 1.
      Fail(hr, TQ_SUCCESS_WITH_INFO,
           "Insert - Getting timestamp value for field <" + f->GetName() + ">" + MapiErrorName(hr));
      result = TQ_SUCCESS_WITH_INFO;
    } else {
      f->ResetPositions();
      f->ConvertMAPI2SQL(*use);
      result = TQ_SUCCESS;
    }
    if (v) MAPIFreeBuffer(v);
  }
  if (created) MAPIFreeBuffer(created);
  return result;
}

// Takes the restricted rows one at a time, opens each message, writes the field values and saves
// it. With apply 0 it stops after the first message saved, otherwise at the end of the table.
// m_entryId ends up as the last message updated.
TQLong CTQAccessDefEx::UpdateRow(int apply) {
  SetRowCount(0);
  IMsgStore* store = GetDatabaseEx()->GetMAPIStore();
  unsigned updated = 0;
  TQLong result = TQ_SUCCESS;
  std::string openFailure;
  HRESULT openResult = S_OK;
  for (;;) {
    SRowSet* rows = nullptr;
    HRESULT hr = m_contents->QueryRows(1, 0, &rows);
    if (FAILED(hr)) {
      Fail(hr, TQ_FAILURE, "Update Row - Query - " + MapiErrorText(m_contents, hr));
      result = TQ_FAILURE;
      break;
    }
    if (rows->cRows == 0) {
      FreeProws(rows);
      break;
    }
    // Points into rows, so rows must not be freed until the id has been copied to m_entryId below.
    const SPropValue& eid = rows->aRow[0].lpProps[0];
    Ref<IMessage> message;
    hr = OpenMessage(store, eid.Value.bin.cb, eid.Value.bin.lpb, MAPI_MODIFY, message);
    if (FAILED(hr)) {
      // A message that cannot be opened is skipped and remembered. If the second of 3 rows fails
      // this way with apply set, the first and third are saved, the row count is 2 and the result
      // is TQ_FAILURE.
      openFailure = "Update - Can not open message -" + MapiErrorName(hr);
      openResult = hr;
      FreeProws(rows);
      continue;
    }
    std::vector<SPropValue> props;
    CopyProps(m_values, m_updateValues, props);
    hr = message->SetProps(static_cast<ULONG>(props.size()), props.data(), nullptr);
    // The body of an update replaces the stored one.
    for (int k = GetFieldSize() - 1; SUCCEEDED(hr) && k >= 0; --k) {
      tqexchange::ExField* f = FieldAt(k);
      if (!f || !IsLongTag(f->GetPropertyTag()) || f->Info().inOut == TQ_INOUT_OUT) continue;
      f->ResetPositions();
      f->UnSetMoreData();
      // A null value removes both forms of the body, plain and RTF, so that neither is left
      // showing the old text.
      if (f->Info().indicator && *f->Info().indicator == TQ_NULL_DATA) {
        SizedSPropTagArray<2> both = {2, {PR_BODY, PR_RTF_COMPRESSED}};
        message->DeleteProps(both.get(), nullptr);
      } else if (f->PutMoreData(message.get()) == TQ_FAILURE) {
        hr = E_FAIL;
      }
    }
    ADRLIST* recipients = nullptr;
    if (SUCCEEDED(hr) && BuildRecipients(m_values, m_updateValues, &recipients) == S_OK) {
      // Flag 0 replaces the whole recipient list, where the insert adds to it. When the update
      // gives no recipient value, this is not reached and the stored recipients stay.
      hr = message->ModifyRecipients(0, recipients);
      FreePadrlist(recipients);
    }
    if (SUCCEEDED(hr)) hr = message->SaveChanges(KEEP_OPEN_READWRITE);
    if (FAILED(hr)) {
      Fail(hr, TQ_FAILURE, "Update Row - Saving - " + MapiErrorText(message.get(), hr));
      FreeProws(rows);
      result = TQ_FAILURE;
      break;
    }
    ++updated;
    for (int k = 0; k < GetFieldSize(); ++k) {
      tqexchange::ExField* f = FieldAt(k);
      if (!f || f->GetPropertyTag() != PR_LAST_MODIFICATION_TIME) continue;
      SizedSPropTagArray<2> times = {2, {PR_LAST_MODIFICATION_TIME, PR_CREATION_TIME}};
      ULONG count = 0;
      SPropValue* v = nullptr;
      if (SUCCEEDED(message->GetProps(times.get(), 0, &count, &v)) && count == 2) {
        // GetProps can succeed while one property comes back as an error, so the tag is checked
        // before the time is used. A missing or zero modification time falls back to the creation
        // time; if that is an error too, the field is left alone.
        const SPropValue& use = v[0].ulPropTag == PR_LAST_MODIFICATION_TIME && FileTimeTicks(v[0].Value.ft) != 0 ? v[0] : v[1];
        f->ResetPositions();
        if (PROP_TYPE(use.ulPropTag) != PT_ERROR) f->ConvertMAPI2SQL(use);
      }
      if (v) MAPIFreeBuffer(v);
    }
    m_entryId.assign(reinterpret_cast<char*>(eid.Value.bin.lpb), eid.Value.bin.cb);
    FreeProws(rows);
    if (!apply) break;
  }
  SetRowCount(updated);
  // A message that could not be opened was not updated: the update fails.
  if (result == TQ_SUCCESS && !openFailure.empty()) {
    Fail(openResult, TQ_FAILURE, openFailure);
    result = TQ_FAILURE;
  }
  return result;
}

// Deletes the restricted rows one by one, a single row when apply is 0. On failure the row count
// still tells how many were deleted before it, since those are not restored.
TQLong CTQAccessDefEx::DeleteRow(int apply) {
  SetRowCount(0);
  unsigned deleted = 0;
  IMAPIFolder* folder = GetFolder();
  for (;;) {
    SRowSet* rows = nullptr;
    HRESULT hr = m_contents->QueryRows(1, 0, &rows);
    if (FAILED(hr)) {
      Fail(hr, TQ_FAILURE, "Delete - Query -" + MapiErrorText(m_contents, hr));
      SetRowCount(deleted);
      return TQ_FAILURE;
    }
    if (rows->cRows == 0) {
      FreeProws(rows);
      break;
    }
    // Copies the length and pointer, not the bytes. The id still lies in rows, which is why they
    // are freed after DeleteMessages.
    SBinary eid = rows->aRow[0].lpProps[0].Value.bin;
    ENTRYLIST list{1, &eid};
    hr = folder->DeleteMessages(&list, 0, nullptr, 0);
    FreeProws(rows);
    if (FAILED(hr)) {
      Fail(hr, TQ_FAILURE, "Delete - delete message" + MapiErrorText(folder, hr));
      SetRowCount(deleted);
      return TQ_FAILURE;
    }
    ++deleted;
    if (!apply) break;
  }
  SetRowCount(deleted);
  return TQ_SUCCESS;
}

// Adds data to the long values of the first matching message; further matches are not touched. No
// match gives TQ_SUCCESS with a row count of 0, so callers must look at the count to tell the two
// apart.
TQLong CTQAccessDefEx::AppendData(int) {
  SetRowCount(0);
  SRowSet* rows = nullptr;
  HRESULT hr = m_contents->QueryRows(1, 0, &rows);
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, "Append Data - Query Rows - " + MapiErrorText(m_contents, hr));
    return TQ_FAILURE;
  }
  if (rows->cRows == 0) {
    FreeProws(rows);
    return TQ_SUCCESS;
  }
  const SPropValue& eid = rows->aRow[0].lpProps[0];
  Ref<IMessage> message;
  hr = OpenMessage(GetDatabaseEx()->GetMAPIStore(), eid.Value.bin.cb, eid.Value.bin.lpb, MAPI_MODIFY, message);
  if (FAILED(hr)) {
    FreeProws(rows);
    Fail(hr, TQ_FAILURE, "Append Data - Can not open message - " + MapiErrorName(hr));
    return TQ_FAILURE;
  }
  m_entryId.assign(reinterpret_cast<char*>(eid.Value.bin.lpb), eid.Value.bin.cb);
  FreeProws(rows);
  for (unsigned k = 0; k < m_updateValues; ++k) {
    tqexchange::ExField* f = FieldAt(static_cast<int>(k));
    if (!f) continue;
    ULONG t = PROP_TYPE(f->GetPropertyTag());
    // Other types have no stream to append to and are skipped, even when the statement lists them.
    if (t != PT_STRING8 && t != PT_BINARY) continue;
    // The flag is set here, where the insert and update clear it before the same PutMoreData call.
    // It is cleared again after the write, so a later use of the field does not start in this
    // state.
    f->SetMoreData();
    if (f->PutMoreData(message.get()) == TQ_FAILURE) {
      Fail(f->GetNativeErrorCode(), TQ_FAILURE, "Append Data - " + f->GetNativeErrorText());
      return TQ_FAILURE;
    }
    f->UnSetMoreData();
  }
  hr = message->SaveChanges(KEEP_OPEN_READWRITE);
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, "Append Data - saving - " + MapiErrorText(message.get(), hr));
    return TQ_FAILURE;
  }
  SetRowCount(1);
  return TQ_SUCCESS;
}

// Sorts the contents table by the fields that have a sort position. Positions start at 1 and must
// run from 1 to the number of sort fields without gaps or repeats. With no sort field the table's
// order is left as it is.
TQLong CTQAccessDefEx::SortRow() {
  if (GetFieldSize() == 0 || !GetFolder()) return TQ_SUCCESS;
  unsigned count = 0;
  for (int k = 0; k < GetFieldSize(); ++k)
    if (GetFieldFromFields(k)->Info().sortPosition > 0) ++count;
  m_sortFields = count;
  if (m_sort) MAPIFreeBuffer(m_sort);
  m_sort = nullptr;
  if (count == 0) return TQ_SUCCESS;
  void* buffer = nullptr;
  std::size_t size = offsetof(SSortOrderSet, aSort) + sizeof(SSortOrder) * count;
  if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(size), &buffer))) {
    Fail(1, TQ_FAILURE, "Could not Allocate Memory");
    return TQ_FAILURE;
  }
  std::memset(buffer, 0, size);
  m_sort = static_cast<SSortOrderSet*>(buffer);
  m_sort->cSorts = count;
  std::vector<bool> taken(count, false);
  for (int k = 0; k < GetFieldSize(); ++k) {
    tqexchange::ExField* f = FieldAt(k);
    TQLong p = f->Info().sortPosition;
    if (p <= 0) continue;
    // With two sort fields, positions 2 and 1 fill aSort[1] and aSort[0]. Positions 1 and 3 fail,
    // because 3 is greater than the count, and 1 and 1 fail because the place is taken. The range
    // test comes first, as it keeps the index into taken within bounds.
    if (static_cast<unsigned>(p) > count || taken[p - 1]) {
      Fail(1, TQ_FAILURE, "Invalid Sorting order for field [" + f->GetName() + "]");
      return TQ_FAILURE;
    }
    taken[p - 1] = true;
    HRESULT hr = S_OK;
    m_sort->aSort[p - 1].ulPropTag = ResolveTag(f->GetName(), static_cast<ULONG>(f->Info().nativeType), false, &hr);
    m_sort->aSort[p - 1].ulOrder = f->Info().sortDirection == 1 ? TABLE_SORT_ASCEND : TABLE_SORT_DESCEND;
  }
  // TBL_BATCH lets the table put the sort off until its rows are needed, so a sorting error may
  // first show up at a later call on the table.
  HRESULT hr = m_contents->SortTable(m_sort, TBL_BATCH);
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, "Sorting - " + MapiErrorText(m_contents, hr));
    return TQ_FAILURE;
  }
  return TQ_SUCCESS;
}

// Looks for the parent of the message just inserted and keeps its conversation index for
// CreateThread. TQ_NO_MORE_ROWS means that no usable parent was found; TQ_FAILURE means that the
// call was out of order or the table could not be set up.
TQLong CTQAccessDefEx::FindThread() {
  m_parentIndex.clear();
  m_haveParent = false;
  if (GetAccessType() != TQ_ACCESS_INSERT) {
    Fail(0, TQ_FAILURE, "Find Thread can only be in the context of Insert");
    return TQ_FAILURE;
  }
  if (m_entryId.empty()) {
    Fail(0, TQ_FAILURE, "Must have inserted a new record first");
    return TQ_FAILURE;
  }
  IMAPIFolder* folder = GetFolder();
  if (!folder) return TQ_FAILURE;
  // A new table starts at its first row and carries no earlier restriction, so the parent search
  // is not limited by what was done with the old one. The columns must be set again for the same
  // reason.
  if (m_contents) m_contents->Release();
  m_contents = nullptr;
  HRESULT hr = folder->GetContentsTable(0, &m_contents);
  SizedSPropTagArray<1> entryOnly = {1, {PR_ENTRYID}};
  if (SUCCEEDED(hr)) hr = m_contents->SetColumns(entryOnly.get(), 0);
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, "FindThread - contents table - " + MapiErrorText(folder, hr));
    return TQ_FAILURE;
  }
  if (ThreadRestrictRow() != TQ_SUCCESS) {
    Fail(TQ_NO_MORE_ROWS, TQ_NO_MORE_ROWS, "Warning: Parent Thread Not found");
    return TQ_NO_MORE_ROWS;
  }
  SRowSet* rows = nullptr;
  hr = m_contents->QueryRows(1, 0, &rows);
  if (FAILED(hr)) {
    Fail(hr, TQ_NO_MORE_ROWS,
         tqexchange::LastErrorOf(m_contents, hr) + "FindThread - Query - " + MapiErrorName(hr));
    return TQ_NO_MORE_ROWS;
  }
  if (rows->cRows == 0) {
    FreeProws(rows);
    return TQ_NO_MORE_ROWS;
  }
  const SPropValue& eid = rows->aRow[0].lpProps[0];
  Ref<IMessage> parent;
  hr = OpenMessage(GetDatabaseEx()->GetMAPIStore(), eid.Value.bin.cb, eid.Value.bin.lpb, 0, parent);
  FreeProws(rows);
  // A parent that cannot be opened counts as not found. The index was cleared at the start, so
  // CreateThread then begins a new conversation.
  if (FAILED(hr)) return TQ_NO_MORE_ROWS;
  SPropValue* v = nullptr;
  TQLong result = TQ_NO_MORE_ROWS;
  if (SUCCEEDED(HrGetOneProp(parent.get(), PR_CONVERSATION_INDEX, &v)) && v->ulPropTag == PR_CONVERSATION_INDEX) {
    m_parentIndex.assign(reinterpret_cast<char*>(v->Value.bin.lpb), v->Value.bin.cb);
    m_haveParent = true;
    result = TQ_SUCCESS;
  }
  if (v) MAPIFreeBuffer(v);
  return result;
}

// Gives the inserted message its conversation index and saves it again. FindThread should run
// first for each insert, since an insert does not clear m_parentIndex and the index of an earlier
// parent would be used.
TQLong CTQAccessDefEx::CreateThread() {
  if (GetAccessType() != TQ_ACCESS_INSERT) {
    Fail(0, TQ_FAILURE, "Find Thread can only be in the context of Insert");
    return TQ_FAILURE;
  }
  if (m_entryId.empty()) {
    Fail(0, TQ_FAILURE, "Must have inserted a new record first");
    return TQ_FAILURE;
  }
  Ref<IMessage> message;
  HRESULT hr = OpenMessage(GetDatabaseEx()->GetMAPIStore(), static_cast<ULONG>(m_entryId.size()), m_entryId.data(),
                           MAPI_MODIFY, message);
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, "CreateThread - can not open message -" + MapiErrorName(hr));
    return TQ_FAILURE;
  }
  ULONG cb = 0;
  BYTE* index = nullptr;
  // An empty parent index yields the index of a new conversation; otherwise the parent's index is
  // extended by one reply block. A 22-byte parent index gives 27 bytes, the first 22 taken from
  // the parent.
  SCODE sc = ScCreateConversationIndex(static_cast<ULONG>(m_parentIndex.size()),
                                       reinterpret_cast<const BYTE*>(m_parentIndex.data()), &cb, &index);
  if (FAILED(sc) || !index) return TQ_FAILURE;
  SPropValue v{};
  v.ulPropTag = PR_CONVERSATION_INDEX;
  v.Value.bin.cb = cb;
  v.Value.bin.lpb = index;
  hr = message->SetProps(1, &v, nullptr);
  MAPIFreeBuffer(index);
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, "CreateThread - set property - " + MapiErrorText(message.get(), hr));
    return TQ_FAILURE;
  }
  hr = message->SaveChanges(KEEP_OPEN_READWRITE);
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, "CreateThread - save -" + MapiErrorText(message.get(), hr));
    return TQ_FAILURE;
  }
  return TQ_SUCCESS;
}

// Reuses the record set already open on this object, or creates and registers one. After an
// insert, update or append the cursor is placed on the message in m_entryId; after a select that
// id is empty and the cursor is left alone.
TQLong CTQAccessDefEx::OpenRecordSet(CTQRecordSet*& rs) {
  auto* held = dynamic_cast<CTQRecordSetEx*>(GetOpenRecordSet());
  if (!held) {
    held = new CTQRecordSetEx(this);
    SetOpenRecordSet(held);
  }
  if (!m_entryId.empty()) held->SetCursorPointer(m_entryId);
  rs = held;
  return rs ? TQ_SUCCESS : TQ_FAILURE;
}

TQLong CTQAccessDefEx::CloseRecordSet() {
  SetOpenRecordSet(nullptr);
  return TQ_SUCCESS;
}
