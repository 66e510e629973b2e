// The program's address book: the messaging layer's address dialog routed
// to the UI services, and the chooser dialog the production services show.
#include "rizorozo/addressbook.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "platform/mapi/mapi.h"
#include "platform/ui/uiservices.h"

namespace riz {

// Lets the user move names from a book into a recipient list and hands the result back to the
// messaging layer. InstallAddressBook registers two hooks: the messaging layer's chooser builds a
// request from the book's names and passes it to the UI services, whose provider runs the dialog
// modally and returns the picked names. The first hook then turns those names back into recipients
// with addresses. Button presses reach AddSelected and RemoveSelected through OnCommand, while a
// double click calls AddSelected directly. The right-hand list is the dialog's whole result;
// Chosen reads it after OK.
CAddressBookDlg::CAddressBookDlg(const std::string& caption, const std::vector<std::string>& entries,
                                 QWidget* parent)
    : Dialog(IDD_ADDRESS_BOOK, parent) {
  setWindowTitle(QString::fromStdString(caption.empty() ? std::string("Address Book") : caption));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Address book entries:", this), 0, 0);
  grid->addWidget(new QLabel("Message recipients:", this), 0, 2);
  entries_ = new QListWidget(this);
  tqui::SetControlId(entries_, IDC_BOOK_ENTRIES);
  entries_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (const std::string& e : entries) entries_->addItem(QString::fromStdString(e));
  entries_->sortItems();
  chosen_ = new QListWidget(this);
  tqui::SetControlId(chosen_, IDC_BOOK_CHOSEN);
  grid->addWidget(entries_, 1, 0, 3, 1);
  grid->addWidget(AddButton(IDC_BOOK_TO, "&To ->"), 1, 1);
  grid->addWidget(AddButton(IDC_BOOK_REMOVE, "&Remove"), 2, 1);
  grid->addWidget(chosen_, 1, 2, 3, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(AddButton(tqui::IDOK, "OK", true));
  buttons->addWidget(AddButton(tqui::IDCANCEL, "Cancel"));
  grid->addLayout(buttons, 4, 0, 1, 3);
  grid->setRowStretch(3, 1);
  connect(entries_, &QListWidget::itemDoubleClicked, this, [this] { AddSelected(); });
}

void CAddressBookDlg::AddSelected() {
  // Several names can be selected at once. A name already on the right is skipped, so adding it
  // twice leaves one recipient.
  for (QListWidgetItem* item : entries_->selectedItems())
    if (chosen_->findItems(item->text(), Qt::MatchExactly).isEmpty()) chosen_->addItem(item->text());
}

// takeItem hands ownership to the caller, hence the delete. With no current row it gets -1 and
// returns null, and deleting null does nothing.
void CAddressBookDlg::RemoveSelected() { delete chosen_->takeItem(chosen_->currentRow()); }

bool CAddressBookDlg::OnCommand(int id) {
  if (id == IDC_BOOK_TO) return AddSelected(), true;
  if (id == IDC_BOOK_REMOVE) return RemoveSelected(), true;
  return Dialog::OnCommand(id);
}

std::vector<std::string> CAddressBookDlg::Chosen() const {
  std::vector<std::string> out;
  for (int i = 0; i < chosen_->count(); ++i) out.push_back(chosen_->item(i)->text().toStdString());
  return out;
}

void InstallAddressBook() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The production UI services show the chooser dialog.
  tqui::SetAddressBookProvider(
      [](QWidget* parent, const tqui::AddressBookRequest& request) -> std::optional<std::vector<std::string>> {
        CAddressBookDlg dialog(request.caption, request.entries, parent);
        if (dialog.DoModal() != tqui::IDOK) return std::nullopt;
        return dialog.Chosen();
      });
  // The messaging layer's address dialog asks the UI services, offering the
  // profile's entries; the names picked become To recipients.
  tqmapi::SetAddressChooser([](const std::vector<tqmapi::AddressBookEntry>& book, TQULong,
                               std::vector<tqmapi::ChosenRecipient>& chosen) {
    tqui::AddressBookRequest request{"Address Book", "", {}};
    for (const auto& e : book) request.entries.push_back(e.name);
    auto picked = tqui::Ui().PickAddresses(nullptr, request);
    // No value means the dialog was cancelled: false is returned and chosen stays untouched. OK
    // with an empty list still returns true and adds no recipient.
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

}  // namespace riz
