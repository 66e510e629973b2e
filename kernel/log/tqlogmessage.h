// One message of a job log, and the statistics record a run closes with.
#pragma once
#include <memory>
#include <string>

#include "foundation/ctqutils/tqtypes.h"

enum TQLogMessageType {
  TQLOG_INFORMATION = 1,
  TQLOG_KERNEL = 2,      // the kernel puts "[Kernel]" in front of the text itself
  TQLOG_STATISTICS = 4,  // a count line of the closing statistics
  TQLOG_CRITICAL = 5,    // also reported to the event log
};

class CTQStatistics {
 public:
  CTQStatistics(TQLong insertsOnSource, TQLong deletesOnSource, TQLong updatesOnSource, TQLong insertsOnTarget,
                TQLong deletesOnTarget, TQLong updatesOnTarget, std::string sourceName, std::string targetName);
  CTQStatistics(const CTQStatistics&) = default;
  CTQStatistics& operator=(const CTQStatistics&) = default;
  virtual ~CTQStatistics() = default;

  TQLong InsertsOnSource() const { return m_insertsOnSource; }
  TQLong DeletesOnSource() const { return m_deletesOnSource; }
  TQLong UpdatesOnSource() const { return m_updatesOnSource; }
  TQLong InsertsOnTarget() const { return m_insertsOnTarget; }
  TQLong DeletesOnTarget() const { return m_deletesOnTarget; }
  TQLong UpdatesOnTarget() const { return m_updatesOnTarget; }
  const std::string& SourceName() const { return m_sourceName; }
  const std::string& TargetName() const { return m_targetName; }

 private:
  TQLong m_insertsOnSource;
  TQLong m_deletesOnSource;
  TQLong m_updatesOnSource;
  TQLong m_insertsOnTarget;
  TQLong m_deletesOnTarget;
  TQLong m_updatesOnTarget;
  std::string m_sourceName;
  std::string m_targetName;
};

class CTQLogMessage {
 public:
  CTQLogMessage(TQLogMessageType type, const std::string& text);
  // A statistics message: type 4, no text, and a copy of the record of its
  // own, so the caller may destroy its record afterwards.
  explicit CTQLogMessage(const CTQStatistics& statistics);
  CTQLogMessage(const CTQLogMessage&) = delete;
  CTQLogMessage& operator=(const CTQLogMessage&) = delete;
  virtual ~CTQLogMessage() = default;

  const std::string& GetMessageA() const { return m_text; }
  void AppendMessage(const std::string& text) { m_text += text; }
  TQLogMessageType GetMessageType() const { return m_type; }
  // The copy held by a statistics message; null for every other message.
  const CTQStatistics* GetStatistics() const { return m_statistics.get(); }

 private:
  TQLogMessageType m_type;
  std::string m_text;
  std::unique_ptr<CTQStatistics> m_statistics;
};
