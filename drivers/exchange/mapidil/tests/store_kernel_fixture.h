// The kernel between folders of one message store: a profile whose default
// store holds the folders "Orders" and "Copies", links that name them, and
// plain messaging calls that add, change, delete and list the messages of a
// folder by subject, so tests change either side the way a mail user would.
#pragma once
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/tqsyslink.h"
#include "drivers/exchange/mapidil/exdatabase.h"
#include "drivers/exchange/mapidil/exsession.h"
#include "kernel/tests/kernel_fixture.h"
#include "platform/host/host.h"
#include "platform/mapi/extended/fixtures.h"
#include "platform/mapi/extended/mapixtest.h"

namespace ktest {

using StoreRows = std::vector<std::vector<std::string>>;

class StoreKernelTest : public KernelTest {
 protected:
  static constexpr const char* kTop = "Top of Information Store";

  void SetUp() override {
    KernelTest::SetUp();
    if (IsSkipped()) return;
    setenv("TZ", "UTC", 1);
    tzset();
    tqmapix::mapixtest::Reset();
    tqmapix::mapixtest::PinClock(tqmapix::FILETIME{0x3A1B5C00u, 0x01DA0000u});
    std::filesystem::remove_all(tqhost::StatePath("mapi"));
    std::string error;
    ASSERT_TRUE(tqmapix::fx::Profile("Office", "", true, {{"Mailbox - Jane Doe", "private", "jane.db", true}},
                                     {"Jane Doe", "/o=Acme/ou=Site/cn=Recipients/cn=jdoe", "EX", ""}, {}, false,
                                     error))
        << error;
    ASSERT_TRUE(tqmapix::fx::Store("jane.db", "private", {std::string(kTop) + "\\Orders", std::string(kTop) + "\\Copies"},
                                   {}, {}, error))
        << error;
  }
  void TearDown() override {
    tqmapix::mapixtest::Reset();
    KernelTest::TearDown();
  }

  // A link to a folder of the profile's default store.
  void SaveFolderLink(const char* name, const char* folder) {
    CTQSysCats cats;
    ASSERT_EQ(cats.Open(TQ_CONN_ODBC, TQ_SYSCAT_PROGRAM_SERVER), 0) << cats.GetNativeErrorText();
    CTQSysLink link;
    link.LinkName = name;
    link.SessionName = "Office";
    link.DatabaseName = folder;
    link.ConnectionType = TQ_CONN_EXCHANGE;
    link.ODBCType = 0;
    ASSERT_EQ(link.Insert(&cats), 0) << cats.GetNativeErrorText();
    cats.Close();
  }

  // Store times move on by this much between the steps of a test, so each
  // change is later than what the run before it saw.
  static void Later(tqmapix::ULONG ms = 2000) { tqmapix::mapixtest::AdvanceClock(ms); }

  void AddMessage(const std::string& folder, const std::string& subject, const std::string& topic) {
    std::string error;
    ASSERT_NE(tqmapix::fx::Message("jane.db", std::string(kTop) + "\\" + folder,
                                   {tqmapix::fx::S(tqmapix::PR_MESSAGE_CLASS, "IPM.Note"),
                                    tqmapix::fx::S(tqmapix::PR_SUBJECT, subject),
                                    tqmapix::fx::S(tqmapix::PR_CONVERSATION_TOPIC, topic)},
                                   {}, {}, false, error),
              0)
        << error;
  }

  // Many messages through one session: subject and topic of each from make.
  template <class Make>
  void AddMessages(const std::string& folder, int count, Make make) {
    OnFolder(folder, [&](tqmapix::IMAPIFolder* f) {
      for (int i = 1; i <= count; ++i) {
        auto [subject, topic] = make(i);
        tqmapix::impl::Ref<tqmapix::IMessage> message;
        ASSERT_EQ(f->CreateMessage(nullptr, 0, message.put()), tqmapix::S_OK);
        std::string cls = "IPM.Note";
        tqmapix::SPropValue v[3] = {};
        v[0].ulPropTag = tqmapix::PR_MESSAGE_CLASS;
        v[0].Value.lpszA = cls.data();
        v[1].ulPropTag = tqmapix::PR_SUBJECT;
        v[1].Value.lpszA = subject.data();
        v[2].ulPropTag = tqmapix::PR_CONVERSATION_TOPIC;
        v[2].Value.lpszA = topic.data();
        ASSERT_EQ(message->SetProps(3, v, nullptr), tqmapix::S_OK);
        ASSERT_EQ(message->SaveChanges(0), tqmapix::S_OK);
      }
    });
  }

  // The subject and topic of every message of the folder, sorted; a
  // property the message lacks reads "<none>".
  StoreRows FolderRows(const std::string& folder) {
    StoreRows out;
    OnFolder(folder, [&](tqmapix::IMAPIFolder* f) {
      tqmapix::impl::Ref<tqmapix::IMAPITable> table;
      ASSERT_EQ(f->GetContentsTable(0, table.put()), tqmapix::S_OK);
      tqmapix::SizedSPropTagArray<2> cols = {2, {tqmapix::PR_SUBJECT, tqmapix::PR_CONVERSATION_TOPIC}};
      tqmapix::SRowSet* rows = nullptr;
      ASSERT_EQ(tqmapix::HrQueryAllRows(table.get(), cols.get(), nullptr, nullptr, 0, &rows), tqmapix::S_OK);
      for (tqmapix::ULONG k = 0; k < rows->cRows; ++k) {
        std::vector<std::string> row;
        for (int c = 0; c < 2; ++c) {
          const tqmapix::SPropValue& v = rows->aRow[k].lpProps[c];
          row.push_back(tqmapix::PROP_TYPE(v.ulPropTag) == tqmapix::PT_STRING8 ? v.Value.lpszA : "<none>");
        }
        out.push_back(row);
      }
      tqmapix::FreeProws(rows);
    });
    std::sort(out.begin(), out.end());
    return out;
  }

  // Sets the topic of the message with the subject.
  void ChangeTopic(const std::string& folder, const std::string& subject, const std::string& topic) {
    OnMessage(folder, subject, [&](tqmapix::IMsgStore* store, tqmapix::IMAPIFolder*, const tqmapix::SBinary& eid) {
      tqmapix::ULONG type = 0;
      tqmapix::IUnknown* opened = nullptr;
      ASSERT_EQ(store->OpenEntry(eid.cb, reinterpret_cast<const tqmapix::ENTRYID*>(eid.lpb), nullptr,
                                 tqmapix::MAPI_MODIFY, &type, &opened),
                tqmapix::S_OK);
      tqmapix::impl::Ref<tqmapix::IMessage> message(static_cast<tqmapix::IMessage*>(opened));
      std::string text = topic;
      tqmapix::SPropValue v{};
      v.ulPropTag = tqmapix::PR_CONVERSATION_TOPIC;
      v.Value.lpszA = text.data();
      ASSERT_EQ(message->SetProps(1, &v, nullptr), tqmapix::S_OK);
      ASSERT_EQ(message->SaveChanges(0), tqmapix::S_OK);
    });
  }

  void DeleteMessage(const std::string& folder, const std::string& subject) {
    OnMessage(folder, subject, [&](tqmapix::IMsgStore*, tqmapix::IMAPIFolder* f, const tqmapix::SBinary& eid) {
      tqmapix::SBinary one = eid;
      tqmapix::ENTRYLIST list{1, &one};
      ASSERT_EQ(f->DeleteMessages(&list, 0, nullptr, 0), tqmapix::S_OK);
    });
  }

 protected:
  // use(folder) on the folder, opened through the driver's own session.
  template <class F>
  void OnFolder(const std::string& folder, F&& use) {
    CTQSessionEx session(TQ_CONN_EXCHANGE, "Office", "", "");
    ASSERT_EQ(session.Open(), 0);
    {
      CTQDatabaseEx db(&session, "", "", folder.c_str());
      ASSERT_EQ(db.Open(), 0) << folder;
      use(db.GetMAPIFolder());
      db.Close();
    }
    session.Close();
  }
  // use(store, folder, entry id) on the one message with the subject.
  template <class F>
  void OnMessage(const std::string& folder, const std::string& subject, F&& use) {
    CTQSessionEx session(TQ_CONN_EXCHANGE, "Office", "", "");
    ASSERT_EQ(session.Open(), 0);
    {
      CTQDatabaseEx db(&session, "", "", folder.c_str());
      ASSERT_EQ(db.Open(), 0) << folder;
      tqmapix::impl::Ref<tqmapix::IMAPITable> table;
      ASSERT_EQ(db.GetMAPIFolder()->GetContentsTable(0, table.put()), tqmapix::S_OK);
      tqmapix::SizedSPropTagArray<2> cols = {2, {tqmapix::PR_ENTRYID, tqmapix::PR_SUBJECT}};
      tqmapix::SRowSet* rows = nullptr;
      ASSERT_EQ(tqmapix::HrQueryAllRows(table.get(), cols.get(), nullptr, nullptr, 0, &rows), tqmapix::S_OK);
      int found = 0;
      for (tqmapix::ULONG k = 0; k < rows->cRows; ++k) {
        const tqmapix::SPropValue* p = rows->aRow[k].lpProps;
        if (tqmapix::PROP_TYPE(p[1].ulPropTag) != tqmapix::PT_STRING8 || subject != p[1].Value.lpszA) continue;
        ++found;
        use(db.GetMAPIStore(), db.GetMAPIFolder(), p[0].Value.bin);
      }
      tqmapix::FreeProws(rows);
      EXPECT_EQ(found, 1) << "messages with subject " << subject << " in " << folder;
      db.Close();
    }
    session.Close();
  }
};

}  // namespace ktest
