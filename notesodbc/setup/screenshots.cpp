// tqnsqlsetup-screenshots DIR: loads the Notes driver's setup library as the
// driver does, and writes a PNG of the connect prompt (local, and a server
// with its databases) and of the data-source setup dialog (a new data
// source, and the "Default" one with its name fixed) into DIR.
#include <dlfcn.h>
#include <odbcinst.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "notesodbc/setup/setup_api.h"
#include "platform/ui/scripteduiservices.h"

namespace {

// Renders the widget into a pixmap of its own, so nothing else on the screen can get into the
// picture. The path is printed only once the file is written.
bool Save(QWidget& widget, const std::string& dir, const std::string& name) {
  widget.adjustSize();
  // Lets pending layout and paint events run, so the picture has the size just set.
  QApplication::processEvents();
  std::string path = dir + "/" + name + ".png";
  if (!widget.grab().save(QString::fromStdString(path))) {
    std::fprintf(stderr, "tqnsqlsetup-screenshots: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

// The lists must come from malloc because the one who asked for them frees them; strdup gives
// that, and its null on failure becomes the false of the functions below.
char* Copy(const char* s) { return strdup(s); }
bool Servers(void*, char** list) { return (*list = Copy("Hub/Acme,Archive/Acme")) != nullptr; }
// The server is ignored: whichever one is chosen shows these three databases.
bool Databases(void*, const char*, char** list) {
  return (*list = Copy("sales/orders.nsf,sales/customers.nsf,hr/staff.nsf")) != nullptr;
}
bool DataDirectory(void*, char** path) { return (*path = Copy("/home/notes/data")) != nullptr; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tqnsqlsetup-screenshots DIR\n");
    return 2;
  }
  QApplication app(argc, argv);
  std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  // Taken from the program's own place, not the working directory, so it can be started from
  // anywhere.
  std::string lib = QCoreApplication::applicationDirPath().toStdString() + "/../lib/" + tqnsqlsetup::kLibraryName;
  // RTLD_NOW makes an unresolved symbol fail here, with a message, and not in the middle of a
  // dialog.
  void* setup = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!setup) {
    std::fprintf(stderr, "tqnsqlsetup-screenshots: %s\n", dlerror());
    return 1;
  }
  auto prompt = reinterpret_cast<tqnsqlsetup::ConnectPromptFn>(dlsym(setup, tqnsqlsetup::kPromptEntry));
  using ConfigFn = BOOL (*)(HWND, WORD, LPCSTR, LPCSTR);
  auto config = reinterpret_cast<ConfigFn>(dlsym(setup, "ConfigDSN"));
  if (!prompt || !config) return 1;

  auto scripted = std::make_unique<tqui::ScriptedUiServices>();
  // The reference is taken before the move below, which leaves the pointer empty.
  tqui::ScriptedUiServices& ui = *scripted;
  tqui::InstallUi(std::move(scripted));
  QWidget owner;
  bool ok = true;
  // Queued before the prompt is called, since that call returns only when its dialog has ended.
  ui.OnDialog("EDRIVERCONNECT1", [&](QDialog& d) {
    d.findChild<QComboBox*>("500")->setEditText("sales/orders.nsf");
    // Save stands left of && so that one failed picture does not keep the next from being tried.
    ok = Save(d, dir, "connect-local") && ok;
    auto* servers = d.findChild<QComboBox*>("400");
    servers->setCurrentIndex(servers->findText("Hub/Acme"));
    ok = Save(d, dir, "connect-server-databases") && ok;
    // Cancel ends the dialog; nothing connects, and the prompt's answer is not needed.
    d.findChild<QPushButton*>("2")->click();
  });
  tqnsqlsetup::ConnectPromptRequest request;
  request.window = &owner;
  request.notes = {nullptr, Servers, Databases, DataDirectory};
  prompt(&request);

  ui.OnDialog("1001", [&](QDialog& d) {
    d.findChild<QLineEdit*>("404")->setText("Orders of the sales department");
    d.findChild<QLineEdit*>("402")->setText("sales/orders.nsf");
    ok = Save(d, dir, "setup-new-data-source") && ok;
    d.findChild<QPushButton*>("2")->click();
  });
  // Handlers run in the order queued, one per dialog shown.
  ui.OnDialog("1001", [&](QDialog& d) {
    ok = Save(d, dir, "setup-default-data-source") && ok;
    d.findChild<QPushButton*>("2")->click();
  });
  // Both calls end in Cancel and so answer 0 and write nothing; the exit code rests on the
  // pictures alone.
  config(reinterpret_cast<HWND>(&owner), ODBC_ADD_DSN, "TQ Lotus Notes Driver",
         "DSN=Sales orders\0Server=Hub/Acme\0\0");
  config(reinterpret_cast<HWND>(&owner), ODBC_CONFIG_DSN, "TQ Lotus Notes Driver", "DSN=Default\0\0");
  tqui::InstallUi(nullptr);
  return ok ? 0 : 1;
}
