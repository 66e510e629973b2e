// The action sheet itself: its pages, OK's save sequence (page stores, page
// checks, the kinds' checks, the syntax test, the catalog write) and the
// seam the object tree opens it through.
#include "rizorozo/sheets/actionsheet.h"

#include <QPushButton>
#include "platform/ui/uiservices.h"
#include "rizorozo/app.h"
#include "rizorozo/editors.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/sheets/scriptcolumns.h"
#include "rizorozo/sheets/sheetids.h"

namespace riz {

CActionPropSheet::CActionPropSheet(const std::string& actionName, const std::string& caption, QWidget* parent,
                                   int selectPage)
    : tqui::PropertySheet(QString::fromStdString(caption), parent, selectPage),
      isNew_(actionName.empty()),
      general_(*this),
      sendMail_(*this),
      script_(*this),
      sql_(*this),
      proc_(*this),
      attach_(*this) {
  RegisterSheetStrings();
  if (!isNew_) {
    original_ = FindAction(actionName);
    if (original_) {
      record_ = *original_;
      actionName_ = actionName;
    }
  }
  AddPage(&general_);
  AddPage(&sendMail_);
  AddPage(&script_);
  AddPage(&proc_);
  AddPage(&attach_);
  // The SQL page is built with the sheet but never added. OK checks and
  // stores every page itself: Apply has nothing of its own to do.
  if (QPushButton* apply = Button(tqui::ID_APPLY_NOW)) apply->hide();
  resize(560, 470);
}

bool CActionPropSheet::OnCommand(int id) {
  if (id != tqui::IDOK) return tqui::PropertySheet::OnCommand(id);
  Save();
  return true;
}

bool CActionPropSheet::CheckKinds() {
  struct Kind {
    short bit;
    tqui::PropertyPage* page;
    const std::string* key;
    int message;
    std::function<bool()> check;
  };
  const Kind kinds[] = {
      {TQ_ACTION_MAIL, &sendMail_, &record_.MailTo, IDS_ACT_MAIL_PARAMS, [this] { return sendMail_.CheckSendMail(); }},
      {TQ_ACTION_SCRIPT, &script_, &record_.ActionScript, IDS_ACT_SCRIPT_PARAMS,
       [this] { return script_.CheckScript(); }},
      {TQ_ACTION_SQL, &sql_, &record_.ActionSQL, IDS_ACT_SQL_PARAMS, [this] { return sql_.CheckSQL(); }},
      {TQ_ACTION_PROCEDURE, &proc_, &record_.StorProcLink, IDS_ACT_PROC_PARAMS,
       [this] { return proc_.CheckStoredProc(); }},
      {TQ_ACTION_ATTACH, &attach_, &record_.FileAttachName, IDS_ACT_ATTACH_PARAMS,
       [this] { return attach_.CheckFileAttach(); }},
  };
  for (const Kind& k : kinds) {
    if ((record_.ActionType & k.bit) == 0) continue;
    bool refused = isNew_ ? !k.page->HasWindow() : k.key->empty();
    if (refused) {
      tqui::ShowMessage(k.message, tqui::MB_OK, this);
      return false;
    }
    if (k.page->HasWindow() && !k.check()) return false;
  }
  return true;
}

bool CActionPropSheet::TestScript(const std::string& text, int failureMessage) {
  std::string error = ScriptSyntaxError(text);
  if (error.empty()) return true;
  tqui::ShowMessage(error, tqui::MB_OK, this);
  tqui::ShowMessage(failureMessage, tqui::MB_OK, this);
  return false;
}

bool CActionPropSheet::Save() {
  CTQSysCats* cats = SysCats();
  if (!cats) return false;
  for (tqui::PropertyPage* page : std::initializer_list<tqui::PropertyPage*>{&general_, &sendMail_, &script_, &sql_,
                                                                           &proc_, &attach_})
    if (page->HasWindow()) page->OnOK();
  if (general_.HasWindow() && !general_.CheckGeneral()) return false;
  if (!CheckKinds()) return false;

  // The syntax test parses the texts; nothing of them runs here.
  if ((record_.ActionType & TQ_ACTION_SCRIPT) && !TestScript(record_.ActionScript, IDS_ACT_SCRIPT_ERROR)) return false;
  if (record_.ActionType & TQ_ACTION_MAIL) {
    const struct {
      const char* variable;
      const std::string* text;
      int message;
    } mailFields[] = {{"MailTo = ", &record_.MailTo, IDS_ACT_MAIL_TO_ERROR},
                      {"MailCc = ", &record_.Mailcc, IDS_ACT_MAIL_CC_ERROR},
                      {"MailSubject = ", &record_.MailSubject, IDS_ACT_MAIL_SUBJECT_ERROR},
                      {"MailBody = ", &record_.MailBody, IDS_ACT_MAIL_BODY_ERROR}};
    for (const auto& f : mailFields)
      if (!f.text->empty() && !TestScript(f.variable + *f.text, f.message)) return false;
  }

  TQLong rc = isNew_ ? record_.Insert(cats) : record_.Update(cats);
  if (rc != 0) {
    // Nothing was lost: the sheet stays open with what the user entered.
    tqui::Ui().MessageBox(this, cats->GetNativeErrorText(), "Rizorozo", tqui::MB_OK);
    return false;
  }
  if (original_) *original_ = record_;  // a new action's copy went into the collection with Insert
  actionName_ = record_.ActionName;
  closing_ = true;
  EndDialog(tqui::IDOK);
  return true;
}

SheetResult ShowActionSheet(QWidget* parent, const SheetRequest& request) {
  CActionPropSheet sheet(request.name, request.caption, parent);
  if (!sheet.Found()) {
    tqui::ShowMessage("Error: Selected Action does not have definition", tqui::MB_OK, parent);
    return SheetResult{tqui::IDCANCEL, {}, false};
  }
  int result = sheet.DoModal();
  return SheetResult{result, result == tqui::IDOK ? sheet.ActionName() : std::string(), false};
}

}  // namespace riz
