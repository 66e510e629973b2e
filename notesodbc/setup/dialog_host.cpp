// The widget application and owner window of the setup library's dialogs
// (dialog_host.h).
#include "notesodbc/setup/dialog_host.h"

#include <dlfcn.h>

#include <QApplication>
#include <QThread>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tqnsqlsetup {

namespace {

char kProgram[] = "tqnsqlsetup";
char kPlatformFlag[] = "-platform";
char kXcb[] = "xcb";

// Whether an X server answers on $DISPLAY. Qt ends the process when its
// platform cannot start, so this is asked before an application is made.
bool XDisplayReachable() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return false;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool ok = false;
  if (connect && hasError && disconnect) {
    void* c = connect(nullptr, nullptr);
    if (c) {
      ok = hasError(c) == 0;
      disconnect(c);
    }
  }
  return ok;
}

}  // namespace

DialogHost::DialogHost(void* window) {
  if (QCoreApplication* core = QCoreApplication::instance()) {
    // The caller's application: it must have widgets and run on this thread.
    if (!qobject_cast<QApplication*>(core) || core->thread() != QThread::currentThread()) return;
    for (QWidget* w : QApplication::allWidgets())
      if (static_cast<void*>(w) == window) owner_ = w;
    ready_ = true;
    return;
  }
  // No application yet: make one for this dialog, on a platform that shows
  // windows. The offscreen and minimal platforms show none, so a dialog
  // there would wait for a user who can never answer.
  std::string platform = std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
  argv_[argc_++] = kProgram;
  if (platform.empty()) {
    if (!XDisplayReachable()) return;
    argv_[argc_++] = kPlatformFlag;
    argv_[argc_++] = kXcb;
  } else if (platform.rfind("xcb", 0) == 0) {
    if (!XDisplayReachable()) return;
  } else if (platform.rfind("wayland", 0) == 0) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!wayland || !*wayland) return;
  } else {
    return;
  }
  app_ = std::make_unique<QApplication>(argc_, argv_);
  ready_ = true;
}

DialogHost::~DialogHost() = default;

}  // namespace tqnsqlsetup
