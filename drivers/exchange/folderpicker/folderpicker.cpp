// CTQFolderPicker::Browse: logs on to the profile with a session of its own,
// runs the "Choose Folder" dialog and turns the chosen folder into a store
// display name and a folder path; and the chooser's registration with the UI
// services.
#include "drivers/exchange/folderpicker/folderpicker.h"

#include "drivers/exchange/folderpicker/folderchooser.h"
#include "platform/ui/uiservices.h"

using namespace tqmapix;

namespace tqfolderpicker {

HRESULT ChooseFolder(QWidget* parent, IMAPISession* session, const StartAt& start, IMAPIFolder** folder,
                     IMsgStore** store, std::string* storeName) {
  if (!session || !folder || !store) return E_INVALIDARG;
  *folder = nullptr;
  *store = nullptr;
  ChooseFolderDialog dialog(parent, session);
  HRESULT hr = dialog.Initialise();
  if (FAILED(hr)) return hr;
  dialog.OpenAt(start);
  dialog.DoModal();
  hr = dialog.Result();
  if (FAILED(hr)) return hr;
  if (dialog.ChosenFolder()) {
    *folder = dialog.ChosenFolder();
    (*folder)->AddRef();
  }
  if (dialog.ChosenStore()) {
    *store = dialog.ChosenStore();
    (*store)->AddRef();
  }
  if (storeName) *storeName = dialog.ChosenStoreName();
  return hr;
}

}  // namespace tqfolderpicker

namespace {

// The top folders of the three kinds of store: never part of a path.
bool IsTopName(const std::string& name) {
  return name == "IPM_SUBTREE" || name == "Top of Personal Folders" || name == "Top of Information Store";
}

// PR_DISPLAY_NAME and PR_FOLDER_TYPE of an object in one read; false when
// either is missing.
bool NameAndType(IMAPIProp* object, std::string& name, LONG& type) {
  static constexpr SizedSPropTagArray<2> kTags = {2, {PR_DISPLAY_NAME, PR_FOLDER_TYPE}};
  ULONG count = 0;
  SPropValue* values = nullptr;
  HRESULT hr = object->GetProps(kTags.get(), 0, &count, &values);
  if (FAILED(hr) || !values) return false;
  bool complete = hr == S_OK && count == 2;
  if (count >= 1 && values[0].ulPropTag == PR_DISPLAY_NAME && values[0].Value.lpszA) name = values[0].Value.lpszA;
  if (count >= 2 && values[1].ulPropTag == PR_FOLDER_TYPE) type = values[1].Value.l;
  MAPIFreeBuffer(values);
  return complete;
}

}  // namespace

int CTQFolderPicker::Browse(QWidget* parent, const std::string& profile, std::string& store,
                            std::string& folderPath) {
  return Browse(parent, profile, "", "", store, folderPath);
}

int CTQFolderPicker::Browse(QWidget* parent, const std::string& profile, const std::string& startStore,
                            const std::string& startFolder, std::string& store, std::string& folderPath) {
  store.clear();
  folderPath.clear();
  int result = 0;
  MAPIInitialize(nullptr);
  std::string profileName = profile;
  IMAPISession* session = nullptr;
  HRESULT hr = MAPILogonEx(0, profileName.empty() ? nullptr : profileName.data(), nullptr,
                           profileName.empty() ? 0x8042 : 0x8012, &session);
  IMAPIFolder* folder = nullptr;
  IMsgStore* msgStore = nullptr;
  std::string tableName;
  if (SUCCEEDED(hr) && session)
    hr = tqfolderpicker::ChooseFolder(parent, session, {startStore, startFolder}, &folder, &msgStore, &tableName);
  if (SUCCEEDED(hr) && folder && msgStore) {
    // The store is answered by its name in the session's table of stores:
    // the name a database finds it by, whatever the store calls itself.
    LONG type = -1;
    NameAndType(msgStore, store, type);
    if (!tableName.empty()) store = tableName;
    type = -1;
    NameAndType(folder, folderPath, type);
    bool namesFit = tqfolderpicker::NameFitsPath(folderPath);
    if (!IsTopName(folderPath) && type != 0) {
      result = 1;
      // The path is completed upwards, one parent at a time, to the root.
      IMAPIFolder* current = folder;
      current->AddRef();
      for (;;) {
        SPropValue* parentId = nullptr;
        if (HrGetOneProp(current, PR_PARENT_ENTRYID, &parentId) != S_OK) break;
        IMAPIFolder* up = nullptr;
        ULONG objectType = 0;
        hr = msgStore->OpenEntry(parentId->Value.bin.cb, reinterpret_cast<const ENTRYID*>(parentId->Value.bin.lpb),
                                 nullptr, MAPI_BEST_ACCESS, &objectType, reinterpret_cast<IUnknown**>(&up));
        MAPIFreeBuffer(parentId);
        if (FAILED(hr) || !up) break;
        std::string name;
        LONG upType = -1;
        bool read = NameAndType(up, name, upType);
        current->Release();
        current = up;
        if (!read) break;
        if (!name.empty() && !IsTopName(name)) {
          namesFit = namesFit && tqfolderpicker::NameFitsPath(name);
          folderPath = name + "\\" + folderPath;
        }
        if (upType == 0) break;
      }
      current->Release();
    }
    // The dialog refuses folders whose names hold "\"; a path that still
    // holds such a name (renamed meanwhile) is not answered.
    if (result == 1 && !namesFit) result = 0;
  }
  if (folder) folder->Release();
  if (msgStore) msgStore->Release();
  if (session) {
    session->Logoff(0, 0, 0);
    session->Release();
  }
  MAPIUninitialize();
  return result;
}

void InstallFolderChooser() {
  tqui::SetMessageFolderProvider(
      [](QWidget* parent, const tqui::MessageFolderRequest& request) -> std::optional<tqui::MessageFolderChoice> {
        CTQFolderPicker picker;
        tqui::MessageFolderChoice choice;
        if (picker.Browse(parent, request.profile, request.store, request.folder, choice.store, choice.folder) != 1)
          return std::nullopt;
        return choice;
      });
}
