// The enterprise mailbox conversion: its wizard page, the mapping dialog and the run.
#include "migration/app/bulkwizard.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "migration/app/mapiidentity.h"
#include "migration/app/migapp.h"
#include "migration/app/migids.h"
#include "migration/app/notesdirectory.h"
#include "migration/app/singlewizard.h"
#include "platform/mapi/extended/internal.h"
#include "platform/notes/notesapi.h"
#include "platform/ui/uiservices.h"

using namespace tqmapix;
using tqmapix::impl::Ref;

namespace migtools {

namespace {
// Converts many Notes mailboxes in one run. The wizard page takes the servers and the profile, and
// its mapping dialog pairs Notes with Exchange mailboxes and writes the pairs into the wizard's
// BulkMapping. After Finish, RunEnterpriseConversion walks that mapping and converts one mailbox
// after the other under a progress dialog. Inside the dialog a pair is just a line of text, the
// two names around this arrow; OK cuts the line again and finds the file, server and address in
// the data of the two list items.
constexpr const char* kArrow = "  >>  ";
// Separates mail file and mail server in the data of a Notes list item. OnOK skips it as two
// characters, so a change of length must be made there too.
constexpr const char* kJoin = "^^";

std::string Abbreviate(const std::string& lmbcs) {
  char out[257] = {0};
  tqnotes::WORD len = 0;
  // When the name cannot be abbreviated the full name is used, so the caller still has something
  // to show.
  if (tqnotes::DNAbbreviate(0, nullptr, lmbcs.c_str(), out, 256, &len) != 0) return tqnotes::LmbcsToUtf8(lmbcs);
  return tqnotes::LmbcsToUtf8(std::string_view(out, len));
}

// A text value, or the first entry of a text list, from a summary.
bool SummaryText(const void* summary, const char* name, std::string* out) {
  const tqnotes::BYTE* v = nullptr;
  tqnotes::WORD len = 0, type = 0;
  if (!tqnotes::NSFLocateSummaryValuePtr(summary, name, &v, &len, &type)) return false;
  if (type == tqnotes::TYPE_TEXT) {
    out->assign(reinterpret_cast<const char*>(v), len);
    return true;
  }
  // A text list holds a count word, one length word per entry, then the texts without separators.
  if (type == tqnotes::TYPE_TEXT_LIST && len >= 4) {
    tqnotes::WORD n = tqnotes::WORD(v[0] | v[1] << 8);
    if (n == 0 || len < 2 + 2 * n) return false;
    tqnotes::WORD first = tqnotes::WORD(v[2] | v[3] << 8);
    // With 2 entries and a first length of 5 the text starts at offset 6, so the value must be at
    // least 11 bytes long.
    if (2u + 2u * n + first > len) return false;
    out->assign(reinterpret_cast<const char*>(v + 2 + 2 * n), first);
    return true;
  }
  return false;
}

// List boxes sort without regard to case, as the user reads them.
class SortedItem : public QListWidgetItem {
 public:
  using QListWidgetItem::QListWidgetItem;
  // Names that differ only in case are ordered by an exact comparison, which keeps the order
  // definite: two items compare as equal only if their texts are identical.
  bool operator<(const QListWidgetItem& other) const override {
    int c = text().compare(other.text(), Qt::CaseInsensitive);
    return c != 0 ? c < 0 : text() < other.text();
  }
};

QListWidgetItem* FindExact(QListWidget* list, const QString& text) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == text) return list->item(i);
  return nullptr;
}
QListWidgetItem* FindIgnoringCase(QListWidget* list, const QString& text) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text().compare(text, Qt::CaseInsensitive) == 0) return list->item(i);
  return nullptr;
}
}  // namespace

// ---- the wizard page

CMailConvertBulkMain::CMailConvertBulkMain(CMailConvertBulkWizard* wizard)
    : tqui::PropertyPage(IDD_MAILCONVERT_BULK, "Mailbox Conversion Wizard"), wizard_(wizard) {}

void CMailConvertBulkMain::CreateControls() {
  auto* column = WizardColumn(this, {});
  auto* serverLabel = new QLabel("&Notes Server:", this);
  server_ = new QComboBox(this);
  server_->setEditable(true);
  tqui::SetControlId(server_, IDC_SERVER);
  serverLabel->setBuddy(server_);
  column->addWidget(serverLabel);
  column->addWidget(server_);
  // The buddy link lets the letter marked in the label move the focus to its edit field.
  auto field = [&](const char* label, int id) {
    auto* l = new QLabel(label, this);
    auto* e = new QLineEdit(this);
    tqui::SetControlId(e, id);
    l->setBuddy(e);
    column->addWidget(l);
    column->addWidget(e);
    return e;
  };
  profile_ = field("&Inbox Profile (leave blank to use Default Profile):", IDC_PROFILE);
  password_ = field("&Profile Password:", IDC_PASSWORD);
  password_->setEchoMode(QLineEdit::Password);
  exServer_ = field("Microsoft &Exchange Server (Canonical Name):", IDC_EXSERVER);
  auto* mapping = new QPushButton("&Mailbox Mapping...", this);
  // The mapping dialog uses the same id for its Add button.
  tqui::SetControlId(mapping, IDC_BROWSE);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(mapping);
  column->addSpacing(8);
  column->addLayout(row);
  column->addStretch(1);
  connect(mapping, &QPushButton::clicked, this, [this] { OpenMapping(); });
}

bool CMailConvertBulkMain::OnInitDialog() {
  ListNotesServers(server_);
  server_->setCurrentIndex(0);
  // Proposes the home Exchange server; the user can overwrite it.
  exServer_->setText(QString::fromStdString(HomeExchangeServer()));
  ShowFromStart(exServer_);
  return true;
}

bool CMailConvertBulkMain::OnSetActive() {
  // The wizard has a single page, so there is no Back or Next to offer.
  Sheet()->SetWizardButtons(tqui::PSWIZB_FINISH);
  return true;
}

// Copies the fields into the wizard, where RunEnterpriseConversion reads them after the dialog has
// closed. The mapping is not copied here because the mapping dialog writes straight into the
// wizard.
bool CMailConvertBulkMain::OnWizardFinish() {
  wizard_->notesServer = server_->currentText().toStdString();
  wizard_->exchangeServer = exServer_->text().toStdString();
  wizard_->profile = profile_->text().toStdString();
  wizard_->password = password_->text().toStdString();
  return true;
}

void CMailConvertBulkMain::OpenMapping() {
  // The dialog gets the server names as they stand at this moment, so the Notes server must be
  // entered before the mapping is opened.
  CBulkMappingDlg dialog(server_->currentText().toStdString(), exServer_->text().toStdString(), &wizard_->mapping,
                         this);
  dialog.DoModal();
}

CMailConvertBulkWizard::CMailConvertBulkWizard(QWidget* parent) : tqui::PropertySheet("Mailbox Conversion Wizard", parent) {
  SetWizardMode();
  setMinimumWidth(kWizardWidth);
  AddPage(new CMailConvertBulkMain(this));
}

// ---- the mapping dialog

CBulkMappingDlg::CBulkMappingDlg(const std::string& notesServer, const std::string& exchangeServer,
                                 BulkMapping* mapping, QWidget* parent)
    : tqui::Dialog(IDD_BULK_MAPPING, parent), notesServer_(notesServer), exchangeServer_(exchangeServer), mapping_(mapping) {
  setWindowTitle("Exterprise Mailbox Conversion - Mailbox Mapping");
  auto* grid = new QGridLayout(this);
  // Puts the label in the given grid row and the list in the row below it. Sorting is on before
  // any item is added, so each new one goes to its place through SortedItem.
  auto list = [&](const char* label, int id, int row, int col) {
    auto* l = new QLabel(label, this);
    auto* w = new QListWidget(this);
    w->setSortingEnabled(true);
    tqui::SetControlId(w, id);
    l->setBuddy(w);
    grid->addWidget(l, row, col);
    grid->addWidget(w, row + 1, col);
    return w;
  };
  notes_ = list("&Notes Mailboxes:", IDC_NOTES_LIST, 0, 0);
  exchange_ = list("&Exchange Mailboxes:", IDC_MAILBOX, 0, 2);
  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  middle->addWidget(AddButton(IDC_BROWSE, "&Add"));
  middle->addWidget(AddButton(IDC_GUESS, "&Guess"));
  middle->addStretch(1);
  grid->addLayout(middle, 1, 1);
  auto* mappedLabel = new QLabel("&Mapped Mailboxes for Conversion:", this);
  mapped_ = new QListWidget(this);
  mapped_->setSortingEnabled(true);
  tqui::SetControlId(mapped_, IDC_MAPPED_LIST);
  mappedLabel->setBuddy(mapped_);
  grid->addWidget(mappedLabel, 2, 0, 1, 3);
  grid->addWidget(mapped_, 3, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(AddButton(IDC_REMOVE, "&Remove"));
  buttons->addWidget(AddButton(IDC_CLEARALL, "&Clear All"));
  buttons->addStretch(1);
  buttons->addWidget(AddButton(tqui::IDOK, "OK", true));
  buttons->addWidget(AddButton(tqui::IDCANCEL, "Cancel"));
  grid->addLayout(buttons, 4, 0, 1, 3);
  resize(560, 420);
}

bool CBulkMappingDlg::OnInitDialog() {
  FillNotesMailboxes();
  FillExchangeMailboxes();
  // A first selection in both lists lets Add work at once.
  if (notes_->count()) notes_->setCurrentRow(0);
  if (exchange_->count()) exchange_->setCurrentRow(0);
  // Each opening starts from an empty mapping, and only OnOK fills it again; after Cancel it stays
  // empty.
  mapping_->Clear();
  return true;
}

void CBulkMappingDlg::ShowNotesError(unsigned short status) {
  char text[257] = {0};
  tqnotes::OSLoadString(0, status, text, 256);
  tqui::ShowMessage(tqnotes::LmbcsToUtf8(text), tqui::MB_OK, this);
}

// Lists the people in the first address book of the server who have a mail file. Every step runs
// only while the status is still zero, so the first error skips the rest and the handles are
// closed in one place at the end.
void CBulkMappingDlg::FillNotesMailboxes() {
  using namespace tqnotes;
  // The Notes API takes an empty server name for the local machine.
  std::string server = strcasecmp(notesServer_.c_str(), "Local") == 0 ? "" : Utf8ToLmbcs(notesServer_);
  char books[1024] = {0};
  tqnotes::WORD count = 0;
  // Without an address book the list simply stays empty; no message is shown.
  if (NAMEGetAddressBooks(server.c_str(), 0, &count, books, sizeof books) != NOERROR || count == 0) return;
  char port[256] = {0}, srv[256] = {0}, file[1024] = {0}, path[1024] = {0};
  // Only the file part of the book's path is kept; the path is then built again with the server
  // the user entered.
  STATUS s = OSPathNetParse(books, port, srv, file);
  if (!s) s = OSPathNetConstruct(nullptr, server.c_str(), file, path);
  DBHANDLE db = 0;
  if (!s) s = NSFDbOpen(path, &db);
  NOTEID view = 0;
  if (!s) s = NIFFindView(db, "$Users", &view);
  HCOLLECTION coll = 0;
  if (!s) s = NIFOpenCollection(db, db, view, 0, 0, &coll, nullptr, nullptr, nullptr, nullptr);
  COLLECTIONPOSITION pos{};
  tqnotes::WORD signal = 0x20;
  // Entries come in blocks. The position moves on with each read, and the loop repeats while the
  // call sets the signal bit tested here.
  while (!s && (signal & 0x20)) {
    DHANDLE buffer = 0;
    tqnotes::WORD length = 0;
    DWORD returned = 0;
    // Cleared before each read, so the loop goes on only if this call asks for it.
    signal = 0;
    s = NIFReadEntries(coll, &pos, 1, 1, 1, 0xFFFF, READ_MASK_NOTEID | 0x8000, &buffer, &length, nullptr, &returned,
                       &signal);
    if (s || !buffer) break;
    const tqnotes::BYTE* p = static_cast<const tqnotes::BYTE*>(OSLockObject(buffer));
    size_t at = 0;
    // Each entry is a 4-byte note id followed by a summary that begins with its own length. The
    // test for 6 more bytes makes sure that both can be read.
    for (DWORD i = 0; p && i < returned && at + 6 <= length; ++i) {
      NOTEID id;
      std::memcpy(&id, p + at, 4);
      tqnotes::WORD summaryLength = tqnotes::WORD(p[at + 4] | p[at + 5] << 8);
      // An entry that would run past the block ends the reading of this block.
      if (at + 4 + summaryLength > length) break;
      const void* summary = p + at + 4;
      // Moved on before the filters below, so that their continue lands on the next entry. The
      // summary length includes its own word: 50 at offset 0 puts the next entry at 54.
      at += 4 + summaryLength;
      std::string mailFile, fullName, mailServer;
      if (id & 0x80000000u) continue;  // a category
      if (!SummaryText(summary, "MailFile", &mailFile) || mailFile.empty() ||
          !SummaryText(summary, "FullName", &fullName))
        continue;
      std::string common = Abbreviate(fullName);
      // Keeps the part before the first slash: "Ann Lee/Sales/Org" becomes "Ann Lee". A name
      // without a slash stays whole.
      common = common.substr(0, common.find('/'));
      QString name = QString::fromStdString(common);
      // The first person with a name wins, later ones that differ at most in case are left out.
      // OnOK relies on this, as it finds the item again by its text.
      if (FindIgnoringCase(notes_, name)) continue;
      SummaryText(summary, "MailServer", &mailServer);
      auto* item = new SortedItem(name);
      // The data reads like "mail/alee.nsf^^Mail1/Org"; without a mail server nothing follows the
      // separator.
      item->setData(Qt::UserRole, QString::fromStdString(LmbcsToUtf8(mailFile) + kJoin +
                                                         (mailServer.empty() ? "" : Abbreviate(mailServer))));
      notes_->addItem(item);
    }
    if (p) OSUnlockObject(buffer);
    OSMemFree(buffer);
  }
  if (coll) NIFCloseCollection(coll);
  if (db) NSFDbClose(db);
  // Reported last, after everything is closed. Names read before the error stay in the list.
  if (s) ShowNotesError(s);
}

// Fills the Exchange list from the global address list, or from the personal address book if there
// is no global one. Any failure on the way leaves the list empty without a message.
void CBulkMappingDlg::FillExchangeMailboxes() {
  IMAPISession* session = App().Session();
  if (!session) return;
  Ref<IAddrBook> book;
  if (FAILED(session->OpenAddressBook(0, nullptr, AB_NO_DIALOG, book.put()))) return;
  ULONG cb = 0;
  ENTRYID* eid = nullptr;
  bool personal = false;
  if (FAILED(FindGlobalAddressList(book.get(), &cb, &eid))) {
    personal = true;
    if (FAILED(book->GetPAB(&cb, &eid))) return;
  }
  ULONG type = 0;
  IUnknown* u = nullptr;
  // With deferred errors a problem may only appear in a later call, so the results of the
  // following calls have to be checked as well.
  HRESULT hr = book->OpenEntry(cb, eid, nullptr, MAPI_DEFERRED_ERRORS, &type, &u);
  // Freed before the result is tested, so that both outcomes release the entry id.
  MAPIFreeBuffer(eid);
  if (FAILED(hr)) return;
  Ref<IABContainer> container(static_cast<IABContainer*>(u));
  if (type != MAPI_ABCONT) return;
  Ref<IMAPITable> table;
  if (FAILED(container->GetContentsTable(MAPI_DEFERRED_ERRORS, table.put()))) return;
  // The order of the columns fixes the indexes used below: v[0] is the name, v[1] the address. For
  // the personal address book the name stands in for the address.
  SizedSPropTagArray<2> cols = {2, {PR_DISPLAY_NAME, personal ? PR_DISPLAY_NAME : PR_EMAIL_ADDRESS}};
  SRowSet* rows = nullptr;
  if (FAILED(HrQueryAllRows(table.get(), cols.get(), nullptr, nullptr, 0, &rows))) return;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue* v = rows->aRow[i].lpProps;
    // A property that a row lacks comes back with an error type instead of a string. Rows without
    // a name are skipped; rows without an address are kept with an empty one.
    if (PROP_TYPE(v[0].ulPropTag) != PT_STRING8) continue;
    auto* item = new SortedItem(QString::fromUtf8(v[0].Value.lpszA));
    item->setData(Qt::UserRole, PROP_TYPE(v[1].ulPropTag) == PT_STRING8 ? QString::fromUtf8(v[1].Value.lpszA) : QString());
    exchange_->addItem(item);
  }
  FreeProws(rows);
}

void CBulkMappingDlg::AddMapping(const std::string& notesName, const std::string& exchangeName) {
  QString line = QString::fromStdString(notesName + kArrow + exchangeName);
  // The same pair is listed once, but a Notes mailbox may appear in several lines with different
  // Exchange mailboxes.
  if (!FindExact(mapped_, line)) mapped_->addItem(new SortedItem(line));
}

bool CBulkMappingDlg::OnCommand(int id) {
  switch (id) {
    case IDC_BROWSE:  // Add
      if (notes_->currentItem() && exchange_->currentItem())
        AddMapping(notes_->currentItem()->text().toStdString(), exchange_->currentItem()->text().toStdString());
      return true;
    // Pairs every two names that are equal apart from case and adds them to the lines already
    // there. Pressing it again changes nothing.
    case IDC_GUESS:
      for (int i = 0; i < notes_->count(); ++i)
        for (int j = 0; j < exchange_->count(); ++j)
          if (notes_->item(i)->text().compare(exchange_->item(j)->text(), Qt::CaseInsensitive) == 0)
            AddMapping(notes_->item(i)->text().toStdString(), exchange_->item(j)->text().toStdString());
      return true;
    case IDC_REMOVE:
      // takeItem hands the item over to the caller, so it must be deleted here. With no line
      // selected it returns null, and deleting null does nothing.
      delete mapped_->takeItem(mapped_->currentRow());
      return true;
    case IDC_CLEARALL:
      mapped_->clear();
      return true;
    default:
      return tqui::Dialog::OnCommand(id);
  }
}

void CBulkMappingDlg::OnOK() {
  if (mapped_->count() == 0) {
    tqui::ShowMessage("You did not mapped any Notes and Exchange Mailboxes", tqui::MB_OK, this);
    // The dialog stays open, so OK cannot hand over an empty list.
    return;
  }
  // The four lists of the mapping are filled side by side, one entry each per line, so that one
  // index names the same pair in all of them.
  mapping_->Clear();
  for (int i = 0; i < mapped_->count(); ++i) {
    QString line = mapped_->item(i)->text();
    // For "Ann Lee  >>  Ann Lee" the cut is at 7; the arrow takes 6 characters, so the Exchange
    // name starts at 13.
    int cut = line.indexOf(kArrow);
    if (cut < 0) continue;
    QListWidgetItem* n = FindExact(notes_, line.left(cut));
    QListWidgetItem* e = FindExact(exchange_, line.mid(cut + int(std::strlen(kArrow))));
    if (!n || !e) continue;  // a name that itself holds the arrow
    QString data = n->data(Qt::UserRole).toString();
    // In "mail/alee.nsf^^Mail1/Org" the separator is at 13 and the server starts at 15. If there
    // is none, left() with a negative length returns the whole text.
    int join = data.indexOf(kJoin);
    mapping_->mailFiles.push_back(data.left(join).toStdString());
    mapping_->mailServers.push_back(join < 0 ? std::string() : data.mid(join + 2).toStdString());
    mapping_->exchangeNames.push_back(e->text().toStdString());
    mapping_->exchangeAddresses.push_back(e->data(Qt::UserRole).toString().toStdString());
  }
  EndDialog(tqui::IDOK);
}

// ---- the progress dialog and the command

CBulkProgressDlg::CBulkProgressDlg(QWidget* parent) : tqui::Dialog(IDD_BULK_PROGRESS, parent) {
  auto* layout = new QVBoxLayout(this);
  // The texts given here are placeholders; RunEnterpriseConversion replaces both before the first
  // mailbox is converted.
  overallText = new QLabel("Converting Mailbox 1 of 200", this);
  tqui::SetControlId(overallText, IDC_OVERALL_TEXT);
  overall = new QProgressBar(this);
  tqui::SetControlId(overall, IDC_OVERALL_PROGRESS);
  mailboxText = new QLabel("Progress of Mailbox - Jane Doe", this);
  tqui::SetControlId(mailboxText, IDC_MAILBOX_TEXT);
  mailbox = new QProgressBar(this);
  tqui::SetControlId(mailbox, IDC_MAILBOX_PROGRESS);
  for (QWidget* w : {static_cast<QWidget*>(overallText), static_cast<QWidget*>(overall),
                     static_cast<QWidget*>(mailboxText), static_cast<QWidget*>(mailbox)})
    layout->addWidget(w);
  setMinimumWidth(400);
}

void RunEnterpriseConversion(QWidget* frame) {
  CMailConvertBulkWizard wizard;
  // Goes on only after Finish and with at least one pair.
  if (wizard.DoModal() != tqui::ID_WIZFINISH || wizard.mapping.Size() == 0) return;
  const BulkMapping& m = wizard.mapping;
  CBulkProgressDlg progress(frame);
  // Shown without waiting for an answer, so that the loop below can run while it is visible.
  progress.Create();
  progress.setWindowTitle("Mailbox Conversion");
  if (frame) progress.move(frame->geometry().center() - progress.rect().center());
  int n = static_cast<int>(m.Size());
  {
    // Lives in the inner block, so it is gone before the closing message appears.
    tqui::WaitCursor wait;
    progress.overall->setRange(0, n);
    progress.overall->setValue(0);
    for (int i = 0; i < n; ++i) {
      progress.overallText->setText(QString("Converting Mailbox %1 of %2").arg(i + 1).arg(n));
      progress.mailboxText->setText(QString::fromStdString("Processing Mailbox - " + m.exchangeNames[i]));
      progress.mailbox->setValue(0);
      // The loop does not return to the event loop between mailboxes, so the new texts must be
      // painted explicitly.
      tqui::PaintPendingWindows();
      // Profile, password and Exchange server are the same for all mailboxes; server, file and
      // address come from entry i.
      ConvertOneMailbox(m.mailServers[i], m.mailFiles[i], wizard.profile, wizard.password, wizard.exchangeServer,
                        m.exchangeAddresses[i], progress.mailbox, progress.mailboxText);
      // Counts finished mailboxes, so the bar is full after the last one.
      progress.overall->setValue(i + 1);
      tqui::PaintPendingWindows();
    }
  }
  // Shown before the progress dialog closes, so the full bars are still on screen behind the
  // message.
  tqui::ShowMessage("Mailbox Conversion Process Completed", tqui::MB_OK, frame);
  progress.close();
}

}  // namespace migtools
