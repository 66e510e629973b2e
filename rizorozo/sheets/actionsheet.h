// CActionPropSheet: the editor of one action (a row of "SysAction") with its
// General, Send Mail, Execute VBScript, Stored Procedure and File Attachment
// pages (the Execute SQL page is built but never shown), the value dialog of
// the stored-procedure arguments and the save: page checks, the syntax test
// of the script texts (parsed, never run) and the catalog write.
//
// The pages edit the sheet's own copy of the action; the catalog's
// in-memory action and its row change only when OK wrote the copy, so
// Cancel, a refused check or a failed write leaves both as they were. A
// failed write keeps the sheet open.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "catalog/tqsysaction.h"
#include "platform/ui/dialog.h"
#include "platform/ui/propertysheet.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class CTQSysReplica;
class CTQTable;

namespace riz {

class CActionPropSheet;

class CActionPage : public tqui::PropertyPage {
 public:
  CActionPage(CActionPropSheet& sheet, int templateId, const QString& caption);
  CActionPropSheet& ActionSheet() const { return sheet_; }
  CTQSysAction& Record() const;

 protected:
  // Opens the table of the action's context and hands it to use: the job
  // is the record's ActivityName, the table its RelationName.
  void WithContextTable(const std::function<void(CTQTable&)>& use);

 private:
  CActionPropSheet& sheet_;
};

class CActionGeneral : public CActionPage {
 public:
  explicit CActionGeneral(CActionPropSheet& sheet);
  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnKillActive() override;
  void OnOK() override;
  bool CheckGeneral();
  void SaveGeneral();
  // The name as the page stored it last.
  const std::string& GetName() const { return name_; }
  // The action bits of the five boxes.
  short ActionBits() const;

 private:
  void OnContextChange();
  void OnConditionBrowse();

  QLineEdit* nameEdit_ = nullptr;
  QPlainTextEdit* comments_ = nullptr;
  QComboBox* context_ = nullptr;
  QCheckBox* events_[3] = {};
  QComboBox* table_ = nullptr;
  QLineEdit* condition_ = nullptr;
  QCheckBox* kinds_[5] = {};  // mail, script, SQL, procedure, attachment
  std::string name_;
};

class CActionSendMail : public CActionPage {
 public:
  explicit CActionSendMail(CActionPropSheet& sheet);
  void CreateControls() override;
  bool OnInitDialog() override;
  void OnOK() override;
  bool CheckSendMail();

 private:
  void OnAddressBook();
  void OnAddColumn();
  bool eventFilter(QObject* watched, QEvent* event) override;

  QLineEdit* to_ = nullptr;
  QLineEdit* cc_ = nullptr;
  QLineEdit* subject_ = nullptr;
  QPlainTextEdit* body_ = nullptr;
  int lastFocus_ = 0;  // 1 To, 2 Cc, 3 Subject, 4 Body; 0 none yet
};

class CActionExecScript : public CActionPage {
 public:
  explicit CActionExecScript(CActionPropSheet& sheet);
  void CreateControls() override;
  bool OnInitDialog() override;
  void OnOK() override;
  bool CheckScript();

 private:
  QPlainTextEdit* script_ = nullptr;
};

class CActionExecSQL : public CActionPage {
 public:
  explicit CActionExecSQL(CActionPropSheet& sheet);
  void CreateControls() override;
  bool OnInitDialog() override;
  void OnOK() override;
  bool CheckSQL();

 private:
  QPlainTextEdit* sql_ = nullptr;
};

class CActionStoredProc : public CActionPage {
 public:
  explicit CActionStoredProc(CActionPropSheet& sheet);
  void CreateControls() override;
  bool OnInitDialog() override;
  void OnOK() override;
  bool CheckStoredProc();
  // Adds an argument at the end unless an item begins with it (any case).
  void AddArgument(const std::string& text);
  std::vector<std::string> Arguments() const;

 private:
  void OnAddColumn();
  void OnAddValue();
  void OnRemove();
  void OnMove(int step);
  void EnableEditing(bool on);

  QComboBox* link_ = nullptr;
  QLineEdit* procName_ = nullptr;
  QListWidget* args_ = nullptr;
  QPushButton* remove_ = nullptr;
  QPushButton* up_ = nullptr;
  QPushButton* down_ = nullptr;
};

class CActionFileAttach : public CActionPage {
 public:
  explicit CActionFileAttach(CActionPropSheet& sheet);
  void CreateControls() override;
  bool OnInitDialog() override;
  void OnOK() override;
  bool CheckFileAttach();

 private:
  void OnBrowse();

  QLineEdit* path_ = nullptr;
  QLineEdit* name_ = nullptr;
};

// The value of a stored-procedure argument: one edit, OK and Cancel.
class CStoredProcValueDlg : public tqui::Dialog {
 public:
  explicit CStoredProcValueDlg(QWidget* parent);
  void OnOK() override;
  const std::string& GetValue() const { return value_; }

 private:
  QLineEdit* edit_;
  std::string value_;
};

// The stored-procedure argument list as stored: each item followed by ";".
std::string JoinArguments(const std::vector<std::string>& items);
std::vector<std::string> SplitArguments(const std::string& text);

class CActionPropSheet : public tqui::PropertySheet {
 public:
  // An empty name makes a new action; otherwise the catalog's action of
  // that name is copied (Found() tells whether there was one).
  CActionPropSheet(const std::string& actionName, const std::string& caption, QWidget* parent = nullptr,
                   int selectPage = 0);

  bool IsNew() const { return isNew_; }
  bool Found() const { return isNew_ || original_ != nullptr; }
  bool Closing() const { return closing_; }
  // The working copy the pages edit.
  CTQSysAction& Record() { return record_; }
  // After a successful save, the name the action was saved under.
  const std::string& ActionName() const { return actionName_; }

  CActionGeneral& General() { return general_; }
  CActionSendMail& SendMailPage() { return sendMail_; }
  CActionExecScript& ScriptPage() { return script_; }
  CActionExecSQL& SqlPage() { return sql_; }
  CActionStoredProc& ProcPage() { return proc_; }
  CActionFileAttach& AttachPage() { return attach_; }

  bool OnCommand(int id) override;
  // The save of OK: true when the action was written (the sheet then closes).
  bool Save();

 private:
  bool CheckKinds();
  // Parse-only test of one script text; false (with the parser's text and
  // then the message shown) when it does not parse.
  bool TestScript(const std::string& text, int failureMessage);

  bool isNew_;
  bool closing_ = false;
  CTQSysAction* original_ = nullptr;  // the catalog's in-memory action; null for a new one
  CTQSysAction record_;
  std::string actionName_;
  CActionGeneral general_;
  CActionSendMail sendMail_;
  CActionExecScript script_;
  CActionExecSQL sql_;
  CActionStoredProc proc_;
  CActionFileAttach attach_;
};

struct SheetRequest;
struct SheetResult;
// Runs the sheet for the object tree: a name that no action of the catalog
// has is refused with a message.
SheetResult ShowActionSheet(QWidget* parent, const SheetRequest& request);

}  // namespace riz
