// Shared by the windows-layer tests: the one QApplication of the process and
// a fixture that installs fresh scripted UI services for each test.
#pragma once
#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>

#include "platform/ui/scripteduiservices.h"

class QWidget;

namespace tquitest {

void EnsureApplication();

// Saves a picture of the widget as <build>/screenshots/<name>.png when
// TQ_UI_SCREENSHOTS is set; answers the path written, empty otherwise.
std::string SaveScreenshot(QWidget& widget, const std::string& name);

class UiTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  tqui::ScriptedUiServices& ui() { return *ui_; }

 private:
  tqui::ScriptedUiServices* ui_ = nullptr;
};

}  // namespace tquitest
