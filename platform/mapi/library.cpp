// The table of entry points: every function of the layer under the name
// callers look it up by.
#include "platform/mapi/functions.h"
#include "platform/mapi/mapi.h"

namespace tqmapi {

// Fills a new Library's table with the layer's functions, each under the name callers use; Find
// then reads m_entries and Remove takes names out, so a lookup made after a removal no longer sees
// that function.
Library Library::Open() {
  Library lib;
  lib.Replace<MAPIInitializeFn>("MAPIInitialize", impl::Initialize);
  lib.Replace<MAPIUninitializeFn>("MAPIUninitialize", impl::Uninitialize);
  lib.Replace<MAPILogonFn>("MAPILogon", impl::Logon);
  lib.Replace<MAPILogoffFn>("MAPILogoff", impl::Logoff);
  lib.Replace<MAPIAdminProfilesFn>("MAPIAdminProfiles", impl::AdminProfiles);
  lib.Replace<MAPIAddressFn>("MAPIAddress", impl::Address);
  lib.Replace<MAPIResolveNameFn>("MAPIResolveName", impl::ResolveName);
  lib.Replace<MAPISendMailFn>("MAPISendMail", impl::SendMail);
  lib.Replace<MAPIAllocateBufferFn>("MAPIAllocateBuffer", impl::AllocateBuffer);
  lib.Replace<MAPIAllocateMoreFn>("MAPIAllocateMore", impl::AllocateMore);
  lib.Replace<MAPIFreeBufferFn>("MAPIFreeBuffer", impl::FreeBuffer);
  return lib;
}

// Answers null for a name not in the table, so check the result before calling through it.
EntryPoint Library::Find(std::string_view name) const {
  auto it = m_entries.find(name);
  return it == m_entries.end() ? nullptr : it->second;
}

// Removing an absent name does nothing.
void Library::Remove(std::string_view name) {
  auto it = m_entries.find(name);
  if (it != m_entries.end()) m_entries.erase(it);
}

}  // namespace tqmapi
