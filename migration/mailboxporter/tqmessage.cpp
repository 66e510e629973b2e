// The mailbox model's few operations.
#include "migration/mailboxporter/tqmessage.h"

#include <fstream>
#include <iterator>

#include "migration/mailboxporter/tempfiles.h"

namespace mboxporter {

// An attachment that was given no path has "" here, for which RemoveTemp does nothing.
CTQMailAttach::~CTQMailAttach() { RemoveTemp(m_path); }

namespace {
constexpr std::size_t kDefaultBodyLimit = std::size_t(8) << 20;
// One limit for the whole process, not one for each message or store.
std::size_t g_bodyLimit = kDefaultBodyLimit;
}  // namespace

void SetBodyMemoryLimit(std::size_t bytes) { g_bodyLimit = bytes ? bytes : kDefaultBodyLimit; }
std::size_t BodyMemoryLimit() { return g_bodyLimit; }

bool CTQMessage::ReadBodyRtf(std::string* out) const {
  out->clear();
  if (m_bodyPath.empty()) {
    *out = m_bodyRtf;
    return true;
  }
  std::ifstream in(m_bodyPath, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end of the file does not set bad(); only a real read error does, so an empty file
  // counts as read.
  return !in.bad();
}

void CTQMessage::SetErrorText(const std::string& text) { m_error = "CTQMessage Error[" + text + "]"; }

}  // namespace mboxporter
