// The address book of the recipient fields, through the mail sender over
// the messaging layer, whose address dialog is the program's own.
#include "rizorozo/repsheet/repaddressbook.h"

#include <QLineEdit>

#include "kernel/mail/sendmail.h"
#include "platform/mapi/mapi.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/addressbook.h"

namespace riz {

namespace {

// The messaging layer's address dialog is the program's own.
void InstallAddressDialog() { InstallAddressBook(); }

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
