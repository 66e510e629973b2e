// The address book of the design program: the messaging layer's address
// dialog (what the mail sender's AddressBook shows) served by the program's
// UI services, whose production chooser is CAddressBookDlg listing the
// address entries of the profile. Installed once at program start.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

class QListWidget;

namespace riz {

inline constexpr int IDD_ADDRESS_BOOK = 2460;
inline constexpr int IDC_BOOK_ENTRIES = 2461;
inline constexpr int IDC_BOOK_TO = 2462;
inline constexpr int IDC_BOOK_CHOSEN = 2463;
inline constexpr int IDC_BOOK_REMOVE = 2464;

// The chooser: the book's names on the left, the To recipients picked on
// the right ("To ->" or a double click adds, "Remove" takes one off).
class CAddressBookDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  CAddressBookDlg(const std::string& caption, const std::vector<std::string>& entries, QWidget* parent = nullptr);
  bool OnCommand(int id) override;
  // The To names in the order picked.
  std::vector<std::string> Chosen() const;
  void AddSelected();
  void RemoveSelected();

 private:
  QListWidget* entries_;
  QListWidget* chosen_;
};

// Installs the messaging layer's address dialog and the UI services' chooser
// for the process (once; later calls change nothing).
void InstallAddressBook();

}  // namespace riz
