// The message-store folder chooser shared by the windows programs: a program
// installs it once at start-up, and tqui::Ui().BrowseMessageFolder shows it.
#pragma once

// Registers the folder chooser as the UI services' message-folder provider.
void InstallFolderChooser();
