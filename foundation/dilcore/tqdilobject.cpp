// Error accessors that reach the session's record through the parent links.
#include "foundation/dilcore/tqdilobject.h"

#include "foundation/dilcore/tqsession.h"

namespace {
// Routes the error reads and writes of an object to the CTQSession found above it in the parent
// chain. Without a session, writes are dropped and reads give 0 or this empty text, which has
// static lifetime because GetNativeErrorText returns a reference.
const std::string kNoText;
}

CTQSession* CTQDILObject::FindSession() const {
  // The climb starts at the parent, not at the object itself; a field passes its table and
  // database before reaching the session.
  for (CTQObject* p = GetParent(); p; p = p->GetParent()) {
    if (auto* s = dynamic_cast<CTQSession*>(p)) return s;
  }
  return nullptr;
}

void CTQDILObject::SetNativeErrorCode(TQLong code) {
  if (CTQSession* s = FindSession()) s->SetNativeErrorCode(code);
}

void CTQDILObject::SetDILErrorCode(TQLong code) {
  if (CTQSession* s = FindSession()) s->SetDILErrorCode(code);
}

TQLong CTQDILObject::GetNativeErrorCode() const {
  CTQSession* s = FindSession();
  return s ? s->GetNativeErrorCode() : 0;
}

const std::string& CTQDILObject::GetNativeErrorText() const {
  CTQSession* s = FindSession();
  return s ? s->GetNativeErrorText() : kNoText;
}

TQLong CTQDILObject::GetDILErrorCode() const {
  CTQSession* s = FindSession();
  return s ? s->GetDILErrorCode() : 0;
}

void CTQDILObject::SetNativeErrorText(const char* text) {
  if (CTQSession* s = FindSession()) s->SetNativeErrorText(text);
}
