// The mailbox model's few operations.
#include "migration/mailboxporter/tqmessage.h"

#include "migration/mailboxporter/tempfiles.h"

namespace mboxporter {

CTQMailAttach::~CTQMailAttach() { RemoveTemp(m_path); }

void CTQMessage::SetErrorText(const std::string& text) { m_error = "CTQMessage Error[" + text + "]"; }

}  // namespace mboxporter
