// TQKModules: the job's doors to the action module (actions before and after
// a write, mails) and to the two transformation modules (values coming out
// of a data source and values going into one). Each module is made on first
// use; every call hands back the module's own text for the job's log.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "foundation/ctqutils/tqtypes.h"

class CTQAccessDef;
class CTQRecordSet;
class CTQSysCats;
struct tagTQFieldInfo;

class TQKModules {
 public:
  TQKModules();
  TQKModules(const TQKModules&) = delete;
  TQKModules& operator=(const TQKModules&) = delete;
  ~TQKModules();

  // Whether the action module has been made (the job says so the first time).
  bool HasActionModule() const;
  TQLong ExecuteBefore(CTQSysCats* cats, short operation, const std::string& job, const std::string& relation,
                       std::vector<tagTQFieldInfo*>& fields, std::string& text);
  TQLong ExecuteAfter(CTQSysCats* cats, short operation, const std::string& job, const std::string& relation,
                      std::vector<tagTQFieldInfo*>& fields, CTQAccessDef* def, CTQRecordSet* rs, std::string& text);
  TQLong SendMail(std::vector<tagTQFieldInfo*>& fields, const std::string& to, const std::string& subject,
                  const std::string& body, std::string& text);
  // direction 0: the outbound module, any other: the inbound one.
  TQLong Transform(CTQSysCats* cats, short direction, const std::string& job, std::vector<tagTQFieldInfo*>& fields,
                   std::string& text);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
