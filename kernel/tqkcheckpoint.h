// When a document pass saves its incremental-column watermarks. Saving
// means a catalog commit, so it is held back until at least a minimum of
// documents were written since the last save and then until a time or a
// document threshold has passed; the pass always saves at its end. The
// thresholds are settings under the server key (CheckpointInterval in
// milliseconds, CheckpointDocuments), with defaults of one second and
// 1,000 documents.
#pragma once
#include <chrono>

class TQKCheckpoint {
 public:
  static constexpr int kMinimumDocuments = 25;
  static constexpr long kDefaultIntervalMs = 1000;
  static constexpr long kDefaultDocuments = 1000;

  // Thresholds from the settings; missing values take the defaults.
  static TQKCheckpoint FromSettings();
  TQKCheckpoint(long intervalMs, long documents);

  // The pass begins: nothing written since the last save.
  void Start(int written);
  // Whether a save is due after a document, given the pass's written count.
  bool Due(int written) const;
  // A save happened at this written count.
  void Saved(int written);

  long IntervalMs() const { return m_intervalMs; }
  long Documents() const { return m_documents; }

 private:
  using Clock = std::chrono::steady_clock;
  long m_intervalMs;
  long m_documents;
  int m_writtenAtSave = 0;
  Clock::time_point m_savedAt = Clock::now();
};
