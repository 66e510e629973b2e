// CTQDILObject: the common base of the data-interface classes below the
// session. Only the session holds an error record; every other object reads
// and writes its session's record by climbing the parent links, so the last
// failure of any object of a session is readable from all of them.
#pragma once
#include <string>

#include "foundation/ctqutils/tqobject.h"

class CTQSession;

class CTQDILObject : public CTQObject {
 public:
  // The session at the top of this object's parent chain, or null.
  CTQSession* FindSession() const;

  void SetNativeErrorCode(TQLong code);
  void SetDILErrorCode(TQLong code);
  TQLong GetNativeErrorCode() const;
  const std::string& GetNativeErrorText() const;
  TQLong GetDILErrorCode() const;
  // Goes through the session's virtual SetNativeErrorText so a driver can prefix it.
  virtual void SetNativeErrorText(const char* text);
  void SetNativeErrorText(const std::string& text) { SetNativeErrorText(text.c_str()); }
};
