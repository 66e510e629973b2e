// The splash window: shown only when switched on and its picture loads, one
// at a time, gone at its timer or at the first key or main mouse-button
// press (which it swallows), other input passing through.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

#include "platform/ui/splashwindow.h"
#include "platform/ui/tests/ui_test_support.h"

using namespace tqui;

namespace {

// Exercises the splash window through its static functions, with a picture file made on the spot.
// SetUp writes a 120 by 80 PNG into a temporary directory, hands over its path and switches the
// splash on; the tests then call ShowSplash and read the outcome through Current(). Two tests
// cover showing and the answers of HideOnUserInput to single events, the third sends keys through
// Qt's own delivery and waits for the timer. Switch, picture path and current splash outlive a
// test, so TearDown deletes a window left over and switches the splash off.
class SplashTest : public tquitest::UiTest {
 protected:
  // The base class goes first because it makes sure of the QApplication, which QPixmap needs. A
  // fatal failure here skips the test body, but TearDown still runs.
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(dir_.isValid());
    QPixmap picture(120, 80);
    picture.fill(Qt::darkBlue);
    path_ = dir_.filePath("splash.png");
    ASSERT_TRUE(picture.save(path_));
    CSplashWindow::SetPicture(path_);
    CSplashWindow::EnableSplash(true);
  }
  void TearDown() override {
    // A splash left up would make the next test's ShowSplash keep it instead of building its own.
    if (CSplashWindow* s = CSplashWindow::Current()) delete s;
    CSplashWindow::EnableSplash(false);
    UiTest::TearDown();
  }
  QTemporaryDir dir_;
  QString path_;
  QWidget frame_;
};

// Each refusal has a single cause: first a good picture with the switch off, then the switch on
// with a missing picture.
TEST_F(SplashTest, ShownOnceAtThePictureSizeOnlyWhenSwitchedOnAndThePictureLoads) {
  CSplashWindow::EnableSplash(false);
  CSplashWindow::ShowSplash(&frame_);
  EXPECT_EQ(CSplashWindow::Current(), nullptr);

  CSplashWindow::EnableSplash(true);
  CSplashWindow::SetPicture(dir_.filePath("missing.png"));
  CSplashWindow::ShowSplash(&frame_);
  EXPECT_EQ(CSplashWindow::Current(), nullptr) << "no picture, no splash";

  CSplashWindow::SetPicture(path_);
  CSplashWindow::ShowSplash(&frame_);
  CSplashWindow* first = CSplashWindow::Current();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size(), QSize(120, 80));
  EXPECT_TRUE(first->isVisible());
  CSplashWindow::ShowSplash(&frame_);
  EXPECT_EQ(CSplashWindow::Current(), first) << "at most one splash per process";
}

TEST_F(SplashTest, KeyAndMainButtonPressesHideItAndAreSwallowedOtherInputPasses) {
  struct Case {
    const char* what;
    // A factory, so each event is built in its own round; the mouse ones hold the point below by
    // reference, which must therefore outlive the table.
    std::function<std::unique_ptr<QEvent>()> make;
    bool hides;
  };
  const QPointF at(5, 5);
  const Case cases[] = {
      {"key press", [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier); }, true},
      {"left press", [&] { return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier); }, true},
      {"right press", [&] { return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, at, at, Qt::RightButton, Qt::RightButton, Qt::NoModifier); }, true},
      {"middle press on the frame", [&] { return std::make_unique<QMouseEvent>(QEvent::NonClientAreaMouseButtonPress, at, at, Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier); }, true},
      {"back button", [&] { return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, at, at, Qt::BackButton, Qt::BackButton, Qt::NoModifier); }, false},
      {"key release", [] { return std::make_unique<QKeyEvent>(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier); }, false},
      {"mouse move", [&] { return std::make_unique<QMouseEvent>(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSplashWindow::ShowSplash(&frame_);
    ASSERT_NE(CSplashWindow::Current(), nullptr);
    auto event = c.make();
    EXPECT_EQ(CSplashWindow::HideOnUserInput(event.get()), c.hides);
    // Current() must be null as soon as HideOnUserInput returns, before any queued event has run.
    EXPECT_EQ(CSplashWindow::Current() == nullptr, c.hides);
    QApplication::processEvents();
    // The rows that do not hide leave the splash up; deleting it gives the next row a new one and
    // leaves none for the final check.
    if (CSplashWindow* s = CSplashWindow::Current()) delete s;
  }
  auto key = std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  EXPECT_FALSE(CSplashWindow::HideOnUserInput(key.get())) << "nothing to hide: the key goes on";
}

TEST_F(SplashTest, AKeyPressToAnyWindowIsSwallowedWhileShownAndTheTimerEndsIt) {
  QLineEdit* edit = new QLineEdit(&frame_);
  frame_.show();
  CSplashWindow::ShowSplash(&frame_);
  ASSERT_NE(CSplashWindow::Current(), nullptr);
  // keyClick sends a press and a release. The press is used up by the splash, so no "x" reaches
  // the edit; the next key finds no splash and is typed.
  QTest::keyClick(edit, Qt::Key_X);
  EXPECT_EQ(CSplashWindow::Current(), nullptr);
  EXPECT_EQ(edit->text(), "") << "the press that hid the splash goes no further";
  QTest::keyClick(edit, Qt::Key_Y);
  EXPECT_EQ(edit->text(), "y");

  CSplashWindow::ShowSplash(&frame_);
  ASSERT_NE(CSplashWindow::Current(), nullptr);
  // No input is sent here, so only the timer can end the splash. qWait keeps the event loop
  // running, and 150 ms are allowed for a late timer.
  QTest::qWait(CSplashWindow::kShowMilliseconds + 150);
  EXPECT_EQ(CSplashWindow::Current(), nullptr);
}

}  // namespace
