// The entries of the setup library: ConfigDSN, which the ODBC installer
// calls through the driver's Setup= line (and the driver when it is given a
// window), and the connect prompt the driver calls. Both run their dialog
// through the UI services, modally on the caller's thread; where no dialog
// can be shown, ConfigDSN fails and the prompt answers -1.
#include <odbcinst.h>
#include <strings.h>

#include <string>

#include "notesodbc/setup/connect_dialog.h"
#include "notesodbc/setup/dialog_host.h"
#include "notesodbc/setup/dsn_settings.h"
#include "notesodbc/setup/setup_api.h"
#include "notesodbc/setup/setup_dialog.h"

using namespace tqnsqlsetup;

extern "C" {

BOOL INSTAPI ConfigDSN(HWND window, WORD request, LPCSTR driver, LPCSTR attributes) {
  try {
    SetupRecord r;
    if (attributes) ParseDsnAttributes(attributes, &r);
    if (r.given[kDsn]) r.attributeName = r.value[kDsn];
    if (request == ODBC_REMOVE_DSN) return r.given[kDsn] && SQLRemoveDSNFromIni(r.value[kDsn].c_str()) ? 1 : 0;
    if (request != ODBC_ADD_DSN && request != ODBC_CONFIG_DSN) return 0;
    r.driver = driver ? driver : "";
    r.adding = request == ODBC_ADD_DSN;
    r.defaultSource = strcasecmp(r.value[kDsn].c_str(), "Default") == 0;
    if (!window) return r.given[kDsn] && WriteDsnSettings(false, r) ? 1 : 0;
    DialogHost host(window);
    if (!host.Ready()) return 0;
    SetupDialog dialog(&r, host.Owner());
    return dialog.DoModal() == tqui::IDOK && dialog.Written() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int TqnsqlConnectPrompt(ConnectPromptRequest* request) {
  try {
    if (!request || request->size != sizeof(ConnectPromptRequest)) return -1;
    DialogHost host(request->window);
    if (!host.Ready()) return -1;
    std::string server(request->server, strnlen(request->server, kServerMax));
    std::string database(request->database, strnlen(request->database, kDatabaseMax));
    ConnectDialog dialog(request->notes, &server, &database, host.Owner());
    if (dialog.DoModal() != tqui::IDOK) return 0;
    server.copy(request->server, kServerMax);
    request->server[std::min(server.size(), kServerMax)] = 0;
    database.copy(request->database, kDatabaseMax);
    request->database[std::min(database.size(), kDatabaseMax)] = 0;
    return 1;
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
