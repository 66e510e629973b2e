// The single mailbox conversion: a two-page wizard (the Notes server and
// mail file; the profile, its password, the Exchange server's canonical name
// and the mailbox, or a store and folder from the folder chooser), then one
// conversion under the progress dialog. ConvertOneMailbox runs one
// conversion for both mailbox commands and shows its error.
#pragma once
#include <QString>
#include <string>

#include "migration/mailboxporter/tqmbox.h"
#include "platform/ui/propertysheet.h"

class QComboBox;
class QLabel;
class QVBoxLayout;
class QLineEdit;
class QProgressBar;

namespace migtools {

// Runs one conversion; a failure (or messages that could not be converted)
// shows the conversion's error text. Answers the counts.
mboxporter::MBoxCounts ConvertOneMailbox(std::string notesServer, std::string mailFile, std::string profile,
                                         std::string password, std::string exchangeServer, std::string mailbox,
                                         QProgressBar* progress, QLabel* status);

// The wizard pages' common look: the wizard picture on the left, the
// page's title in large type above its controls.
QWidget* WizardPicture(QWidget* parent);
QLabel* WizardTitle(QWidget* parent, const QString& title);
// Lays a page out that way: the picture, then a column for the controls
// under the title (none when the title is empty); answers the column.
QVBoxLayout* WizardColumn(QWidget* page, const QString& title);
// Long distinguished names: shown from their start, whole in the tool tip.
void ShowFromStart(QLineEdit* edit);
// The wizards' width: a server's canonical name fits its box.
inline constexpr int kWizardWidth = 760;

class CMailConvertWizard;

class CMailConvertNotesDB : public tqui::PropertyPage {
  Q_OBJECT
 public:
  explicit CMailConvertNotesDB(CMailConvertWizard* wizard);
  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnSetActive() override;
  int OnWizardNext() override;
  bool OnCommandId(int id);
  void ServerChanged();

 private:
  CMailConvertWizard* wizard_;
  QComboBox* server_ = nullptr;
  QComboBox* mailFile_ = nullptr;
};

class CMailConvertExchangeMailbox : public tqui::PropertyPage {
  Q_OBJECT
 public:
  explicit CMailConvertExchangeMailbox(CMailConvertWizard* wizard);
  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnWizardFinish() override;
  void Browse();

 private:
  CMailConvertWizard* wizard_;
  QLineEdit *profile_ = nullptr, *password_ = nullptr, *server_ = nullptr, *mailbox_ = nullptr;
};

class CMailConvertWizard : public tqui::PropertySheet {
  Q_OBJECT
 public:
  explicit CMailConvertWizard(QWidget* parent = nullptr);
  // The six results: Notes server, mail file, profile, password, Exchange
  // server name, mailbox.
  std::string results[6];
  std::string GetNotesServer() const { return results[0]; }
  std::string GetMailFile() const { return results[1]; }
  std::string GetProfile() const { return results[2]; }
  std::string GetPassword() const { return results[3]; }
  std::string GetExchangeServer() const { return results[4]; }
  std::string GetMailbox() const { return results[5]; }
};

// The Tools command "&Single Mailbox Wizard...".
void RunSingleMailboxWizard(QWidget* frame);

// The built-in defaults of the Exchange page when the identity cannot be read.
inline constexpr const char* kDefaultExchangeServer =
    "/o=Organisation/ou=Site/cn=Configuration/cn=Servers/cn=SERVER/CN=Microsoft Private MDB";
inline constexpr const char* kDefaultMailbox = "/o=Organisation/ou=Site/cn=Recipients/cn=mailbox";
// The Exchange server's canonical name from the session's home server.
std::string HomeExchangeServer();

}  // namespace migtools
