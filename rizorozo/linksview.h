// The second document type: a list of links ("Links"), with its context
// menu and a double click that opens the connection dialog.
#pragma once
#include "platform/ui/mdi.h"

class QTreeWidget;

namespace riz {

class CLinksDoc : public tqui::Document {
  Q_OBJECT
};

class CLinksView : public tqui::View {
  Q_OBJECT
 public:
  CLinksView();
  void OnInitialUpdate() override;
  QTreeWidget* List() const { return list_; }

 private:
  QTreeWidget* list_;
  bool filled_ = false;
};

}  // namespace riz
