// Forms and views as tables: the column list (the Notes ODBC driver's
// catalogue plus the implicit columns), the form kind, the index collection
// and the table's error texts.
#include "drivers/notes/nsftable.h"

#include <strings.h>

#include "drivers/notes/nsfcolumns.h"
#include "drivers/notes/nsfdatabase.h"
#include "drivers/notes/nsferror.h"
#include "drivers/notes/nsfindex.h"
#include "drivers/notes/nsfoptions.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqsession.h"
#include "platform/notes/notesapi.h"

using namespace tqnotes;

// Keeps the columns of a form or view and the views that index it. BuildFieldCollection reads the
// catalogue once and then appends the implicit columns, for which it needs the form kind;
// FindTableType reads that from the design note while it is still kFormUnread. Columns enter
// through AddOwnedField, which keeps the collection and the name order in step. A failed catalogue
// read is remembered in m_catalogFailure, so a later message about a missing field can give the
// real reason.
CTQFieldNotes& CTQFieldNotes::operator=(const CTQFieldNotes& other) {
  if (this == &other) return *this;
  CTQField::operator=(other);
  m_fieldFlags = other.m_fieldFlags;
  m_itemFlags = other.m_itemFlags;
  for (int i = 0; i < 3; ++i) m_formulas[i] = other.m_formulas[i];
  return *this;
}

namespace {
// Any kind other than the first two shares slot 2, so the index stays inside the three formulas
// whatever value comes in.
int FormulaSlot(NotesFormulaType kind) { return kind == kFormulaKind1 ? 0 : kind == kFormulaKind2 ? 1 : 2; }
}  // namespace

void CTQFieldNotes::SetFormula(NotesFormulaType kind, const std::string& text) { m_formulas[FormulaSlot(kind)] = text; }
const std::string& CTQFieldNotes::GetFormula(NotesFormulaType kind) const { return m_formulas[FormulaSlot(kind)]; }

std::uint32_t CTQFieldNotes::GetLNItemType() const {
  switch (GetKind()) {
    case kKindNumber: return LNITEMTYPE_NUMBERS;
    case kKindTime: return LNITEMTYPE_DATETIMES;
    case kKindRichText: return LNITEMTYPE_RICHTEXT;
    // Authors, readers, names and keywords have no case of their own and are handled as text.
    default: return LNITEMTYPE_TEXT;
  }
}

CTQTableNotes::CTQTableNotes(CTQDatabase* database, const char* name, const char* includeName, TQTableType type,
                             std::uint32_t noteId)
    : CTQTable(database, name, includeName), m_tableName(name ? name : ""), m_noteId(noteId) {
  SetTableType(type);
}

namespace {
// The members are gathered first and deleted last: the walk needs the collection intact, and once
// it is cleared nothing in it points to a deleted object.
void DeleteMembers(CTQCollection& c) {
  std::vector<CTQObject*> members;
  POSITION pos = c.GetStartObjectPosition();
  CTQObject* obj = nullptr;
  while (pos && c.GetNextObject(pos, obj) == TQ_SUCCESS) members.push_back(obj);
  c.ClearCollection();
  for (CTQObject* o : members) delete o;
}
}  // namespace

CTQTableNotes::~CTQTableNotes() {
  // The table owns the fields and indices that were added successfully. When an add fails, the
  // object still belongs to the code that made it, which has to delete it.
  DeleteMembers(Fields());
  DeleteMembers(m_indices);
}

CTQDatabaseNotes* CTQTableNotes::GetNotesDatabase() const { return dynamic_cast<CTQDatabaseNotes*>(GetDatabase()); }

unsigned long CTQTableNotes::GetNotesFieldLength() { return nsfdil::ReadNotesFieldLength(); }

bool CTQTableNotes::IsImplicitName(const std::string& n) {
  const char* s = n.c_str();
  return strcasecmp(s, "UNID") == 0 || strcasecmp(s, "$REF") == 0 || strcasecmp(s, "$Modified") == 0 ||
         strcasecmp(s, "$CREATION_DATE") == 0;
}

bool CTQTableNotes::bIsImplicitField(const tagTQFieldInfo& info) { return IsImplicitName(info.name); }

CTQFieldNotes* CTQTableNotes::FindNotesField(const std::string& name) {
  CTQField* f = nullptr;
  if (GetField(name.c_str(), f) != TQ_SUCCESS) return nullptr;
  return dynamic_cast<CTQFieldNotes*>(f);
}

std::string CTQTableNotes::FieldMissingDetail(const std::string& detail) const {
  return m_catalogFailure.empty() ? detail : detail + " - " + m_catalogFailure;
}

TQLong CTQTableNotes::DropTable() { return TQ_NOT_SUPPORTED; }
TQLong CTQTableNotes::AlterTable(CTQField&) { return TQ_NOT_SUPPORTED; }

TQLong CTQTableNotes::AddFieldToCollection(CTQField& field) {
  tagTQFieldInfo info;
  field.GetFieldInfo(info);
  info.tempFile.clear();  // the caller's spool file stays the caller's
  // The copy must not point at the caller's bound buffers, which may be gone while the table still
  // lives.
  info.value = nullptr;
  info.indicator = nullptr;
  auto* copy = new CTQFieldNotes(this, info);
  if (auto* notes = dynamic_cast<CTQFieldNotes*>(&field)) {
    copy->SetItemFlags(notes->GetItemFlags());
    copy->SetFieldFlags(notes->GetFieldFlags());
  }
  TQLong rc = AddOwnedField(copy);
  if (rc != TQ_SUCCESS) delete copy;
  // A name that is already present counts as success: the new copy has been deleted and the
  // earlier field stays as it was.
  return rc == TQ_ALREADY_PRESENT ? TQ_SUCCESS : rc;
}

TQLong CTQTableNotes::AddOwnedField(CTQFieldNotes* field) {
  std::string name = field->GetName();
  TQLong rc = Fields().AddObject(name.c_str(), field);
  // Only an accepted field is listed, so a refused duplicate leaves no second entry in the order.
  if (rc == TQ_SUCCESS) m_fieldOrder.push_back(name);
  return rc;
}

TQLong CTQTableNotes::AddIndexToCollection(CTQIndexNotes* index) {
  return m_indices.AddObject(index->GetIndexViewName().c_str(), index);
}

TQLong CTQTableNotes::GetIndexCollectionSize(int& n) { return m_indices.GetCollectionSize(n); }

TQLong CTQTableNotes::GetStartIndexPosition(POSITION& pos) {
  pos = m_indices.GetStartObjectPosition();
  return pos ? TQ_SUCCESS : TQ_END_OF_COLLECTION;
}

TQLong CTQTableNotes::GetNextIndex(POSITION& pos, CTQIndexNotes*& index) {
  index = nullptr;
  if (m_indices.GetCount() == 0) return TQ_END_OF_COLLECTION;
  CTQObject* obj = nullptr;
  TQLong rc = m_indices.GetNextObject(pos, obj);
  // A member of another class gives a null index together with TQ_SUCCESS, so callers test the
  // pointer as well as the result.
  if (rc == TQ_SUCCESS) index = dynamic_cast<CTQIndexNotes*>(obj);
  return rc;
}

namespace {
void AddImplicit(CTQTableNotes* table, const char* name, short sqlType, long length, long kind) {
  tagTQFieldInfo info;
  info.name = name;
  info.sqlType = sqlType;
  info.length = info.precision = length;
  info.scale = 0;
  info.nativeType = kind;
  info.nativeTypeName = nsfdil::KindName(kind);
  auto* f = new CTQFieldNotes(table, info);
  // A refused column is freed here; if the catalogue already gave one of that name, that one
  // stays.
  if (table->AddOwnedField(f) != TQ_SUCCESS) delete f;
}
}  // namespace

void CTQTableNotes::AddNotesInternalField() {
  AddImplicit(this, "$Modified", 11, 19, kKindTime);
  AddImplicit(this, "UNID", 12, 34, kKindText);
  // $REF refers to a parent document, which only the two response kinds have. m_notesType must
  // therefore be settled before this runs.
  if (m_notesType == kResponseForm || m_notesType == kResponseToResponseForm)
    AddImplicit(this, "$REF", 12, 34, kKindText);
  AddImplicit(this, "$CREATION_DATE", 11, 19, kKindTime);
}

TQLong CTQTableNotes::BuildFieldCollection() {
  // One field is enough to count as built: columns put in earlier through AddFieldToCollection
  // keep the catalogue from being read.
  if (Fields().GetCount() > 0) return TQ_SUCCESS;
  return AddColumnsFromCatalog();
}

TQLong CTQTableNotes::AddColumnsFromCatalog() {
  const unsigned long fieldLength = GetNotesFieldLength();
  CTQDatabaseNotes* db = GetNotesDatabase();
  std::vector<nsfdil::CatalogColumn> columns;
  nsfdil::CatalogError error;
  bool ok = nsfdil::ReadCatalogColumns(db ? db->GetServerName() : "", db ? db->GetDatabaseName() : "", m_tableName,
                                       columns, error);
  const bool form = GetTableType() == TQ_TABLE_TABLE;
  // Columns delivered before a failure are added too; the failure is reported only after the loop.
  for (const auto& c : columns) {
    tagTQFieldInfo info;
    info.name = c.name;
    info.sqlType = c.dataType;
    info.length = info.precision = c.precision;
    info.scale = c.scale;
    info.nativeType = c.kind;
    info.multiValue = c.multiValue ? 1 : 0;
    // The columns of a view are read-only; those of a form can be written.
    info.writable = info.update = form ? 1 : 0;
    // Type -1 becomes type -4 with a fixed size of 4096, whatever precision the catalogue gave.
    if (info.sqlType == -1) {
      info.sqlType = -4;
      info.length = info.precision = 4096;
    }
    info.nativeTypeName = nsfdil::KindName(c.kind);
    // Only the precision takes the configured field length; the length stays as set above. This
    // has to follow the -1 case, which would otherwise overwrite it with 4096.
    if (c.kind == kKindText) info.precision = TQLong(fieldLength);
    std::uint16_t itemFlags = 0;
    if (c.kind == kKindAuthors) itemFlags = ITEM_READWRITERS;
    if (c.kind == kKindReaders) itemFlags = ITEM_READERS;
    if (c.kind == kKindNames) itemFlags = ITEM_NAMES;
    // Views can show only summary items, so all kinds but rich text get the flag. It is added to
    // the flag set above: a names column ends with ITEM_NAMES and ITEM_SUMMARY.
    if (c.kind != kKindRichText) itemFlags |= ITEM_SUMMARY;
    auto* f = new CTQFieldNotes(this, info);
    f->SetItemFlags(itemFlags);
    if (AddOwnedField(f) != TQ_SUCCESS) delete f;
  }
  // A successful read clears the reason left by an earlier failure.
  m_catalogFailure = ok ? "" : error.text;
  if (!ok) {
    SetNativeErrorText(error.text);
    if (CTQSession* s = FindSession()) {
      s->SetNativeErrorCode(error.nativeCode);
      s->SetDILErrorCode(TQ_DRIVER_MARKER);
    }
    return TQ_FAILURE;
  }
  // A form not made yet has no columns, not even the document's own: its
  // caller tells an existing table from a new one by them.
  if (form && m_noteId == 0 && columns.empty()) return TQ_SUCCESS;
  // The kind decides whether $REF is added, so it is read first. If that fails, the kind stays
  // kFormUnread and the table goes without $REF.
  if (m_notesType == kFormUnread) FindTableType();
  AddNotesInternalField();
  return TQ_SUCCESS;
}

// Reads the form kind from the flags word in the design note's $Info item. On failure the error is
// recorded on the table and m_notesType keeps its value.
TQLong CTQTableNotes::FindTableType() {
  CTQDatabaseNotes* db = GetNotesDatabase();
  NOTEHANDLE note = 0;
  // Without a database the invalid-handle status takes the same error path as a failed open.
  STATUS s = db ? NSFNoteOpen(db->GetDBHandle(), m_noteId, 0, &note) : STATUS(ERR_INVALID_HANDLE);
  if (s != NOERROR) {
    nsfdil::RecordCoreError(this, "Table", s, "");
    return TQ_FAILURE;
  }
  BLOCKID value{};
  WORD type = 0;
  DWORD length = 0;
  s = NSFItemInfo(note, "$Info", 5, nullptr, &type, &value, &length);
  if (s != NOERROR) {
    nsfdil::RecordCoreError(this, "Table", s, "");
    NSFNoteClose(note);
    return TQ_FAILURE;
  }
  // The document record follows the item's type word: signature, length,
  // paper colour word, form flags word.
  const auto* p = static_cast<const std::uint8_t*>(OSLockBlock(value));
  std::uint16_t flags = 0;
  // Two bytes of type word and six of record must be there before the flags at offsets 6 and 7 are
  // read; the length test comes first so that p[2] is not read from a shorter value.
  bool valid = p && length >= 2 + 6 && p[2] == 0x86;
  // The low byte comes first: bytes 08 00 give 0x0008, a response form. The flags are copied out
  // because the block is unlocked before they are used.
  if (valid) flags = std::uint16_t(p[2 + 4] | p[2 + 5] << 8);
  OSUnlockBlock(value);
  NSFNoteClose(note);
  // Tested only after the unlock and the close, so a malformed item releases the block and the
  // note as well.
  if (!valid) {
    nsfdil::RecordCoreError(this, "Table", ERR_INVALID_ITEM, "");
    return TQ_FAILURE;
  }
  // Bit 0x0004 wins when both are set: 0x000C gives kResponseToResponseForm.
  m_notesType = flags & 0x0004 ? kResponseToResponseForm : flags & 0x0008 ? kResponseForm : kDocumentForm;
  return TQ_SUCCESS;
}
