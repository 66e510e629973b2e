// Pictures of the action and data-transformation sheets, page by page.
#include "rizorozo/sheets/sheetshots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <string>

#include "platform/ui/scripteduiservices.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/sheets/actionsheet.h"
#include "rizorozo/sheets/sheetids.h"
#include "rizorozo/sheets/transsheet.h"

namespace riz {

namespace {

// Returns a typed pointer to a page's control. Most callers use it without a null test, so the id
// and the widget type must match what the page created.
template <class T>
T* Ctl(tqui::PropertyPage& page, int id) {
  return page.Item<T>(id);
}

void Choose(QComboBox* c, const char* text) {
  if (!c) return;
  c->setCurrentIndex(c->findText(text));
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so it is
  // emitted by hand to let the page react as if the entry had been picked. A text that is not in
  // the list gives index -1, which clears the selection.
  emit c->activated(c->currentIndex());
}

}  // namespace

void GrabActionAndTransformationSheets(tqui::ScriptedUiServices& ui, CRizorozoView& view,
                                       const std::function<void(QWidget&, const char*)>& save) {
  // Handlers are registered before the view opens anything, and this one must exist before the Add
  // Value button is clicked further down. Each handler holds its own copy of save.
  ui.OnDialog(std::to_string(IDD_STOREDPROC_VALUE), [save](QDialog& d) {
    if (auto* edit = d.findChild<QLineEdit*>(QString::number(IDC_VALUE_TEXT))) edit->setText("'archived'");
    d.adjustSize();
    save(d, "action-stored-procedure-value");
  });
  ui.OnDialog("Action", [save](QDialog& d) {
    // The cast is unchecked: it relies on the dialog announced as "Action" being this sheet.
    auto& sheet = static_cast<CActionPropSheet&>(d);
    auto& g = sheet.General();
    Ctl<QLineEdit>(g, IDC_ACT_NAME)->setText("Mail large orders");
    Ctl<QPlainTextEdit>(g, IDC_ACT_COMMENTS)->setPlainText("Tells the sales team about every large order.");
    Choose(Ctl<QComboBox>(g, IDC_ACT_CONTEXT), "Orders to archive");
    Ctl<QCheckBox>(g, IDC_ACT_INSERT)->setChecked(true);
    Ctl<QCheckBox>(g, IDC_ACT_UPDATE)->setChecked(true);
    Ctl<QLineEdit>(g, IDC_ACT_CONDITION)->setText("Amount > 10000");
    // The SQL kind is left out, matching the sheet, which has no tab for it.
    for (int id : {IDC_ACT_DO_MAIL, IDC_ACT_DO_SCRIPT, IDC_ACT_DO_PROC, IDC_ACT_DO_ATTACH})
      Ctl<QCheckBox>(g, id)->setChecked(true);
    save(sheet, "action-general");
    // Tab numbers follow the order of AddPage: 0 general, 1 mail, 2 script, 3 procedure, 4
    // attachment. Each tab is opened before its controls are used, because a page may have no
    // window until then.
    sheet.ClickTab(1);
    auto& mail = sheet.SendMailPage();
    // The inner quotes belong to the entry: the mail fields hold script expressions, so a fixed
    // text has to be a string literal. The subject below joins a literal with the column variable
    // OrderNo.
    Ctl<QLineEdit>(mail, IDC_MAIL_TO)->setText("\"Sales Team;Ann Lee\"");
    Ctl<QLineEdit>(mail, IDC_MAIL_CC)->setText("\"\"");
    Ctl<QLineEdit>(mail, IDC_MAIL_SUBJECT)->setText("\"Large order \" & OrderNo");
    Ctl<QPlainTextEdit>(mail, IDC_MAIL_BODY)->setPlainText("\"Customer \" & Customer & \" ordered \" & Amount");
    save(sheet, "action-send-mail");
    sheet.ClickTab(2);
    Ctl<QPlainTextEdit>(sheet.ScriptPage(), IDC_SCRIPT_TEXT)
        ->setPlainText("If Amount > 50000 Then\n  Priority = \"High\"\nEnd If");
    save(sheet, "action-execute-vbscript");
    sheet.ClickTab(3);
    auto& proc = sheet.ProcPage();
    Ctl<QComboBox>(proc, IDC_PROC_LINK)->setEditText("Archive");
    Ctl<QLineEdit>(proc, IDC_PROC_NAME)->setText("archive_order");
    // Arguments are added through the page's own method, which skips a text that an existing item
    // already begins with; these two differ, so both appear.
    proc.AddArgument("OrderNo");
    proc.AddArgument("Unit_Price_alias");
    // The click comes before the save so that the value entered in the dialog can show in the list
    // of the procedure page's picture.
    if (auto* add = Ctl<QPushButton>(proc, IDC_PROC_ADD_VALUE)) add->click();
    save(sheet, "action-stored-procedure");
    sheet.ClickTab(4);
    Ctl<QLineEdit>(sheet.AttachPage(), IDC_ATTACH_PATH)->setText("\"/srv/reports/orders.csv\"");
    Ctl<QLineEdit>(sheet.AttachPage(), IDC_ATTACH_NAME)->setText("\"orders.csv\"");
    save(sheet, "action-file-attachment");
  });
  view.NewAction();

  ui.OnDialog("Data Transformation", [save](QDialog& d) {
    auto& sheet = static_cast<CDataTransPropSheet&>(d);
    Ctl<QLineEdit>(sheet.General(), IDC_DT_NAME)->setText("Country names");
    Ctl<QPlainTextEdit>(sheet.General(), IDC_DT_COMMENTS)->setPlainText("Two-letter codes to country names.");
    Ctl<QRadioButton>(sheet.General(), IDC_DT_KIND_TABLE)->setChecked(true);
    save(sheet, "transformation-general");
    sheet.ClickTab(1);
    Ctl<QPlainTextEdit>(sheet.ScriptPage(), IDC_DT_SCRIPT)->setPlainText("Country = UCase(Country)");
    save(sheet, "transformation-vb-script");
    sheet.ClickTab(2);
    const char* rows[][2] = {{"DE", "Germany"}, {"FR", "France"}, {"GB", "United Kingdom"}, {"US", "United States"}};
    // The grid takes column before row, while the array is indexed row first: r = 2 and c = 1 put
    // "United Kingdom" in the second column of the third row.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 2; ++c) sheet.TablePage().Grid()->SetCellText(c, r, rows[r][c]);
    save(sheet, "transformation-table");
  });
  // Opened last, once its handler is in place.
  view.NewTransformation();
}

}  // namespace riz
