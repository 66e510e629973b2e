// The functions behind the table of entry points (internal to the layer;
// callers take them through tqmapi::Library by name).
#pragma once
#include <string>

#include "platform/mapi/mapi.h"

namespace tqmapi::impl {

Result Initialize(void* init);
void Uninitialize();
Result Logon(WindowParam ui, const char* profile, const char* password, Flags flags, TQULong reserved,
             Session* session);
Result Logoff(Session session, WindowParam ui, Flags flags, TQULong reserved);
Result AdminProfiles(Flags flags, ProfileAdmin** admin);
Result Address(Session session, WindowParam ui, const char* caption, TQULong editFields, const char* labels,
               TQULong recipCount, MapiRecipDesc* recips, Flags flags, TQULong reserved,
               TQULong* newRecipCount, MapiRecipDesc** newRecips);
Result ResolveName(Session session, WindowParam ui, const char* name, Flags flags, TQULong reserved,
                   MapiRecipDesc** recip);
Result SendMail(Session session, WindowParam ui, MapiMessage* message, Flags flags, TQULong reserved);
Result AllocateBuffer(TQULong size, void** buffer);
Result AllocateMore(TQULong size, void* object, void** buffer);
Result FreeBuffer(void* buffer);

// Records why the current call fails and answers its code.
Result Fail(Result code, std::string detail);
// A copy of text in memory chained to root (null for a null text).
Result CopyString(const std::string& text, void* root, char** out);

}  // namespace tqmapi::impl
