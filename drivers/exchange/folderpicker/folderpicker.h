// The message-store folder chooser: a user picks a store of a messaging
// profile and a folder of it in the modal "Choose Folder" dialog, and gets
// back the store's display name and the folder's path below the store's top
// folder, names joined by "\" -- exactly the server and database strings of
// an Exchange database.
//
// Programs reach it through the UI services: InstallFolderChooser registers
// it, and tqui::Ui().BrowseMessageFolder(parent, request) then shows it.
#pragma once
#include <string>

class QWidget;

class CTQFolderPicker {
 public:
  // 1 when the user chose a folder below a store's top folder, 0 otherwise
  // (cancelled, logon failed, no stores, or a store's top or root folder
  // chosen). An empty profile logs on to the default profile. store and
  // folderPath are emptied first; use them only when the answer is 1.
  int Browse(QWidget* parent, const std::string& profile, std::string& store, std::string& folderPath);
  // The same, opening the dialog at a store's folder (both may be empty;
  // what is not found is left unexpanded).
  int Browse(QWidget* parent, const std::string& profile, const std::string& startStore,
             const std::string& startFolder, std::string& store, std::string& folderPath);
};

// Registers the chooser as the UI services' message-folder provider.
void InstallFolderChooser();
