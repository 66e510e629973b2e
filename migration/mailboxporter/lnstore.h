// The Notes mail reader: a mail file as a message store. Open selects the
// memos, replies and form-less documents (ascending note ids); each step
// reads one note into a CTQLNMessage with its sender, subject, priority,
// importance, dates, To and Cc recipients, the RTF of its Body (through the
// rich-text converter) and its file attachments, extracted into temporary
// files that live as long as the message.
#pragma once
#include <string>

#include "migration/mailboxporter/tqmessage.h"
#include "platform/notes/notesdefs.h"

namespace mboxporter {

class CTQLNMessage : public CTQMessage {
 public:
  CTQLNMessage(tqnotes::DBHANDLE db, tqnotes::NOTEID id, const std::string& replicaKey = "");
  ~CTQLNMessage() override;

  // Reads the note: 0, or TQMB_FAILURE when it is open already or could not
  // be read (the error text says why, and ReadFailed() is set).
  std::uint32_t Open();
  std::uint32_t ProcessMailUser(std::string& text, TQRecipientType type);
  std::uint16_t ProcessRecipients();
  // The RTF of the Body into the message (memory, or a file when large): 0,
  // or TQMB_FAILURE when the body cannot be decrypted or the converter failed.
  std::uint32_t ConvertBodyToRTF();
  tqnotes::NOTEID NoteId() const { return m_id; }
  // Closes the note once it is read: the message holds all it needs, and
  // the note is closed on the thread that read it.
  void CloseNote();

 private:
  bool ReadTime(std::uint16_t code, FileTime* out);

  tqnotes::DBHANDLE m_db;
  tqnotes::NOTEID m_id;
  tqnotes::NOTEHANDLE m_note = 0;
  std::string m_replicaKey;
};

class CTQLNStore : public CTQStore {
 public:
  CTQLNStore() = default;
  ~CTQLNStore() override;

  std::uint32_t Logon() override { return 0; }
  std::uint32_t Logoff() override { return 0; }
  // server "" for a local database; 0 or TQMB_FAILURE.
  std::uint32_t Open(const std::string& server, const std::string& path) override;
  std::uint32_t Close() override;
  std::uint32_t GetNextMessage() override;
  CTQMessage* GetMessage() override { return m_current.get(); }
  // The current message, handed over: it is no longer the store's, and the
  // next read starts a new one.
  std::unique_ptr<CTQLNMessage> TakeMessage() { return std::move(m_current); }
  // A spent message's body buffer, for a later read to fill again.
  void GiveBackBody(std::string&& buffer);
  std::uint16_t WhichMessage() const { return m_read; }
  std::uint32_t ProcessMessage();
  // The Notes status of the last failing call of Open.
  tqnotes::STATUS LastStatus() const { return m_status; }

 private:
  std::uint32_t ReadMessage();
  std::uint32_t NotesProcessMessage();

  tqnotes::DBHANDLE m_db = 0;
  tqnotes::FORMULAHANDLE m_formula = 0;
  tqnotes::DHANDLE m_ids = 0;
  tqnotes::NOTEID m_currentId = 0;
  std::unique_ptr<CTQLNMessage> m_current;
  std::string m_spareBody;  // the last message's body buffer, for the next one
  std::uint16_t m_read = 0;
  bool m_scanning = false;  // the scan of the note ids has begun
  std::string m_replicaKey;
  tqnotes::STATUS m_status = 0;
};

}  // namespace mboxporter
