// The address book of the recipient fields, through the mail sender over
// the messaging layer, whose address dialog is the program's own.
#include "rizorozo/repsheet/repaddressbook.h"

#include <QLineEdit>

#include "kernel/mail/sendmail.h"
#include "platform/mapi/mapi.h"
#include "platform/ui/uiservices.h"

namespace riz {

namespace {

// The messaging layer's address dialog, served by the program's UI services:
// the names picked become To recipients.
void InstallAddressDialog() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  tqmapi::SetAddressChooser([](const std::vector<tqmapi::AddressBookEntry>& book, TQULong,
                               std::vector<tqmapi::ChosenRecipient>& chosen) {
    auto picked = tqui::Ui().PickAddresses(nullptr, tqui::AddressBookRequest{"Address Book", ""});
    if (!picked) return false;
    for (const std::string& name : *picked) {
      tqmapi::ChosenRecipient r;
      r.recipClass = tqmapi::kTo;
      r.name = name;
      for (const auto& e : book)
        if (e.name == name) r.address = e.address;
      chosen.push_back(r);
    }
    return true;
  });
}

}  // namespace

std::string AppendRecipients(const std::string& current, const std::vector<std::string>& names) {
  if (names.empty()) return current;
  std::string literal = "\"";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) literal += ';';
    for (char c : names[i]) {
      if (c == '"') literal += '"';
      literal += c;
    }
  }
  literal += '"';
  if (current.empty()) return literal;
  return current + " & \";\" & " + literal;
}

void PickRecipientsInto(QLineEdit* edit, QWidget* parent) {
  InstallAddressDialog();
  CSendMail mail(nullptr, nullptr);
  std::vector<std::string> to, cc, bcc;
  int rc = mail.AddressBook(to, cc, bcc, TQ_ADDRESS_TO);
  if (rc == -1) {
    tqui::ShowMessage(mail.GetLastError(), tqui::MB_OK, parent);
    return;
  }
  if (rc != 0 || to.empty()) return;  // nobody picked; Cc and Bcc are not kept
  edit->setText(QString::fromStdString(AppendRecipients(edit->text().toStdString(), to)));
}

}  // namespace riz
