// The MDI frame: document strings, File New over one or several templates,
// the menu of the current child, the title, the last window closing its
// document, and the child frame's placement.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>

#include "platform/ui/mdi.h"
#include "platform/ui/placement.h"
#include "platform/ui/tests/ui_test_support.h"

using namespace tqui;

namespace {

// Opens documents through an Application and its MdiMainFrame, then reads back the menu, the
// title, the document lists and a placement value in the registry. SetUp leaves the frame with
// menu 128 and registers no templates, so a test calls AddTemplate before OnFileNew. The
// template's factories then supply the document, child frame and view. AddTemplate uses one id for
// the template and its menu, so CurrentMenuId shows whose menu is up.
const char* kKey = "Software\\Tormex Technology, Inc.\\Veltrane\\HostConsole";

class MdiTest : public tquitest::UiTest {
 protected:
  // The base fixture goes first, and the application exists before the frame because the frame's
  // constructor takes a reference to it.
  void SetUp() override {
    UiTest::SetUp();
    app_ = std::make_unique<Application>("Host Console");
    main_ = new MdiMainFrame(*app_);
    app_->SetMainFrame(main_);
    main_->SetDefaultMenu(MenuResource{128, {MenuItem::Popup("&Server", {{"E&xit", ID_APP_EXIT, {}}})}});
  }
  // Runs in reverse of SetUp: the frame is deleted while the application it was built on still
  // exists.
  void TearDown() override {
    delete main_;
    app_.reset();
    UiTest::TearDown();
  }
  void AddTemplate(int id, const std::string& docString, const std::string& placement = "") {
    app_->AddDocTemplate(std::make_unique<DocTemplate>(
        id, docString, MenuResource{id, {MenuItem::Popup("&View", {{"&Refresh\tF5", 32798, {}}})}},
        [] { return new Document; },
        [placement] {
          auto* f = new ChildFrame;
          // The name is captured by copy because this factory runs at a later File New, after
          // AddTemplate has returned. An empty name skips the call.
          if (!placement.empty()) f->SetPlacementValue(kKey, placement);
          return f;
        },
        [] { return new View; }));
  }

  std::unique_ptr<Application> app_;
  MdiMainFrame* main_ = nullptr;
};

TEST_F(MdiTest, DocumentStringsSplitAtLineBreaks) {
  // Splits at line breaks into seven fields, empty ones included: 0 is the empty windowTitle, 1
  // and 2 are both "Servers", 3 and 4 are empty, and 6 is "Servers Document".
  AddTemplate(129, "\nServers\nServers\n\n\nHostConsole.Document\nServers Document");
  AddTemplate(133, "\nServer Log \n\n\n\n\nServerLog.Document\nServer Log Document");
  const DocTemplate& servers = *app_->Templates()[0];
  EXPECT_EQ(servers.GetDocString(DocTemplate::windowTitle), "");
  EXPECT_EQ(servers.GetDocString(DocTemplate::docName), "Servers");
  EXPECT_EQ(servers.GetDocString(DocTemplate::fileNewName), "Servers");
  EXPECT_EQ(servers.GetDocString(DocTemplate::regFileTypeName), "Servers Document");
  EXPECT_EQ(app_->Templates()[1]->GetDocString(DocTemplate::docName), "Server Log ");
  EXPECT_EQ(app_->Templates()[1]->GetDocString(DocTemplate::fileNewName), "");
}

TEST_F(MdiTest, FileNewOpensTheOnlyNamedTemplateWithoutAsking) {
  AddTemplate(129, "\nServers\nServers\n\n\nHostConsole.Document\nServers Document");
  // The field after the document name, fileNewName, is empty here. That takes this template out of
  // File New, leaving 129 as the single candidate, so no list is shown.
  AddTemplate(130, "\nCurrent Server Activity\n\n\n\n\nHostConsole.Document\nCurrent Server Activity Document");
  EXPECT_EQ(main_->CurrentMenuId(), 128);
  Document* doc = app_->OnFileNew();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetDocTemplate()->ResourceId(), 129);
  EXPECT_EQ(doc->GetTitle(), "Servers1");
  EXPECT_TRUE(ui().CallsOf(Interaction::ChooseFromList).empty());
  EXPECT_EQ(main_->CurrentMenuId(), 129);
  EXPECT_EQ(main_->windowTitle(), "Host Console - Servers1");
}

TEST_F(MdiTest, FileNewOffersSeveralNamedTemplates) {
  AddTemplate(129, "\nObjects\nRizorozo Objects\n\n\nRizorozo.Document\nRizorozo Document");
  AddTemplate(130, "\nLinks\nLinks\n\n\nLinks.Document\nLinks Document");
  // The answer is a zero-based index into the offered names, so 1 picks "Links". One answer is
  // queued, so the second File New below finds none and counts as cancelled.
  ui().AnswerChoice(1);
  ASSERT_TRUE(ExecuteCommand(*main_, ID_FILE_NEW));
  UiCall choice = ui().CallsOf(Interaction::ChooseFromList).at(0);
  EXPECT_EQ(choice.items, (std::vector<std::string>{"Rizorozo Objects", "Links"}));
  EXPECT_EQ(app_->Templates()[1]->Documents().size(), 1u);
  // Cancelled: nothing opens.
  EXPECT_EQ(app_->OnFileNew(), nullptr);
  EXPECT_EQ(app_->Templates()[0]->Documents().size(), 0u);
}

TEST_F(MdiTest, ClosingTheLastWindowClosesTheDocumentAndRestoresTheFrameMenu) {
  AddTemplate(129, "\nServers\nServers\n\n\nHostConsole.Document\nServers Document");
  main_->show();
  Document* doc = app_->OnFileNew();
  ASSERT_NE(doc, nullptr);
  // A second frame on the same document adds a view, so closing one of the two must leave the
  // document open.
  ChildFrame* second = doc->GetDocTemplate()->CreateNewFrame(doc, *main_);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(doc->Views().size(), 2u);
  second->close();
  QApplication::processEvents();
  EXPECT_EQ(doc->Views().size(), 1u);
  main_->MDIGetActive()->close();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  // Qt's processEvents does not deliver deferred deletions posted at this level, so they need
  // their own pass before the document list is checked. The doc pointer must not be used after
  // this.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_TRUE(app_->Templates()[0]->Documents().empty());
  EXPECT_EQ(main_->CurrentMenuId(), 128);
}

TEST_F(MdiTest, AChildFramePlacementIsStoredOnCloseAndAppliedWhenItOpens) {
  AddTemplate(129, "\nServers\nServers\n\n\nHostConsole.Document\nServers Document", "ServersWindowPlacement");
  main_->resize(800, 600);
  main_->show();
  tqreg::CreateKey(HKEY_LOCAL_MACHINE, kKey);
  WindowPlacement p;
  p.left = 30;
  p.top = 40;
  p.right = 330;
  p.bottom = 240;
  ASSERT_TRUE(tqreg::WriteBinary(HKEY_LOCAL_MACHINE, kKey, "ServersWindowPlacement", EncodePlacement(p)));
  app_->OnFileNew();
  ChildFrame* frame = main_->MDIGetActive();
  ASSERT_NE(frame, nullptr);
  // The record holds edges and QRect takes sizes: 330 - 30 gives width 300, and 240 - 40 gives
  // height 200.
  EXPECT_EQ(frame->geometry(), QRect(30, 40, 300, 200));
  frame->setGeometry(60, 70, 200, 150);
  frame->close();
  std::vector<unsigned char> stored;
  ASSERT_TRUE(tqreg::ReadBinary(HKEY_LOCAL_MACHINE, kKey, "ServersWindowPlacement", stored));
  std::optional<WindowPlacement> back = DecodePlacement(stored);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->left, 60);
  // The stored right edge is left plus width, 60 + 200 = 260, one more than QRect::right() would
  // give.
  EXPECT_EQ(back->right, 260);
}

}  // namespace
