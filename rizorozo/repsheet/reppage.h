// What every page of the replication sheet shares: finding its sheet (a
// page borrowed by another job's sheet finds none and uses that sheet's
// record instead) and painting its title the way every page does.
#pragma once
#include <QString>

#include "platform/ui/propertysheet.h"

class QPaintEvent;

namespace riz {

class CRepPropSheet;

class CRepPage : public tqui::PropertyPage {
  Q_OBJECT
 public:
  // title: the text painted at the top of the page; empty paints none.
  CRepPage(int templateId, const QString& caption, QString title = {});
  // The replication sheet the page was added to; null on another sheet.
  CRepPropSheet* RepSheet() const;
  const QString& Title() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
};

}  // namespace riz
