// What every page of the replication sheet shares: finding its sheet (a
// page borrowed by another job's sheet finds none and uses that sheet's
// record instead) and painting its title the way every page does.
#pragma once
#include <QString>
#include <functional>

#include "platform/ui/propertysheet.h"

class CTQSysReplica;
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

  // The job record the page edits: the replication sheet's working record,
  // or, on another job's sheet, what that sheet's hook answers for it.
  CTQSysReplica* JobRecord() const;
  using JobRecordHook = std::function<CTQSysReplica*(tqui::PropertySheet*)>;
  static void SetJobRecordHook(JobRecordHook hook);

  // The wizard buttons of the sheet (harmless in property-sheet mode).
  void SetWizardButtons(unsigned flags);
  // The room the painted title takes at the top of the page.
  static constexpr int kTitleHeight = 46;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
};

}  // namespace riz
