// The watermark checkpoint thresholds of a document pass and their settings.
#include "kernel/tqkcheckpoint.h"

#include <algorithm>

#include "platform/registry/registry.h"

namespace {

// Reads the two thresholds from the registry and clamps them on construction; Due then compares
// the caller's running count and a steady clock with the values that Start or Saved last stored.
long ReadSetting(const char* name, long fallback) {
  long value = 0;
  if (!tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, name, value) || value < 0) return fallback;
  return value;
}

}  // namespace

TQKCheckpoint TQKCheckpoint::FromSettings() {
  return TQKCheckpoint(ReadSetting("CheckpointInterval", kDefaultIntervalMs),
                       ReadSetting("CheckpointDocuments", kDefaultDocuments));
}

TQKCheckpoint::TQKCheckpoint(long intervalMs, long documents)
    : m_intervalMs(std::max(0L, intervalMs)), m_documents(std::max<long>(kMinimumDocuments, documents)) {}

void TQKCheckpoint::Start(int written) {
  m_writtenAtSave = written;
  m_savedAt = Clock::now();
}

bool TQKCheckpoint::Due(int written) const {
  const long since = static_cast<long>(written) - m_writtenAtSave;
  // Tested before both thresholds, so even an interval of 0 waits for 25 documents. With the
  // defaults, 24 are not due, 25 are after one second, and 1,000 are at once.
  if (since < kMinimumDocuments) return false;
  if (since >= m_documents) return true;
  return Clock::now() - m_savedAt >= std::chrono::milliseconds(m_intervalMs);
}

void TQKCheckpoint::Saved(int written) {
  m_writtenAtSave = written;
  m_savedAt = Clock::now();
}
