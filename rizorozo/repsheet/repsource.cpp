// The Source page's store: the connection and the table the job reads.
#include "rizorozo/repsheet/repsource.h"

#include <QComboBox>

#include "catalog/tqsysreplica.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/repsheet/repids.h"
#include "rizorozo/repsheet/repsheet.h"
#include "rizorozo/repsheet/repstrings.h"

namespace riz {

CRepSource::CRepSource() : CRepSidePage(IDD_REP_SOURCE, "Source", false) { SetHelpTopic(65675); }

bool CRepSource::SaveToReplica() {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet || !HasWindow()) return true;
  std::string link = SelectedConnection();
  if (link.empty()) {
    tqui::ShowMessage(IDS_REP_NO_CONNECTION, tqui::MB_OK, this);
    connections_->setFocus();
    return false;
  }
  std::string table = tables_->currentText().toStdString();
  if (table.empty()) {
    tqui::ShowMessage(IDS_REP_NO_TABLE, tqui::MB_OK, this);
    tables_->setFocus();
    return false;
  }
  // Without a connected database the sheet's OK refuses later (no source).
  if (!sheet->m_pSrcDatabase) return true;
  if (!ResolveTable()) return false;
  sheet->m_pReplica->SrcRelation = table;
  sheet->m_pReplica->SrcLinkName = link;
  return true;
}

}  // namespace riz
