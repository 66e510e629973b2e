// CSendMail: sends one mail message at a time through the messaging library
// and shows its address book. Actions and the kernel's status mails use it,
// and the design program picks and checks recipients with it.
//
// The messaging functions are taken by name from the library's table when an
// object is created; a function the library lacks is reported when it is
// needed, with the texts below kept as the last error text.
#pragma once
#include <string>
#include <vector>

#include "foundation/ctqutils/tqobject.h"
#include "platform/mapi/mapi.h"

// Number of recipient edit fields the address dialog shows.
enum eDialogType : int {
  TQ_ADDRESS_TO = 1,
  TQ_ADDRESS_TO_CC = 2,
  TQ_ADDRESS_TO_CC_BCC = 3,
};

class CSendMail : public CTQObject {
 public:
  // Loads the messaging library and logs on; never fails outward: a failed
  // logon leaves the object without a session and the reason in GetLastError.
  CSendMail(const char* profileName, const char* password);
  // The same over a given table of entry points (another messaging library).
  CSendMail(const char* profileName, const char* password, tqmapi::Library library);
  CSendMail(const CSendMail&) = delete;
  CSendMail& operator=(const CSendMail&) = delete;
  ~CSendMail() override;

  void SetSender(const std::string& name);
  void AddReceiver(const std::string& name);
  void AddCarbonCopy(const std::string& name);
  void AddBlindCopy(const std::string& name);
  void SetSubject(const std::string& subject);
  void SetBody(const std::string& body);

  // Empties the error text, sender, subject, body, lists and resolved data
  // for the next message on the same session; -1 when the library or
  // "MAPIFreeBuffer" is missing.
  int ClearRecipient();
  // 0 sent, -1 failed (the reason in GetLastError).
  int Send();
  // Adds the names chosen in the address dialog to the caller's lists: 0 when
  // names came back, 16 when none, -1 when not logged on; 0 with the text set
  // when the library offers no address book.
  int AddressBook(std::vector<std::string>& to, std::vector<std::string>& cc, std::vector<std::string>& bcc,
                  eDialogType dialogType);
  // 0 when the messaging system resolves the name, else -1.
  int CheckName(const std::string& name);
  std::string GetLastError() const { return m_lastError; }

  // The profile name in force (the default profile's once that was used).
  const std::string& GetProfileName() const { return m_profileName; }
  bool IsLoggedOn() const { return m_session != 0; }

 private:
  void LogOn(const std::string& password);
  std::string ProfileText() const;
  int ResolveNames();
  int ResolveInto(const std::string& name, TQULong recipClass, tqmapi::MapiRecipDesc& slot, const char* failText);
  void FreeResolved();
  static void AddUnique(std::vector<std::string>& list, const std::string& name);
  static void SetText(char*& field, const std::string& text);

  tqmapi::Library m_library;
  std::string m_profileName;
  std::string m_lastError;
  std::string m_sender;
  std::vector<std::string> m_to;
  std::vector<std::string> m_cc;
  std::vector<std::string> m_bcc;
  tqmapi::MapiMessage m_message{};
  tqmapi::Session m_session = 0;
};
