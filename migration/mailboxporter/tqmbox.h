// The conversion of one Notes mail file into a mailbox: the target is either
// another user's mailbox on a server (the server's and the mailbox's
// distinguished names) or a folder of a store the profile reaches (the
// store's display name and a folder path). The object reads the mail file,
// writes each message, drives the caller's progress bar and status text,
// counts what it converted, skipped (already converted by an earlier run)
// and failed, and leaves one error text.
//
// A rerun knows what earlier runs wrote: every written message carries the
// named property "TQ Mailbox Source Note" (the mail file's replica id and
// the note's UNID), saved in the same transaction as the message; before
// converting, the keys present in the target folders are read, and a note
// whose key is there is skipped. A run killed half way leaves each message
// either whole or absent, so the next run writes exactly the rest.
#pragma once
#include <cstdint>
#include <string>

namespace mboxporter {

// The caller's controls, as the conversion sees them.
class MBoxProgressBar {
 public:
  virtual ~MBoxProgressBar() = default;
  virtual void SetRange(int low, int high) = 0;
  virtual void SetPos(int pos) = 0;
  virtual void StepIt() = 0;
};
class MBoxStatusText {
 public:
  virtual ~MBoxStatusText() = default;
  virtual void SetText(const std::string& text) = 0;
};

struct MBoxCounts {
  std::uint32_t read = 0;       // notes read
  std::uint32_t converted = 0;  // messages written
  std::uint32_t skipped = 0;    // already converted by an earlier run
  std::uint32_t failed = 0;     // not written (unreadable note, body, or a write failure)
  std::uint32_t warned = 0;     // written, with a warning (a body that could not be decrypted)
};

class CTQMBox {
 public:
  CTQMBox(const std::string& notesServer, const std::string& mailFile, const std::string& profile,
          const std::string& password, const std::string& target, const std::string& mailbox,
          MBoxProgressBar* progress, MBoxStatusText* status);
  CTQMBox(const char* notesServer, const char* mailFile, const char* profile, const char* password,
          const char* target, const char* mailbox, MBoxProgressBar* progress, MBoxStatusText* status);
  CTQMBox(const CTQMBox&) = default;
  CTQMBox& operator=(const CTQMBox&) = default;
  ~CTQMBox();

  // The number of notes read, or -1 when there was none or the conversion
  // could not start.
  long ConvertNotes2Exchange();
  // The reverse direction is not provided: opens and closes, answers -1.
  long ConvertExchange2Notes();
  void DisplayStatus(std::uint32_t total, std::uint32_t done);
  void SetErrorText(const std::string& text);
  void GetLastError(std::string& out) const { out = m_error; }
  const MBoxCounts& Counts() const { return m_counts; }
  const std::string& NotesServer() const { return m_notesServer; }
  int ProgressStep() const { return m_step; }
  int ProgressRange() const { return m_range; }
  // The threads the conversion may use: 0 (the default) as many as the
  // process may run on, at most 4, unless TQ_MAILBOX_THREADS says otherwise;
  // 1 reads, converts and writes every message on the caller's thread.
  // Beyond one, the notes are read and their bodies prepared ahead on that
  // many threads while the caller's thread writes; the mailbox written is
  // the same.
  void SetThreads(unsigned threads) { m_threads = threads; }
  // "N converted, N already converted, N failed".
  std::string Summary() const;

 private:
  long Run(bool convert);

  std::string m_notesServer, m_mailFile, m_profile, m_password, m_target, m_mailbox;
  std::string m_error;
  MBoxProgressBar* m_progress;
  MBoxStatusText* m_status;
  int m_step = 1, m_range = 0;
  unsigned m_threads = 0;
  MBoxCounts m_counts;
};

}  // namespace mboxporter
