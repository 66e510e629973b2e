// The Column Mapping page: the button that opens the mapping dialog and
// the check that the job maps at least one column.
#include "rizorozo/repsheet/repmapping.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/ctqutils/tqcollection.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/mapping/columnmappingdlg.h"
#include "rizorozo/mapping/mappingids.h"
#include "rizorozo/repsheet/repids.h"
#include "rizorozo/repsheet/repmessages.h"
#include "rizorozo/repsheet/reppagectrls.h"
#include "rizorozo/repsheet/repsheet.h"

namespace riz {

// Opens the mapping dialog on the sheet's two tables and refuses Next and Apply while no column is
// mapped. OnDefineMapping lends the sheet's sessions, databases, tables and mapping collection to
// the dialog and takes a collection back; CheckMappings then looks only at that collection. The
// constructor registers the message texts first, because the refusals are shown by string id.
CRepMapping::CRepMapping() : CRepPage(IDD_REP_MAPPING, "Column Mapping", "Column Mapping") {
  SetHelpTopic(kMappingPageHelpTopic);
  repmsg::RegisterStrings();
}

void CRepMapping::CreateControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 60, 24, 12);
  auto* text = new QLabel(
      "Choose which Source column is replicated into which Target column, and mark the key columns that identify "
      "a record in both. Data transformations may change the values on their way.",
      this);
  text->setWordWrap(true);
  outer->addWidget(text);
  outer->addSpacing(16);
  auto* define = new QPushButton("&Define Column Mapping ...", this);
  tqui::SetControlId(define, IDC_MAPPAGE_DEFINE);
  outer->addWidget(define, 0, Qt::AlignHCenter);
  outer->addStretch();
  connect(define, &QPushButton::clicked, this, [this] { OnDefineMapping(); });
}

void CRepMapping::OnDefineMapping() {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet) return;
  // The dialog needs both tables. The source is tested first, so when both are missing only the
  // source message appears.
  if (!sheet->m_pSrcTable) {
    tqui::ShowMessage(repmsg::kNoSourceConnection, tqui::MB_OK, this);
    return;
  }
  if (!sheet->m_pTgtTable) {
    tqui::ShowMessage(repmsg::kNoTargetConnection, tqui::MB_OK, this);
    return;
  }
  CColumnMappingDlg dialog(sheet->m_pSrcSession, sheet->m_pSrcDatabase, sheet->m_pSrcTable, sheet->m_pTgtSession,
                           sheet->m_pTgtDatabase, sheet->m_pTgtTable, sheet->m_pFields, sheet->m_bHistoryLocked != 0,
                           kMapJobColumns, nullptr);
  dialog.DoModal();
  // OK replaced the collection it was given; Cancel hands back the same.
  sheet->m_pFields = dialog.GetFields();
}

bool CRepMapping::CheckMappings() {
  CRepPropSheet* sheet = RepSheet();
  // A missing sheet or a null collection is refused the same way as an empty one.
  if (sheet && sheet->m_pFields && sheet->m_pFields->GetCount() > 0) return true;
  tqui::ShowMessage(repmsg::kNoColumnMapping, tqui::MB_OK, this);
  return false;
}

bool CRepMapping::OnSetActive() {
  if (Sheet()) Sheet()->SetWizardButtons(tqui::PSWIZB_BACK | tqui::PSWIZB_NEXT);
  return CRepPage::OnSetActive();
}

// The base class applies only after the check has passed.
bool CRepMapping::OnApply() { return CheckMappings() && CRepPage::OnApply(); }

// 0 lets the wizard move on to the following page, and -1 keeps it on this one.
int CRepMapping::OnWizardNext() { return CheckMappings() ? 0 : -1; }

}  // namespace riz
