// Mail actions and the kernel's status mails: every part of the mail is a
// script expression over the document's fields.
#include "kernel/actions/tqkaction.h"
#include "kernel/actions/tqkactionmessages.h"
#include "kernel/mail/sendmail.h"

#include "foundation/tqserverutil/tqvalue.h"

namespace {

// A header value never carries a line break: it would start a header of its
// own.
std::string HeaderValue(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

}  // namespace

bool CTQKAction::Evaluate(TQKFieldArray& fields, TQKTempField& record, const std::string& expression) {
  record.Clear();
  int holds = 0;
  if (m_script.ExecuteScript(fields, record.Info()->name + " = " + expression, TQ_INOUT_IN, 0, holds) == -1) {
    m_error.SetError(m_script.GetNativeErrorText(), TQK_LEVEL_ACTION);
    return false;
  }
  return true;
}

TQLong CTQKAction::ActionSendMail(TQKFieldArray& fields, const std::string& to, const std::string& cc,
                                  const std::string& bcc, const std::string& subject, const std::string& body) {
  // A mail of its own (the kernel's status mails) reports only its own texts.
  m_error.ClearError();
  return SendMailParts(fields, to, cc, bcc, subject, body);
}

TQLong CTQKAction::SendMailParts(TQKFieldArray& fields, const std::string& to, const std::string& cc,
                                 const std::string& bcc, const std::string& subject, const std::string& body) {
  if (!m_mail) m_mail = std::make_unique<CSendMail>("", "");
  if (!m_mail->IsLoggedOn()) {
    // Sending without a session would only fail later with a vaguer text;
    // the next mail tries to log on again.
    m_error.SetError(m_mail->GetLastError(), TQK_LEVEL_ACTION);
    m_error.SetError(TQKA_NO_MAIL_PROFILE, TQK_LEVEL_ACTION);
    m_mail.reset();
    return -1;
  }
  m_mail->ClearRecipient();

  TQKTempField record("TQMailTo", TQ_INOUT_IN);
  TQKFieldAppend scope(fields, record.Info());
  unsigned marked = 0;

  auto addList = [&](const std::string& value, void (CSendMail::*add)(const std::string&)) {
    std::size_t pos = 0;
    std::string element;
    std::string list = HeaderValue(value);
    while (GetNextElement(list, pos, element, ';'))
      if (element.find_first_not_of(' ') != std::string::npos) (m_mail.get()->*add)(element);
  };

  struct Part {
    const char* variable;
    const std::string& expression;
    unsigned message;
    bool always;
  } parts[] = {
      {"TQMailTo", to, TQKA_MSG_TO_SCRIPT, true},
      {"TQMailCC", cc, TQKA_MSG_CC_SCRIPT, false},
      {"TQMailBCC", bcc, TQKA_MSG_BCC_SCRIPT, false},
      {"TQMailSubject", subject, TQKA_MSG_SUBJECT_SCRIPT, false},
      {"TQMailBody", body, TQKA_MSG_BODY_SCRIPT, false},
  };
  for (std::size_t i = 0; i < std::size(parts) && !marked; ++i) {
    const Part& part = parts[i];
    if (!part.always && part.expression.empty()) continue;
    record.Rename(part.variable);
    if (!Evaluate(fields, record, part.expression)) {
      marked = part.message;
      break;
    }
    std::string value = record.Text();
    switch (i) {
      case 0: addList(value, &CSendMail::AddReceiver); break;
      case 1: addList(value, &CSendMail::AddCarbonCopy); break;
      case 2: addList(value, &CSendMail::AddBlindCopy); break;
      case 3:
        if (!value.empty()) m_mail->SetSubject(HeaderValue(value));
        break;
      default:
        if (!value.empty()) m_mail->SetBody(value);
        break;
    }
  }
  if (!marked && m_mail->Send() != 0) {
    m_error.SetError(m_mail->GetLastError(), TQK_LEVEL_ACTION);
    marked = TQKA_MSG_MAIL_DELIVERY;
  }
  if (marked) {
    m_error.SetError(TQKActionText(marked), TQK_LEVEL_ACTION);
    return -1;
  }
  return 0;
}
