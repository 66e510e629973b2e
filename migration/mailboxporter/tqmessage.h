// The mailbox model of the conversion: a message with its originator,
// subject, dates, priority, importance, recipients, attachments and the RTF
// file of its body; the recipients and attachments it owns; and the
// abstract message store that readers of mail files derive from.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mboxporter {

// Result codes of the library.
inline constexpr std::uint32_t TQMB_SUCCESS = 0;
inline constexpr std::uint32_t TQMB_FAILURE = 0x4000;       // failure, or the end of the messages
inline constexpr std::uint32_t TQMB_NOT_PROVIDED = 0x4001;  // this kind of store does not do it

enum TQMessageType : int { TQMSG_UNSENT = 10, TQMSG_POSTED = 11, TQMSG_DELIVERED = 12 };
enum TQRecipientType : int { TQRECIP_TO = 0, TQRECIP_CC = 1, TQRECIP_BCC = 2, TQRECIP_ORIGINATOR = 3 };
enum TQMailAttachType : int { TQATTACH_FILE = 1 };

// 100 ns units since 1601-01-01 UTC; 0 when absent.
using FileTime = std::uint64_t;

class CTQRecipient {
 public:
  CTQRecipient(const std::string& name, TQRecipientType type) : m_name(name), m_emailName(name), m_type(type) {}
  void SetName(const std::string& name) { m_name = name; }
  void SetEmailName(const std::string& name) { m_emailName = name; }
  TQRecipientType GetType() const { return m_type; }
  const std::string& GetName() const { return m_name; }
  const std::string& GetEmailName() const { return m_emailName; }

 private:
  std::string m_name, m_emailName;
  TQRecipientType m_type;
};

// An attachment's name as the note stores it and the temporary file holding
// its bytes; the file goes with the object.
class CTQMailAttach {
 public:
  explicit CTQMailAttach(TQMailAttachType type = TQATTACH_FILE) : m_type(type) {}
  ~CTQMailAttach();
  CTQMailAttach(const CTQMailAttach&) = delete;
  CTQMailAttach& operator=(const CTQMailAttach&) = delete;
  void PutAttachPath(std::string path) { m_path = std::move(path); }
  void PutAttachName(std::string name) { m_name = std::move(name); }
  const std::string& GetAttachPath() const { return m_path; }
  const std::string& GetAttachName() const { return m_name; }
  TQMailAttachType GetType() const { return m_type; }

 private:
  TQMailAttachType m_type;
  std::string m_name, m_path;
};

class CTQMessage {
 public:
  CTQMessage() = default;
  virtual ~CTQMessage() = default;
  CTQMessage(const CTQMessage&) = delete;
  CTQMessage& operator=(const CTQMessage&) = delete;

  virtual int GetRecipients() { return 0; }
  virtual int SetRecipients() { return 0; }
  virtual void Print() {}

  TQMessageType GetMessageType() const { return m_type; }
  // The error text becomes "CTQMessage Error[text]".
  void SetErrorText(const std::string& text);
  void GetLastError(std::string& out) const { out = m_error; }
  const std::string& ErrorText() const { return m_error; }
  // A message whose reading failed is never written (the text says why).
  bool ReadFailed() const { return m_readFailed; }

  TQMessageType m_type = TQMSG_UNSENT;
  std::string m_originator;
  std::string m_subject;
  // The RTF of the body: in memory, or for a large body in the file at
  // m_bodyPath (then m_bodyRtf is empty). No body at all: m_hasBody false.
  bool m_hasBody = false;
  std::string m_bodyRtf;
  std::string m_bodyPath;
  // The whole RTF of the body (read from its file when it overflowed); false
  // when the file cannot be read.
  bool ReadBodyRtf(std::string* out) const;
  std::string m_priority = "N";
  std::string m_importance = "N";
  FileTime m_posted = 0, m_delivered = 0;
  // Names the note the message came from, unique across mail files: a
  // written message carries it so that a later run knows it is done.
  std::string m_sourceKey;
  std::vector<std::unique_ptr<CTQMailAttach>> m_attachments;
  std::vector<std::unique_ptr<CTQRecipient>> m_recipients;

 protected:
  bool m_readFailed = false;

 private:
  std::string m_error;
};

// Bodies up to this size stay in memory; larger ones go to a temporary file.
void SetBodyMemoryLimit(std::size_t bytes);  // 0: the default (8 MB)
std::size_t BodyMemoryLimit();

// A source of messages (a mail file); the counters are the conversion's.
class CTQStore {
 public:
  virtual ~CTQStore() = default;
  virtual std::uint32_t Logon() { return TQMB_FAILURE; }
  virtual std::uint32_t Logoff() { return TQMB_FAILURE; }
  virtual std::uint32_t Open(const std::string& server, const std::string& path) { return 1; }
  virtual std::uint32_t Close() { return 1; }
  virtual std::uint32_t GetNextMessage() { return TQMB_NOT_PROVIDED; }
  virtual std::uint32_t GetPrevMessage() { return TQMB_NOT_PROVIDED; }
  virtual CTQMessage* GetMessage() { return nullptr; }

  void IncrementSuccess() { ++m_success; }
  void IncrementFailed() { ++m_failed; }
  void IncrementWarning() { ++m_warned; }
  std::uint32_t GetTotalMessage() const { return m_total; }
  void GetProcessedCount(std::uint32_t& success, std::uint32_t& failed, std::uint32_t& warned) const {
    success = m_success, failed = m_failed, warned = m_warned;
  }
  void ResetProcessedCount() { m_success = m_failed = m_warned = 0; }

 protected:
  std::uint32_t m_total = 0;
  std::uint32_t m_success = 0, m_failed = 0, m_warned = 0;
};

}  // namespace mboxporter
