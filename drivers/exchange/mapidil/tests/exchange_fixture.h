// What the driver's tests share: a profile with a private and a public
// store, a session and a database opened on a folder path, fields bound to
// buffers the test owns, and a check that every object of the messaging
// layer was released and its initialisation balanced.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "drivers/exchange/mapidil/exaccessdef.h"
#include "drivers/exchange/mapidil/exdatabase.h"
#include "drivers/exchange/mapidil/exdatetime.h"
#include "drivers/exchange/mapidil/exrecordset.h"
#include "drivers/exchange/mapidil/exsession.h"
#include "drivers/exchange/mapidil/extable.h"
#include "foundation/ctqutils/tqresult.h"
#include "platform/host/host.h"
#include "platform/mapi/extended/fixtures.h"
#include "platform/mapi/extended/mapixtest.h"

namespace extests {

using namespace tqmapix;

// Gives each test an empty messaging state and builds driver objects on request, each layer on the
// one before. OpenDatabase opens the session on first use, Table needs the open database, and Def
// joins a table with fields that read and write the test's own Bound buffers. The fixture owns the
// session, database, fields and definitions; tests get plain pointers that hold until TearDown.
// TearDown takes the layers down from the top, then compares the object count with the one noted
// in SetUp.
constexpr const char* kTop = "Top of Information Store";

// A field description with its own value buffer and indicator.
struct Bound {
  // info points into this object's own buffer and indicator. A copy would still point at the
  // original, so bindings are handed on by address. The buffer has at least one byte, even for a
  // length of zero.
  Bound(const std::string& name, short sqlType, short cType, TQLong bufferLength, TQInOut role = TQ_INOUT_IN)
      : buffer(static_cast<std::size_t>(bufferLength > 0 ? bufferLength : 1), 0) {
    info.name = name;
    info.sqlType = sqlType;
    info.cType = cType;
    info.bufferLength = bufferLength;
    info.inOut = role;
    info.value = buffer.data();
    info.indicator = &indicator;
  }
  // Clearing first keeps the tail of a longer earlier text from showing. Text beyond the buffer is
  // cut, but the indicator tells the full length; a text that fills the buffer leaves no
  // terminator.
  void SetText(const std::string& s) {
    std::fill(buffer.begin(), buffer.end(), 0);
    std::copy(s.begin(), s.begin() + std::min(s.size(), buffer.size()), buffer.begin());
    indicator = static_cast<TQLen>(s.size());
  }
  // Reads up to the first zero byte, so the buffer must hold a terminated text unless the
  // indicator is negative.
  std::string Text() const { return indicator < 0 ? "<null>" : std::string(buffer.data()); }
  tagTQFieldInfo info;
  std::vector<char> buffer;
  TQLen indicator = 0;
};

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    mapixtest::Reset();
    // Stores are kept on disk, so folders and messages of an earlier test would otherwise still be
    // there.
    std::filesystem::remove_all(tqhost::StatePath("mapi"));
    // Counted before the test opens anything, as the figure TearDown must come back to.
    baseline = mapixtest::LiveObjects();
    std::string error;
    ASSERT_TRUE(fx::Profile("Office", "", true,
                            {{"Mailbox - Jane Doe", "private", "jane.db", true},
                             {"Public Folders", "public", "public.db", false}},
                            {"Jane Doe", "/o=Acme/ou=Site/cn=Recipients/cn=jdoe", "EX", ""}, {}, false, error))
        << error;
    ASSERT_TRUE(fx::Store("jane.db", "private",
                          {std::string(kTop) + "\\Projects", std::string(kTop) + "\\Projects\\Sub"}, {}, {}, error))
        << error;
  }
  // The order follows who points at whom: definitions hold plain pointers to fields, fields were
  // made with a table of the database, and the database was opened on the session. The counts are
  // checked once all of these are gone and before Reset clears the state.
  void TearDown() override {
    defs.clear();
    owned.clear();
    if (db) db->Close();
    db.reset();
    if (session) session->Close();
    session.reset();
    EXPECT_EQ(mapixtest::InitCount(), 0) << "initialisation not balanced";
    EXPECT_EQ(mapixtest::LiveObjects(), baseline) << "objects were not released";
    mapixtest::Reset();
  }

  // A failed Open is recorded but the object is still returned, so callers can ask it for the
  // error text.
  CTQSessionEx* Session() {
    if (!session) {
      session = std::make_unique<CTQSessionEx>(TQ_CONN_EXCHANGE, "Office", "", "");
      EXPECT_EQ(session->Open(), TQ_SUCCESS) << session->GetNativeErrorText();
    }
    return session.get();
  }
  // Opens the database of the folder path in the default store.
  TQLong OpenDatabase(const std::string& path, const std::string& store = "") {
    // The result of Open goes back unchecked, which lets a test expect a failure as well as a
    // success.
    db = std::make_unique<CTQDatabaseEx>(Session(), store.c_str(), "", path.c_str());
    return db->Open();
  }
  // Needs an open database; gives an empty string if the property can't be read. The name is
  // copied before its MAPI memory is freed.
  std::string FolderName() {
    SPropValue* v = nullptr;
    std::string out;
    if (SUCCEEDED(HrGetOneProp(db->GetMAPIFolder(), PR_DISPLAY_NAME, &v))) out = v->Value.lpszA;
    if (v) MAPIFreeBuffer(v);
    return out;
  }
  // Looks the class up first and creates the definition just when that fails. The result is null
  // if no table came back or it is of another type.
  CTQTableEx* Table(const std::string& cls) {
    CTQTable* t = nullptr;
    if (db->GetTableDef(cls.c_str(), t) != TQ_SUCCESS) db->CreateTableDef(cls.c_str(), cls.c_str(), t);
    return dynamic_cast<CTQTableEx*>(t);
  }
  // An access definition whose fields are made from the bound descriptions.
  CTQAccessDefEx* Def(const std::string& cls, TQAccessType access, std::vector<Bound*> fields,
                      const char* condition = nullptr, std::vector<Bound*> search = {}) {
    CTQTableEx* table = Table(cls);
    auto def = std::make_unique<CTQAccessDefEx>(TQ_ACCESSDEF_STATEMENT, table, access, nullptr);
    if (condition) {
      EXPECT_EQ(def->PassPredicate(condition), 0) << condition << ": " << def->GetPredicateError();
    }
    for (Bound* b : fields) {
      // The definition gets a plain pointer while owned keeps the field. Growth of the vector
      // moves the unique_ptr, not the field, so earlier pointers stay good.
      owned.push_back(std::make_unique<CTQFieldEx>(table, b->info));
      // Values pass directly through the test's buffer, so the Bound must live as long as the
      // definition is used.
      owned.back()->Info().value = b->info.value;
      owned.back()->Info().indicator = b->info.indicator;
      def->AddToFields(owned.back().get());
    }
    for (Bound* b : search) {
      owned.push_back(std::make_unique<CTQFieldEx>(table, b->info));
      owned.back()->Info().value = b->info.value;
      owned.back()->Info().indicator = b->info.indicator;
      def->AddToSearchFields(owned.back().get());
    }
    defs.push_back(std::move(def));
    return defs.back().get();
  }
  // A saved message in a folder of the private store.
  void Message(const std::string& folder, const fx::Props& props, const std::vector<fx::Props>& attachments = {}) {
    std::string error;
    ASSERT_NE(fx::Message("jane.db", std::string(kTop) + (folder.empty() ? "" : "\\" + folder), props, {}, attachments,
                          false, error),
              0)
        << error;
  }
  // Texts of one property of every message of the open folder, in table order.
  std::vector<std::string> Texts(ULONG tag) {
    std::vector<std::string> out;
    impl::Ref<IMAPITable> table;
    EXPECT_EQ(db->GetMAPIFolder()->GetContentsTable(0, table.put()), S_OK);
    SizedSPropTagArray<1> cols = {1, {tag}};
    SRowSet* rows = nullptr;
    EXPECT_EQ(HrQueryAllRows(table.get(), cols.get(), nullptr, nullptr, 0, &rows), S_OK);
    // A property that a message lacks comes back in its column with an error type instead of text,
    // so the type is checked before the string pointer is used.
    for (ULONG k = 0; k < rows->cRows; ++k)
      out.push_back(PROP_TYPE(rows->aRow[k].lpProps[0].ulPropTag) == PT_STRING8 ? rows->aRow[k].lpProps[0].Value.lpszA
                                                                                : "<none>");
    FreeProws(rows);
    return out;
  }

  long baseline = 0;
  // Members are destroyed in reverse order of declaration, so session stands before db, owned and
  // defs, matching the order in TearDown.
  std::unique_ptr<CTQSessionEx> session;
  std::unique_ptr<CTQDatabaseEx> db;
  std::vector<std::unique_ptr<CTQFieldEx>> owned;
  std::vector<std::unique_ptr<CTQAccessDefEx>> defs;
};

}  // namespace extests
