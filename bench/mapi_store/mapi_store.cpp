// Messages per second through the extended messaging layer and through a
// plain SQLite table holding the same data, in one run, for three work
// loads: inserting messages of ten properties (one transaction each, as a
// SaveChanges is), reading a restricted and sorted contents table, and
// fetching every message property by property.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/mapi/extended/fixtures.h"
#include "platform/mapi/extended/mapix.h"
#include "platform/mapi/extended/mapixif.h"

namespace {

using namespace tqmapix;
using Clock = std::chrono::steady_clock;

// A property tag holds the id in its high half and the type in its low half, so this one is
// 0x66010003. Layer::Fetch reads the type back out of the tag to decide how to count a value.
constexpr ULONG PR_ORDER_NO = PROP_TAG(PT_LONG, 0x6601);
// The order is a contract: Layer::Insert fills v[0] to v[9] by these positions, and kColumns names
// the matching SQL column at each index. Moving one entry means moving it in all three places, or
// values land under the wrong tag.
constexpr ULONG kTags[10] = {PR_SUBJECT,       PR_MESSAGE_CLASS, PR_IMPORTANCE, PR_PRIORITY,    PR_SENSITIVITY,
                             PR_MESSAGE_FLAGS, PR_ORDER_NO,      PR_SENDER_NAME, PR_BODY, PR_MESSAGE_DELIVERY_TIME};
// Flat::Open builds one SELECT from each name, so the names must also match the CREATE TABLE
// there.
const char* kColumns[10] = {"subject", "class", "importance", "priority", "sensitivity",
                            "flags",   "order_no", "sender",  "body",     "delivered"};

// One message's values, independent of either side. Both inserts take the same Data, and
// Layer::Insert lends pointers into its strings, so it must outlive that call.
struct Data {
  std::string subject, sender, body;
  LONG importance, priority, sensitivity, flags, orderNo;
  std::uint64_t delivered;
};

// Depends on k alone, so calling it again for the other side gives identical data without holding
// every message in memory.
Data Make(int k) {
  Data d;
  // The order number repeats every 1000 messages while the customer number does not, so subjects
  // stay distinct: k = 1100 gives "Order 100 from customer 1100".
  d.subject = "Order " + std::to_string(k % 1000) + " from customer " + std::to_string(k);
  d.sender = "Customer " + std::to_string(k % 977);
  d.body = "Please deliver the goods of order " + std::to_string(k) + " before the end of the month.";
  // One message in three gets importance 1. Together with the subject pattern of the reads, the
  // first 1000 messages yield 34 matches: k = 100, 103, up to 199.
  d.importance = k % 3;
  d.priority = k % 2;
  d.sensitivity = 0;
  d.flags = 1;
  d.orderNo = k;
  // FILETIME ticks are 100 ns, so the factor 10000000 makes the steps whole seconds. 7919 shares
  // no factor with 100000, so the first 100000 messages get distinct times in scrambled order: k =
  // 1 is 7919 s after the base, k = 13 is 2947 s. The descending sort therefore can't simply
  // follow insertion order.
  d.delivered = 133000000000000000ull + static_cast<std::uint64_t>((k * 7919) % 100000) * 10000000ull;
  return d;
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

bool Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) std::fprintf(stderr, "mapi_store: %s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
  return SUCCEEDED(hr);
}

// Elapsed seconds of each side for one work load, not rates; Print does the division.
struct Figures {
  double layer = 0, flat = 0;
};

// The ratio says how many times faster the flat table is: 100000 messages in 10 s and 2 s print
// 10000, 50000 and 5.00. For the restricted read the count is still all the messages stored, not
// the rows that matched.
void Print(const char* what, int messages, const Figures& f) {
  double layerRate = messages / f.layer, flatRate = messages / f.flat;
  std::printf("%-28s layer %10.0f msg/s   flat %10.0f msg/s   ratio %.2f\n", what, layerRate, flatRate,
              flatRate / layerRate);
}

// ---- the layer ----

struct Layer {
  IMAPISession* session = nullptr;
  IMsgStore* store = nullptr;
  IMAPIFolder* inbox = nullptr;
  std::vector<std::string> ids;

  // Goes from profile to session, store and inbox, each step needing the one before. On failure it
  // returns with whatever was opened still in the members, and Close releases those.
  bool Open() {
    std::string error;
    if (!fx::Profile("Bench", "", true, {{"Bench Store", "private", "bench.db", true}}, {}, {}, false, error)) {
      std::fprintf(stderr, "mapi_store: %s\n", error.c_str());
      return false;
    }
    char name[] = "Bench";
    if (!Check(MAPIInitialize(nullptr), "MAPIInitialize") || !Check(MAPILogonEx(0, name, nullptr, 0, &session), "logon"))
      return false;
    IMAPITable* table = nullptr;
    SRowSet* rows = nullptr;
    if (!Check(session->GetMsgStoresTable(0, &table), "stores table") ||
        !Check(HrQueryAllRows(table, nullptr, nullptr, nullptr, 0, &rows), "stores"))
      return false;
    // The profile holds one store, so row 0 is it. No column set was passed, so property 0 is the
    // first of the table's own columns, used here as the entry id. Its bytes belong to rows.
    SBinary eid = rows->aRow[0].lpProps[0].Value.bin;
    // The result is kept rather than returned at once, because eid points into rows: they can be
    // freed only after this call, and must be freed when it fails too.
    bool ok = Check(session->OpenMsgStore(0, eid.cb, reinterpret_cast<ENTRYID*>(eid.lpb), nullptr, MDB_WRITE, &store), "store");
    FreeProws(rows);
    table->Release();
    if (!ok) return false;
    ULONG cb = 0, type = 0;
    ENTRYID* inboxId = nullptr;
    char cls[] = "IPM.Note";
    IUnknown* obj = nullptr;
    // The inbox is found as the receive folder for the message class, not by name. The id comes
    // back in a MAPI buffer that is freed once the folder is open.
    if (!Check(store->GetReceiveFolder(cls, 0, &cb, &inboxId, nullptr), "receive folder") ||
        !Check(store->OpenEntry(cb, inboxId, nullptr, MAPI_MODIFY, &type, &obj), "inbox"))
      return false;
    MAPIFreeBuffer(inboxId);
    inbox = static_cast<IMAPIFolder*>(obj);
    return true;
  }

  // Creates, fills and saves one message. SaveChanges is skipped when SetProps fails, but the
  // message is released either way.
  bool Insert(const Data& d) {
    IMessage* m = nullptr;
    if (!Check(inbox->CreateMessage(nullptr, 0, &m), "CreateMessage")) return false;
    SPropValue v[10] = {};
    for (int k = 0; k < 10; ++k) v[k].ulPropTag = kTags[k];
    v[0].Value.lpszA = const_cast<char*>(d.subject.c_str());
    v[1].Value.lpszA = const_cast<char*>("IPM.Note");
    v[2].Value.l = d.importance;
    v[3].Value.l = d.priority;
    v[4].Value.l = d.sensitivity;
    v[5].Value.l = d.flags;
    v[6].Value.l = d.orderNo;
    v[7].Value.lpszA = const_cast<char*>(d.sender.c_str());
    v[8].Value.lpszA = const_cast<char*>(d.body.c_str());
    v[9].Value.ft = TicksFileTime(d.delivered);
    bool ok = Check(m->SetProps(10, v, nullptr), "SetProps") && Check(m->SaveChanges(0), "SaveChanges");
    m->Release();
    return ok;
  }

  // Importance 1 and subjects of orders 100-199, newest delivery first.
  long Read() {
    IMAPITable* table = nullptr;
    if (!Check(inbox->GetContentsTable(0, &table), "contents table")) return -1;
    // The same four values as the SELECT in Flat::Read, with the entry id in place of the row id.
    SizedSPropTagArray<4> cols = {4, {PR_ENTRYID, PR_SUBJECT, PR_IMPORTANCE, PR_MESSAGE_DELIVERY_TIME}};
    SPropValue one{};
    one.ulPropTag = PR_IMPORTANCE;
    one.Value.l = 1;
    SPropValue like{};
    like.ulPropTag = PR_SUBJECT;
    // The same pattern that Flat::Read gives to LIKE, where each underscore stands for one
    // character. The space after them shuts out "Order 1 from" and "Order 10 from".
    like.Value.lpszA = const_cast<char*>("Order 1__ %");
    SRestriction parts[2] = {};
    parts[0].rt = RES_PROPERTY;
    // The restriction only points at one, like and parts, so they are locals of the whole method
    // and still exist while the rows are read.
    parts[0].res.resProperty = {RELOP_EQ, PR_IMPORTANCE, &one};
    parts[1].rt = RES_PROPERTY;
    parts[1].res.resProperty = {RELOP_RE, PR_SUBJECT, &like};
    SRestriction both{};
    both.rt = RES_AND;
    both.res.resAnd = {2, parts};
    // Two sort keys and no categories. Subject breaks ties between equal delivery times, as in the
    // ORDER BY of the flat side.
    SizedSSortOrderSet<2> sort = {2, 0, 0, {{PR_MESSAGE_DELIVERY_TIME, TABLE_SORT_DESCEND}, {PR_SUBJECT, TABLE_SORT_ASCEND}}};
    long n = 0;
    // TBL_BATCH lets the table put the work off until rows are asked for, so the cost of
    // restricting and sorting may fall in the first QueryRows. The timing covers both.
    if (Check(table->SetColumns(cols.get(), TBL_BATCH), "SetColumns") && Check(table->Restrict(&both, TBL_BATCH), "Restrict") &&
        Check(table->SortTable(sort.get(), TBL_BATCH), "SortTable")) {
      while (true) {
        SRowSet* rows = nullptr;
        // An empty batch marks the end, not a short one: 450 rows arrive as 200, 200, 50 and then
        // 0.
        if (!Check(table->QueryRows(200, 0, &rows), "QueryRows")) return -1;
        ULONG got = rows->cRows;
        n += got;
        FreeProws(rows);
        if (!got) break;
      }
    }
    table->Release();
    return n;
  }

  // Fills ids for Fetch and must run before it. Kept apart so that main can leave it out of the
  // timing.
  bool CollectIds() {
    IMAPITable* table = nullptr;
    SRowSet* rows = nullptr;
    SizedSPropTagArray<1> cols = {1, {PR_ENTRYID}};
    if (!Check(inbox->GetContentsTable(0, &table), "contents table") ||
        !Check(HrQueryAllRows(table, cols.get(), nullptr, nullptr, 0, &rows), "ids"))
      return false;
    for (ULONG k = 0; k < rows->cRows; ++k)
      ids.emplace_back(reinterpret_cast<char*>(rows->aRow[k].lpProps[0].Value.bin.lpb), rows->aRow[k].lpProps[0].Value.bin.cb);
    FreeProws(rows);
    table->Release();
    return true;
  }

  // Opens each message by its id and asks for the ten properties in separate calls. The byte total
  // is compared with Flat::Fetch, and -1 reports a failed call.
  long Fetch() {
    long bytes = 0;
    for (const std::string& eid : ids) {
      ULONG type = 0;
      IUnknown* obj = nullptr;
      if (!Check(store->OpenEntry(static_cast<ULONG>(eid.size()), reinterpret_cast<const ENTRYID*>(eid.data()), nullptr,
                                  0, &type, &obj),
                 "OpenEntry"))
        return -1;
      auto* m = static_cast<IMessage*>(obj);
      for (ULONG tag : kTags) {
        SPropValue* v = nullptr;
        if (!Check(HrGetOneProp(m, tag, &v), "HrGetOneProp")) return -1;
        // Strings count their length and everything else a flat 4, the delivery time included, so
        // both sides can reach the same sum. Message 0 gives 23 + 8 + 10 + 64 for its four strings
        // and 6 * 4 for the rest: 129.
        bytes += PROP_TYPE(tag) == PT_STRING8 ? static_cast<long>(std::strlen(v->Value.lpszA)) : 4;
        MAPIFreeBuffer(v);
      }
      m->Release();
    }
    return bytes;
  }

  // Releases from the inside out, folder before store before session. The null checks let it run
  // after an Open that stopped halfway.
  void Close() {
    if (inbox) inbox->Release();
    if (store) store->Release();
    if (session) {
      session->Logoff(0, 0, 0);
      session->Release();
    }
    MAPIUninitialize();
  }
};

// ---- the flat table ----

struct Flat {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* column[10] = {};
  std::vector<sqlite3_int64> ids;

  bool Open(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    // With a write-ahead log, synchronous=NORMAL syncs at checkpoints instead of at every commit,
    // which sets the price of the one-row transactions in Insert.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    if (sqlite3_exec(db,
                     "CREATE TABLE msgs(id INTEGER PRIMARY KEY, folder INTEGER, subject TEXT, class TEXT, importance INTEGER,"
                     " priority INTEGER, sensitivity INTEGER, flags INTEGER, order_no INTEGER, sender TEXT, body TEXT,"
                     " delivered INTEGER);"
                     "CREATE INDEX msgs_folder ON msgs(folder)",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
      return false;
    // Folder and class are constants in the SQL, leaving nine parameters. Their numbers therefore
    // don't follow kTags: importance is index 2 there but also parameter 2 here, while sender is
    // index 7 and parameter 7, and subject is index 0 and parameter 1.
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO msgs(folder, subject, class, importance, priority, sensitivity, flags, order_no,"
                           " sender, body, delivered) VALUES(1, ?, 'IPM.Note', ?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &insert, nullptr) != SQLITE_OK)
      return false;
    // One statement per column makes Fetch do ten lookups per message, as the layer does.
    // Preparing them here keeps SQL parsing out of the timed loop.
    for (int k = 0; k < 10; ++k) {
      std::string sql = std::string("SELECT ") + kColumns[k] + " FROM msgs WHERE id=?";
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &column[k], nullptr) != SQLITE_OK) return false;
    }
    return true;
  }

  bool Insert(const Data& d) {
    // Takes the write lock at once and gives each message its own transaction, matching one
    // SaveChanges per message.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_text(insert, 1, d.subject.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 2, d.importance);
    sqlite3_bind_int(insert, 3, d.priority);
    sqlite3_bind_int(insert, 4, d.sensitivity);
    sqlite3_bind_int(insert, 5, d.flags);
    sqlite3_bind_int(insert, 6, d.orderNo);
    sqlite3_bind_text(insert, 7, d.sender.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 8, d.body.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 9, static_cast<sqlite3_int64>(d.delivered));
    bool ok = sqlite3_step(insert) == SQLITE_DONE;
    // A stepped statement must be reset before the next call can bind new values to it.
    sqlite3_reset(insert);
    // COMMIT stands before ok so that it runs even after a failed step; otherwise the transaction
    // would stay open and the next BEGIN would fail.
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
  }

  long Read() {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, subject, importance, delivered FROM msgs WHERE folder=1 AND importance=1 AND"
                       " subject LIKE 'Order 1__ %' ORDER BY delivered DESC, subject",
                       -1, &st, nullptr);
    long n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      volatile const unsigned char* s = sqlite3_column_text(st, 1);
      (void)s;
      ++n;
    }
    sqlite3_finalize(st);
    return n;
  }

  bool CollectIds() {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM msgs WHERE folder=1", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return !ids.empty();
  }

  long Fetch() {
    long bytes = 0;
    for (sqlite3_int64 id : ids)
      for (int k = 0; k < 10; ++k) {
        sqlite3_bind_int64(column[k], 1, id);
        if (sqlite3_step(column[k]) != SQLITE_ROW) return -1;
        // The byte count leaves out the terminator, so it equals the strlen taken in Layer::Fetch.
        bytes += sqlite3_column_type(column[k], 0) == SQLITE_TEXT ? sqlite3_column_bytes(column[k], 0) : 4;
        sqlite3_reset(column[k]);
      }
    return bytes;
  }

  // Statements go before the connection, since sqlite3_close refuses while any are left.
  // Finalizing or closing a null pointer does nothing, so a partial Open is fine.
  void Close() {
    sqlite3_finalize(insert);
    for (sqlite3_stmt* st : column) sqlite3_finalize(st);
    sqlite3_close(db);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int messages = 100000, readRuns = 1;
  for (int k = 1; k < argc; ++k) {
    // An option given last without its value fails this test and ends up as an unknown argument.
    if (std::strcmp(argv[k], "--messages") == 0 && k + 1 < argc) {
      messages = std::atoi(argv[++k]);
    } else if (std::strcmp(argv[k], "--read-runs") == 0 && k + 1 < argc) {
      readRuns = std::atoi(argv[++k]);
    } else if (std::strcmp(argv[k], "--help") == 0) {
      std::printf("Usage: mapi_store [--messages N] [--read-runs R]\n\nInserts N messages (default 100000) of ten "
                  "properties through the extended messaging layer and into one flat SQLite table, reads a restricted "
                  "and sorted contents table (R times each: the first run, and with R > 1 the best run too), fetches every property one by one, "
                  "and prints messages/s with the ratio flat/layer.\n");
      return 0;
    } else {
      std::fprintf(stderr, "mapi_store: unknown argument %s (see --help)\n", argv[k]);
      return 2;
    }
  }
  // atoi yields 0 for text that is not a number, so such values are turned away here as well.
  if (messages <= 0 || readRuns <= 0) return 2;
  // A state directory of its own, removed at the end.
  char dir[] = "/tmp/mapi_store.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  setenv("TQ_HOME", dir, 1);

  Layer layer;
  Flat flat;
  // Stays 1 until both sides have agreed and the figures are printed; bad arguments return 2
  // earlier.
  int rc = 1;
  if (layer.Open() && flat.Open(std::string(dir) + "/flat.db")) {
    Figures insert, firstRead, read, fetch;
    bool ok = true;
    auto t = Clock::now();
    // Each side's time includes building the data with Make, the same cost for both. The first
    // failure ends the loop and skips the later stages.
    for (int k = 0; ok && k < messages; ++k) ok = layer.Insert(Make(k));
    insert.layer = Seconds(t);
    t = Clock::now();
    for (int k = 0; ok && k < messages; ++k) ok = flat.Insert(Make(k));
    insert.flat = Seconds(t);
    long layerRows = -1, flatRows = -1;
    if (ok) {
      // The first run of each side (cold: it also warms the caches) and each side's best run.
      for (int run = 0; run < readRuns; ++run) {
        t = Clock::now();
        layerRows = layer.Read();
        double s = Seconds(t);
        // Run 0 sets the value and later runs can only lower it: reads of 0.9, 0.5 and 0.6 s leave
        // 0.9 in firstRead and 0.5 in read.
        read.layer = run ? std::min(read.layer, s) : s;
        if (!run) firstRead.layer = s;
        t = Clock::now();
        flatRows = flat.Read();
        s = Seconds(t);
        read.flat = run ? std::min(read.flat, s) : s;
        if (!run) firstRead.flat = s;
      }
      // Equal row counts show that the restriction and the LIKE select alike; without that the two
      // times would not be comparable.
      ok = layerRows >= 0 && layerRows == flatRows;
      if (!ok) std::fprintf(stderr, "mapi_store: the reads disagree: %ld against %ld rows\n", layerRows, flatRows);
    }
    long layerBytes = -1, flatBytes = -1;
    if (ok && layer.CollectIds() && flat.CollectIds()) {
      t = Clock::now();
      layerBytes = layer.Fetch();
      fetch.layer = Seconds(t);
      t = Clock::now();
      flatBytes = flat.Fetch();
      fetch.flat = Seconds(t);
      ok = layerBytes >= 0 && layerBytes == flatBytes;
      if (!ok) std::fprintf(stderr, "mapi_store: the fetches disagree: %ld against %ld bytes\n", layerBytes, flatBytes);
    }
    if (ok) {
      std::printf("%d messages of 10 properties; %ld rows pass the restriction\n", messages, layerRows);
      Print("insert (one save each)", messages, insert);
      Print("restricted sorted read", messages, firstRead);
      if (readRuns > 1) Print(("  best of " + std::to_string(readRuns) + " reads").c_str(), messages, read);
      Print("property-by-property fetch", messages, fetch);
      rc = 0;
    }
  }
  // Both sides are closed before the directory goes, so no database file is still open when it is
  // deleted. This also runs when an Open failed.
  layer.Close();
  flat.Close();
  std::filesystem::remove_all(dir);
  return rc;
}
