// The Exchange database: opening the store and the folder of the path, and
// listing the folder's message classes as tables.
#include "drivers/exchange/mapidil/exdatabase.h"

#include "drivers/exchange/mapidil/exmapierror.h"
#include "drivers/exchange/mapidil/expath.h"
#include "drivers/exchange/mapidil/exsession.h"
#include "drivers/exchange/mapidil/extable.h"
#include "foundation/ctqutils/tqresult.h"
#include "platform/mapi/extended/internal.h"

using namespace tqmapix;
using tqmapix::impl::Ref;

namespace {
// A null path is treated as an empty one, since a std::string must not be built from a null
// pointer.
std::string Normalised(const char* database) { return tqexchange::NormaliseFolderPath(database ? database : ""); }
}  // namespace

// The cast gives null when the session is of another driver. GetMAPISession then returns null too,
// and Open refuses with TQ_NOT_LOGGED_ON.
CTQDatabaseEx::CTQDatabaseEx(CTQSession* session, const char* server, const char* dataSource, const char* database)
    : CTQDatabase(session, server, dataSource, Normalised(database).c_str()),
      m_session(dynamic_cast<CTQSessionEx*>(session)) {}

// Releases the handles without logging off the store; only Close asks for an orderly logoff.
CTQDatabaseEx::~CTQDatabaseEx() {
  ReleaseHandles(false);
  Tables().DeleteMembers();
}

IMAPISession* CTQDatabaseEx::GetMAPISession() const { return m_session ? m_session->GetMAPISession() : nullptr; }

void CTQDatabaseEx::SetNativeErrorText(const char* text) {
  std::string full = "[Exchange Driver, Database] ";
  full += text ? text : "";
  CTQDILObject::SetNativeErrorText(full.c_str());
}

void CTQDatabaseEx::Fail(TQLong native, TQLong dil, const std::string& text) {
  SetNativeErrorCode(native);
  SetDILErrorCode(dil);
  SetNativeErrorText(text.c_str());
}

// The folder goes before the store it came from. Both pointers are cleared, so a second call does
// nothing, and Close followed by the destructor does not release twice.
void CTQDatabaseEx::ReleaseHandles(bool logoff) {
  if (m_folder) m_folder->Release();
  m_folder = nullptr;
  if (m_store) {
    if (logoff) {
      ULONG flags = LOGOFF_ORDERLY;
      m_store->StoreLogoff(&flags);
    }
    m_store->Release();
  }
  m_store = nullptr;
}

TQLong CTQDatabaseEx::Open() {
  if (m_tableListBuilt) {
    Fail(0, TQ_FAILURE, "Database <" + GetDatabaseName() + "> already opened.");
    return TQ_FAILURE;
  }
  IMAPISession* session = GetMAPISession();
  if (!session) {
    Fail(1, TQ_NOT_LOGGED_ON, "Invalid Session");
    return TQ_FAILURE;
  }
  // Drops the handles of an earlier Open, which would otherwise be overwritten below and leak.
  ReleaseHandles(false);
  ULONG cb = 0;
  ENTRYID* eid = nullptr;
  HRESULT hr = GetServerName().empty() ? tqexchange::FindDefaultStore(session, &cb, &eid)
                                       : tqexchange::FindStoreByName(session, GetServerName(), &cb, &eid);
  // A search that succeeds without yielding an entry identifier also counts as a failure.
  if (FAILED(hr) || !eid) {
    if (eid) MAPIFreeBuffer(eid);
    Fail(hr, TQ_FAILURE, tqexchange::MapiErrorText(session, hr, tqexchange::ErrorForm::kDashed));
    return TQ_FAILURE;
  }
  hr = session->OpenMsgStore(0, cb, eid, nullptr, MDB_NO_DIALOG | MAPI_BEST_ACCESS, &m_store);
  MAPIFreeBuffer(eid);
  if (FAILED(hr)) {
    // Cleared so that a later ReleaseHandles cannot release whatever the failed call left in the
    // pointer.
    m_store = nullptr;
    Fail(hr, TQ_FAILURE, tqexchange::MapiErrorText(session, hr, tqexchange::ErrorForm::kDashed));
    return TQ_FAILURE;
  }
  hr = tqexchange::OpenFolderByPath(m_store, m_separator, GetDatabaseName(), &m_folder);
  if (FAILED(hr) || !m_folder) {
    // The error text is fetched from the store, so this must come before the handles are released.
    Fail(hr, TQ_FAILURE, tqexchange::MapiErrorText(m_store, hr, tqexchange::ErrorForm::kDashed));
    ReleaseHandles(false);
    return TQ_FAILURE;
  }
  tagDBPropertyDef& p = Properties();
  p = tagDBPropertyDef{};
  p.reserved1 = 2;
  p.transactionCapable = 0;
  p.activeConnections = 1;
  p.activeStatements = 1;
  p.identifierCase = 1;
  p.reserved4 = 1;
  p.positionedStatements = 1;
  p.positionedUpdateForSelect = 1;
  SetConnected(true);
  return TQ_SUCCESS;
}

TQLong CTQDatabaseEx::Close() {
  ReleaseHandles(true);
  return TQ_SUCCESS;
}

namespace {

// Adds a table of the class unless one of that name is listed.
void AddClassTable(CTQDatabaseEx* db, CTQCollection& tables, const std::string& cls) {
  CTQObject* existing = nullptr;
  if (tables.GetObjectA(cls.c_str(), existing) == TQ_SUCCESS) return;
  auto* table = new CTQTableEx(db, cls.c_str(), cls.c_str(), TQ_TABLE_TABLE);
  // The collection holds the table only when AddObject succeeds; otherwise it is still ours to
  // delete.
  if (tables.AddObject(cls.c_str(), table) != TQ_SUCCESS) delete table;
}

}  // namespace

// Works once: a collection that already has members is left as it is. The classes come from the
// folder's associated (hidden) messages, where form definitions are kept, followed by four
// standard ones.
TQLong CTQDatabaseEx::BuildTableCollection() {
  int n = 0;
  Tables().GetCollectionSize(n);
  if (n > 0) return TQ_SUCCESS;
  if (!m_folder) {
    Fail(-1, TQ_FAILURE, "Database Not opened! Cannot retrieve table list\n");
    return TQ_FAILURE;
  }
  Ref<IMAPITable> contents;
  HRESULT hr = m_folder->GetContentsTable(MAPI_ASSOCIATED, contents.put());
  if (FAILED(hr)) {
    Fail(1, TQ_FAILURE, tqexchange::MapiErrorText(m_folder, hr, tqexchange::ErrorForm::kSpaced));
    return TQ_FAILURE;
  }
  SizedSPropTagArray<2> columns = {2, {PR_DISPLAY_NAME, PR_ENTRYID}};
  std::vector<std::string> classes;
  if (SUCCEEDED(contents->SetColumns(columns.get(), 0))) {
    for (;;) {
      SRowSet* rows = nullptr;
      if (FAILED(contents->QueryRows(1, 0, &rows)) || !rows) break;
      if (rows->cRows == 0) {
        FreeProws(rows);
        break;
      }
      const SPropValue* p = rows->aRow[0].lpProps;
      // The position follows the column order set above, with the entry identifier second. A row
      // without one carries an error tag there and is skipped.
      if (rows->aRow[0].cValues >= 2 && p[1].ulPropTag == PR_ENTRYID) {
        ULONG type = 0;
        IUnknown* opened = nullptr;
        hr = m_store->OpenEntry(p[1].Value.bin.cb, reinterpret_cast<const ENTRYID*>(p[1].Value.bin.lpb), nullptr,
                                MAPI_BEST_ACCESS, &type, &opened);
        if (FAILED(hr)) {
          // The failure is recorded, but the listing goes on with the next row, so one unreadable
          // message does not hide the other classes.
          Fail(hr, TQ_FAILURE, tqexchange::MapiErrorText(m_store, hr));
        } else {
          Ref<IMessage> hidden(static_cast<IMessage*>(opened));
          SPropValue* v = nullptr;
          // The class is taken only as non-empty 8-bit text. It is copied into the vector before
          // the property is freed.
          if (SUCCEEDED(HrGetOneProp(hidden.get(), PR_FORM_MESSAGE_CLASS, &v)) &&
              PROP_TYPE(v->ulPropTag) == PT_STRING8 && v->Value.lpszA[0])
            classes.push_back(v->Value.lpszA);
          if (v) MAPIFreeBuffer(v);
        }
      }
      FreeProws(rows);
    }
  }
  m_tableListBuilt = true;
  for (const std::string& cls : classes) AddClassTable(this, Tables(), cls);
  // The standard classes come last, and AddClassTable skips names already listed: if a form for
  // IPM.Note was found above, there is still a single IPM.Note table.
  for (const char* cls : {"IPM.Contact", "IPM.Task", "IPM.Post", "IPM.Note"}) AddClassTable(this, Tables(), cls);
  return TQ_SUCCESS;
}

// The listing must run before the new table is added, because BuildTableCollection does nothing
// once the collection has a member. A failed listing does not stop the addition; the result merges
// both codes. An empty or null includeName falls back to the name.
TQLong CTQDatabaseEx::CreateTQTableObject(const char* name, const char* includeName) {
  TQLong built = BuildTableCollection();
  std::string n = name ? name : "";
  auto* table = new CTQTableEx(this, n.c_str(), includeName && *includeName ? includeName : n.c_str(), TQ_TABLE_TABLE);
  TQLong added = Tables().AddObject(n.c_str(), table);
  if (added != TQ_SUCCESS) delete table;
  return built | added;
}
