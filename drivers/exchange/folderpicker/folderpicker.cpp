// Installs the message-store folder chooser with the UI services.
#include "drivers/exchange/folderpicker/folderpicker.h"

void InstallFolderChooser() {}
