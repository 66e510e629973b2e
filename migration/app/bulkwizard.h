// The enterprise mailbox conversion: a one-page wizard (the Notes server
// whose address book lists the users, the Exchange server's canonical name,
// the profile and its password), the mapping dialog that pairs Notes
// mailboxes with Exchange mailboxes by hand or by name, and the run that
// converts each pair under an overall and a per-mailbox progress bar.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/propertysheet.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;

namespace migtools {

struct BulkMapping {
  std::vector<std::string> mailFiles, mailServers, exchangeNames, exchangeAddresses;
  void Clear() { mailFiles.clear(), mailServers.clear(), exchangeNames.clear(), exchangeAddresses.clear(); }
  size_t Size() const { return mailFiles.size(); }
};

class CMailConvertBulkWizard;

class CMailConvertBulkMain : public tqui::PropertyPage {
  Q_OBJECT
 public:
  explicit CMailConvertBulkMain(CMailConvertBulkWizard* wizard);
  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnWizardFinish() override;
  void OpenMapping();

 private:
  CMailConvertBulkWizard* wizard_;
  QComboBox* server_ = nullptr;
  QLineEdit *profile_ = nullptr, *password_ = nullptr, *exServer_ = nullptr;
};

class CMailConvertBulkWizard : public tqui::PropertySheet {
  Q_OBJECT
 public:
  explicit CMailConvertBulkWizard(QWidget* parent = nullptr);
  BulkMapping mapping;
  std::string notesServer, exchangeServer, profile, password;
};

class CBulkMappingDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  CBulkMappingDlg(const std::string& notesServer, const std::string& exchangeServer, BulkMapping* mapping,
                  QWidget* parent = nullptr);
  bool OnInitDialog() override;
  bool OnCommand(int id) override;
  void OnOK() override;
  void AddMapping(const std::string& notesName, const std::string& exchangeName);
  void FillNotesMailboxes();
  void FillExchangeMailboxes();
  void ShowNotesError(unsigned short status);

 private:
  std::string notesServer_, exchangeServer_;
  BulkMapping* mapping_;
  QListWidget *notes_, *exchange_, *mapped_;
};

class CBulkProgressDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  explicit CBulkProgressDlg(QWidget* parent = nullptr);
  QLabel *overallText, *mailboxText;
  QProgressBar *overall, *mailbox;
};

// The Tools command "&Enterprise Mailbox Conversion...".
void RunEnterpriseConversion(QWidget* frame);

}  // namespace migtools
