// Folder paths of a message store: components separated by a backslash
// (empty ones skipped), names compared without regard to case, and a first
// component that may name one of the store's special folders ("@PR_...").
// Entry identifiers handed out are MAPI buffers the caller frees.
#pragma once
#include <string>
#include <vector>
#include "platform/mapi/extended/mapixif.h"

namespace tqexchange {

// The path a database keeps: prefixed with the IPM subtree unless empty or
// already naming it somewhere.
std::string NormaliseFolderPath(const std::string& path);

// The components of text: maximal runs of characters not in separators.
std::vector<std::string> SplitPath(const std::string& text, const std::string& separators);

// The store property that holds a special root's entry identifier, 0 for
// the inbox (the receive folder of the empty class); false for other names.
bool SpecialRootTag(const std::string& name, tqmapix::ULONG* tag);

tqmapix::HRESULT FindStoreByName(tqmapix::IMAPISession* session, const std::string& name, tqmapix::ULONG* cb,
                                 tqmapix::ENTRYID** eid);
tqmapix::HRESULT FindDefaultStore(tqmapix::IMAPISession* session, tqmapix::ULONG* cb, tqmapix::ENTRYID** eid);
tqmapix::HRESULT GetSpecialFolderEntryId(tqmapix::IMsgStore* store, const std::string& name, tqmapix::ULONG* cb,
                                         tqmapix::ENTRYID** eid);
tqmapix::HRESULT FindChildFolder(tqmapix::IMAPIFolder* folder, const std::string& name, tqmapix::ULONG* cb,
                                 tqmapix::ENTRYID** eid);
tqmapix::HRESULT FindFolderByPath(tqmapix::IMsgStore* store, tqmapix::IMAPIFolder* folder, char separator,
                                  const std::string& path, tqmapix::ULONG* cb, tqmapix::ENTRYID** eid);
// Opens the folder of the path (the root folder for an empty path).
tqmapix::HRESULT OpenFolderByPath(tqmapix::IMsgStore* store, char separator, const std::string& path,
                                  tqmapix::IMAPIFolder** folder);

}  // namespace tqexchange
