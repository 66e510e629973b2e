// The program's address book: the mail layer's address dialog offers the
// profile's entries through the UI services and takes the names picked as
// To recipients; the production chooser dialog picks, keeps the order and
// drops doubles, and Cancel chooses nobody.
#include <QDialog>
#include <QListWidget>
#include <algorithm>

#include "kernel/mail/sendmail.h"
#include "platform/mapi/mapi.h"
#include "platform/mapi/profiles.h"
#include "platform/ui/dialog.h"
#include "rizorozo/addressbook.h"
#include "rizorozo/tests/rizorozo_fixture.h"
#include "testsupport/tq_test_env.h"

namespace riztest {
namespace {

using namespace riz;

// Checks address picking from both ends: the mail layer's call, answered by scripted choices, and
// the installed provider, whose chooser dialog is driven by handlers. Both tests start from one
// default profile with two entries and from InstallAddressBook already called. Answers and
// handlers are used up in the order they were queued, so that order must match the calls that
// follow.
class AddressBookTest : public RizorozoTest {
 protected:
  void SetUp() override {
    RizorozoTest::SetUp();
    std::string error;
    ASSERT_TRUE(tqmapi::UpdateProfiles(
        [&](std::vector<tqmapi::Profile>& all, std::string&) {
          tqmapi::Profile office;
          office.name = "Office";
          office.isDefault = true;
          office.outbox = tqtest::HomePath("outbox");
          // The quotation marks in one name make the exact comparisons below fail if a name is cut
          // or re-quoted on its way.
          office.addressBook = {{"Bob Roe", "bob@example.com"}, {"Ann \"Al\" Lee", "ann@example.com"}};
          all = {office};
          return true;
        },
        error))
        << error;
    InstallAddressBook();
  }
};

TEST_F(AddressBookTest, TheMailLayersAddressDialogOffersTheProfilesEntries) {
  ui().AnswerAddresses(std::vector<std::string>{"Ann \"Al\" Lee"});
  ui().AnswerAddresses(std::nullopt);  // closed without a choice
  CSendMail mail("", "");
  std::vector<std::string> to, cc, bcc;
  ASSERT_EQ(mail.AddressBook(to, cc, bcc, TQ_ADDRESS_TO), 0) << mail.GetLastError();
  EXPECT_EQ(to, std::vector<std::string>{"Ann \"Al\" Lee"});
  auto calls = ui().CallsOf(tqui::Interaction::PickAddresses);
  ASSERT_EQ(calls.size(), 1u);
  std::vector<std::string> offered = calls[0].items;
  // The order of the offer is not under test, so it is sorted away.
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (std::vector<std::string>{"Ann \"Al\" Lee", "Bob Roe"}));
  // Emptied so that the last check sees what the second call adds, not the earlier pick.
  to.clear();
  EXPECT_NE(mail.AddressBook(to, cc, bcc, TQ_ADDRESS_TO), 0);
  EXPECT_TRUE(to.empty());
}

TEST_F(AddressBookTest, TheChooserDialogPicksInOrderWithoutDoubles) {
  const tqui::AddressBookProvider& provider = tqui::GetAddressBookProvider();
  ASSERT_TRUE(provider);
  auto pick = [](QDialog& d, const char* name) {
    auto* list = d.findChild<QListWidget*>(QString::number(IDC_BOOK_ENTRIES));
    list->clearSelection();
    // value(0) is null when nothing matches, so the name must be one handed to the provider.
    list->findItems(name, Qt::MatchExactly).value(0)->setSelected(true);
    static_cast<tqui::Dialog&>(d).OnCommand(IDC_BOOK_TO);
  };
  ui().OnDialog(std::to_string(IDD_ADDRESS_BOOK), [&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Address Book");
    pick(d, "Bob Roe");
    pick(d, "Ann Lee");
    pick(d, "Bob Roe");
    static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDOK);
  });
  ui().OnDialog(std::to_string(IDD_ADDRESS_BOOK), [&](QDialog& d) {
    // Picking before Cancel shows that Cancel discards a pick already made.
    pick(d, "Ann Lee");
    static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDCANCEL);
  });
  auto chosen = provider(nullptr, {"Address Book", "", {"Bob Roe", "Ann Lee"}});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, (std::vector<std::string>{"Bob Roe", "Ann Lee"}));
  EXPECT_FALSE(provider(nullptr, {"Address Book", "", {"Bob Roe", "Ann Lee"}}));
}

}  // namespace
}  // namespace riztest
