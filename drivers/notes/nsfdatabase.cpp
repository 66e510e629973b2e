// The Notes database: opening through both interfaces, the table list from
// the forms and views of the design, and the error texts of the database.
#include "drivers/notes/nsfdatabase.h"

#include <cstring>

#include "drivers/notes/nsferror.h"
#include "drivers/notes/nsfsession.h"
#include "drivers/notes/nsftable.h"
#include "drivers/notes/nsfthrow.h"
#include "foundation/ctqutils/tqresult.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/notesapi.h"

using namespace tqnotes;

namespace {
constexpr const char* kTag = "Database";
}

CTQDatabaseNotes::CTQDatabaseNotes(CTQSession* session, const char* server, const char* dataSource,
                                   const char* database)
    : CTQDatabase(session, server, dataSource, database) {}

CTQDatabaseNotes::~CTQDatabaseNotes() {
  // Tables go first: their fields and indices refer to nothing of ours, but
  // the handles must outlive every object that could still read them.
  DeleteTables();
  if (IsConnected()) Close();
}

void CTQDatabaseNotes::DeleteTables() { Tables().DeleteMembers(); }

CTQSessionNotes* CTQDatabaseNotes::GetNotesSession() const { return dynamic_cast<CTQSessionNotes*>(GetParent()); }

bool CTQDatabaseNotes::IsInitialized() const {
  CTQSessionNotes* s = GetNotesSession();
  return s && s->IsInitialized();
}

void CTQDatabaseNotes::SetError(std::uint32_t status, int stringId) {
  nsfdil::RecordNotesError(this, kTag, status, stringId, "");
}

void CTQDatabaseNotes::SetCError(std::uint16_t status, const std::string& extra) {
  nsfdil::RecordCoreError(this, kTag, status, extra);
}

// Opens the file twice: first through the class library into m_notesDb, then through the core into
// m_handle, which GetViewName needs to read design notes.
TQLong CTQDatabaseNotes::Open() {
  nsfdil::ThrowScope throwing;
  try {
    CTQSessionNotes* session = GetNotesSession();
    if (!session || !session->IsInitialized()) return TQ_FAILURE;
    LNNotesSession* notes = session->GetNotesSession();
    if (!notes) return TQ_FAILURE;
    LNDatabase fresh;
    notes->GetDatabase(GetDatabaseName(), &fresh, GetServerName());
    if (IsConnected()) return TQ_SUCCESS;
    m_notesDb = fresh;
    LNSTATUS s = nsfdil::Quiet([&] { return m_notesDb.Open(); });
    if (s != LNNOERROR) {
      SetError(s, nsfdil::kNoString);
      return TQ_FAILURE;
    }
    SetConnected(true);
    return OpenNotesDB(m_handle);
  } catch (LNSTATUS s) {
    SetError(s, nsfdil::kNoString);
    SetConnected(false);
    return TQ_FAILURE;
  }
}

TQLong CTQDatabaseNotes::OpenNotesDB(DBHANDLE& handle) {
  char path[256] = {0};
  std::string server = Utf8ToLmbcs(GetServerName());
  std::string file = Utf8ToLmbcs(GetDatabaseName());
  // The three extra bytes are for the !! between server and file and for the final zero, so the
  // two names may take 253 bytes together. The size is taken after conversion, as one character
  // may need several LMBCS bytes.
  if (server.size() + file.size() + 3 > sizeof path) {
    SetCError(ERR_BUFFER, "");
    return TQ_FAILURE;
  }
  STATUS s = OSPathNetConstruct(nullptr, server.c_str(), file.c_str(), path);
  if (s == NOERROR) s = NSFDbOpen(path, &handle);
  if (s != NOERROR) {
    // Close passes m_handle to CloseNotesDB, which skips 0, so a failed open must not leave
    // another value here.
    handle = 0;
    SetCError(s, "");
    return TQ_FAILURE;
  }
  return TQ_SUCCESS;
}

void CTQDatabaseNotes::CloseNotesDB(DBHANDLE handle) {
  if (handle) NSFDbClose(handle);
}

TQLong CTQDatabaseNotes::Close() {
  TQLong rc = TQ_SUCCESS;
  if (IsConnected()) {
    // A failure here does not end the method: the core handle is still closed and the connected
    // flag cleared, and the return value reports the error afterwards.
    LNSTATUS s = nsfdil::Quiet([&] { return m_notesDb.Close(); });
    CloseNotesDB(m_handle);
    m_handle = 0;
    if (s != LNNOERROR) {
      SetError(s, nsfdil::kNoString);
      rc = TQ_FAILURE;
    }
  }
  SetConnected(false);
  return rc;
}

TQLong CTQDatabaseNotes::CreateTQTableObject(const char* name, const char* includeName) {
  auto* table = new CTQTableNotes(this, name, includeName, TQ_TABLE_TABLE, 0);
  // The collection takes over the table only when the add succeeds; otherwise it is deleted here.
  TQLong rc = Tables().AddObject(name ? name : "", table);
  if (rc != TQ_SUCCESS) delete table;
  return rc;
}

TQLong CTQDatabaseNotes::BuildTableCollection() {
  int n = 0;
  Tables().GetCollectionSize(n);
  // A collection that already has a member is taken as built, and the design is not read again.
  if (n > 0) return TQ_SUCCESS;
  if (!IsConnected()) return TQ_NOT_CONNECTED;
  return ReadDesignInfo();
}

TQLong CTQDatabaseNotes::ReadDesignInfo() {
  // Forms are read before views, so when both use one name the form is kept and the view is
  // dropped as already present. A partly read form list does not keep the views from being read.
  TQLong rc = ReadFormNames();
  if (rc == TQ_FAILURE) return rc;
  return ReadViewNames();
}

TQLong CTQDatabaseNotes::ReadFormNames() {
  nsfdil::ThrowScope throwing;
  // Declared outside the try so the catch can tell how far the loop came: an exception at the
  // third form leaves 2 here and gives TQ_SUCCESS_WITH_INFO with the earlier tables kept, while
  // one at the first leaves 0 and gives TQ_FAILURE.
  LNINT reading = 0;
  try {
    LNFormArray forms;
    m_notesDb.GetForms(&forms);
    for (reading = 0; reading < forms.GetCount(); ++reading) {
      LNForm& form = forms[reading];
      form.Open();
      bool subform = false;
      if (form.HasItem("$Flags")) {
        LNItem flags;
        form.GetItem("$Flags", &flags);
        LNText text(flags);
        // A U in $Flags marks a subform, which gets no table.
        subform = text.GetCount() > 0 && text[0].find('U') != std::string::npos;
      }
      if (subform) {
        form.Close();
        continue;
      }
      LNItem titleItem;
      form.GetItem("$TITLE", &titleItem);
      LNText title(titleItem);
      std::string name = title.GetCount() > 0 ? title[title.GetCount() - 1] : "";
      NOTEID id = form.GetNoteID();
      form.Close();
      auto* table = new CTQTableNotes(this, name.c_str(), nullptr, TQ_TABLE_TABLE, id);
      table->SetNotesTableType(kFormUnread);
      TQLong rc = Tables().AddObject(name.c_str(), table);
      if (rc == TQ_ALREADY_PRESENT) {
        delete table;
      } else if (rc != TQ_SUCCESS) {
        delete table;
        return TQ_FAILURE;
      }
    }
    return TQ_SUCCESS;
  } catch (LNSTATUS s) {
    SetError(s, nsfdil::kFormDesign);
    return reading >= 1 ? TQ_SUCCESS_WITH_INFO : TQ_FAILURE;
  }
}

TQLong CTQDatabaseNotes::ReadViewNames() {
  nsfdil::ThrowScope throwing;
  LNINT reading = 0;
  try {
    LNViewFolderArray views;
    m_notesDb.GetViewFolders(&views);
    for (reading = 0; reading < views.GetCount(); ++reading) {
      NOTEID id = views[reading].GetNoteID();
      std::string name;
      // GetViewName has already recorded the error. This return gives TQ_FAILURE even after
      // earlier views were added, unlike the catch below.
      if (GetViewName(id, name) != TQ_SUCCESS) return TQ_FAILURE;
      auto* table = new CTQTableNotes(this, name.c_str(), nullptr, TQ_TABLE_VIEW, id);
      table->SetNotesTableType(kView);
      TQLong rc = Tables().AddObject(name.c_str(), table);
      if (rc == TQ_ALREADY_PRESENT) {
        delete table;
      } else if (rc != TQ_SUCCESS) {
        delete table;
        return rc;
      }
    }
    return TQ_SUCCESS;
  } catch (LNSTATUS s) {
    SetError(s, nsfdil::kViewDesign);
    return reading >= 1 ? TQ_SUCCESS_WITH_INFO : TQ_FAILURE;
  }
}

TQLong CTQDatabaseNotes::GetViewName(std::uint32_t noteId, std::string& name) {
  name.clear();
  NOTEHANDLE note = 0;
  STATUS s = NSFNoteOpen(m_handle, noteId, 0, &note);
  if (s != NOERROR) {
    SetCError(ERR(s), "");
    return TQ_FAILURE;
  }
  BLOCKID value{};
  WORD type = 0;
  DWORD length = 0;
  // The 6 is the length of the name $TITLE. The length returned counts the two-byte type word at
  // the front of the value.
  s = NSFItemInfo(note, "$TITLE", 6, nullptr, &type, &value, &length);
  if (s != NOERROR) {
    SetCError(ERR(s), "");
    NSFNoteClose(note);
    return TQ_FAILURE;
  }
  // The whole title is taken, however long: the value less its type word.
  const char* p = static_cast<const char*>(OSLockBlock(value));
  // Copied into a string while the block is locked, since the bytes belong to the note that is
  // closed next.
  std::string lmbcs = p && length >= 2 ? std::string(p + 2, length - 2) : std::string();
  OSUnlockBlock(value);
  NSFNoteClose(note);
  // A title stored as a list keeps its entries' bytes after a count and
  // lengths; the view titles this layer writes are single texts.
  if (type == TYPE_TEXT_LIST && lmbcs.size() >= 2) {
    // Count and lengths are 16-bit words, low byte first. For the entries Orders and ord the count
    // is 2, the lengths are 6 and 3, the header is 2 + 2 * 2 = 6 bytes, and the six bytes after it
    // give Orders. A view thus takes its first entry, while ReadFormNames takes the last.
    WORD count = WORD(std::uint8_t(lmbcs[0]) | std::uint8_t(lmbcs[1]) << 8);
    size_t header = 2 + size_t(count) * 2;
    if (count > 0 && lmbcs.size() >= header) {
      WORD first = WORD(std::uint8_t(lmbcs[2]) | std::uint8_t(lmbcs[3]) << 8);
      lmbcs = lmbcs.substr(header, first);
    }
  }
  name = LmbcsToUtf8(lmbcs);
  return TQ_SUCCESS;
}
