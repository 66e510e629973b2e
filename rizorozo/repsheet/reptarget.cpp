// The Target page's store: the connection and the table the job writes.
#include "rizorozo/repsheet/reptarget.h"

#include <QComboBox>

#include "catalog/tqsysreplica.h"
#include "foundation/dilcore/tqdatabase.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/rizorozoview.h"
#include "rizorozo/repsheet/repids.h"
#include "rizorozo/repsheet/repsheet.h"
#include "rizorozo/repsheet/repstrings.h"

namespace riz {

// Checks the target page's choices and stores them in the sheet's working record. The tests run
// from the connection to the table to the open database, and the first that fails shows its
// message and stops. Both names are written only after ResolveTable has succeeded.
CRepTarget::CRepTarget() : CRepSidePage(IDD_REP_TARGET, "Target", true) { SetHelpTopic(65676); }

bool CRepTarget::SaveToReplica() {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet || !HasWindow()) return true;
  std::string link = SelectedConnection();
  if (link.empty()) {
    tqui::ShowMessage(IDS_REP_NO_CONNECTION, tqui::MB_OK, this);
    connections_->setFocus();
    return false;
  }
  if (!FindLink(link)) {
    tqui::ShowMessage(tqui::FormatString(IDS_REP_LINK_MISSING, {link}), tqui::MB_OK, this);
    connections_->setFocus();
    return false;
  }
  std::string table = tables_->currentText().toStdString();
  if (table.empty()) {
    tqui::ShowMessage(IDS_REP_NO_TABLE, tqui::MB_OK, this);
    tables_->setFocus();
    return false;
  }
  // A side keeps its database object even when opening failed, so the pointer alone is not enough
  // and IsConnected is asked too.
  if (!sheet->m_pTgtDatabase || !sheet->m_pTgtDatabase->IsConnected()) {
    tqui::ShowMessage(IDS_REP_NO_TARGET, tqui::MB_OK, this);
    return false;
  }
  if (!ResolveTable()) return false;
  sheet->m_pReplica->ReplicaTableName = table;
  sheet->m_pReplica->ReplicaLinkName = link;
  return true;
}

}  // namespace riz
