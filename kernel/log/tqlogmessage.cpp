// Construction of log messages and statistics records.
#include "kernel/log/tqlogmessage.h"

#include <utility>

// Builds a log message in either of its two forms, plain text or statistics, and the statistics
// record itself, whose names are taken by value and moved into place.
CTQStatistics::CTQStatistics(TQLong insertsOnSource, TQLong deletesOnSource, TQLong updatesOnSource,
                             TQLong insertsOnTarget, TQLong deletesOnTarget, TQLong updatesOnTarget,
                             std::string sourceName, std::string targetName)
    : m_insertsOnSource(insertsOnSource),
      m_deletesOnSource(deletesOnSource),
      m_updatesOnSource(updatesOnSource),
      m_insertsOnTarget(insertsOnTarget),
      m_deletesOnTarget(deletesOnTarget),
      m_updatesOnTarget(updatesOnTarget),
      m_sourceName(std::move(sourceName)),
      m_targetName(std::move(targetName)) {}

CTQLogMessage::CTQLogMessage(TQLogMessageType type, const std::string& text) : m_type(type), m_text(text) {}

// The record is copied with both its names; m_text stays empty here, just as m_statistics stays
// null in a text message.
CTQLogMessage::CTQLogMessage(const CTQStatistics& statistics)
    : m_type(TQLOG_STATISTICS), m_statistics(std::make_unique<CTQStatistics>(statistics)) {}
