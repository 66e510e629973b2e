// Shared pieces of the action and transformation tests: a catalog whose
// collections are filled in memory, a document of fields with buffers of
// their own, and a mail profile whose outbox lies under the test's home.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "catalog/tqsysaction.h"
#include "catalog/tqsyscats.h"
#include "catalog/tqsysfield.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysmapping.h"
#include "kernel/actions/tqkfields.h"
#include "testsupport/tq_raw_odbc.h"

namespace tqktest {

// A catalog that is never opened: the tests file its objects directly.
class MemoryCatalog {
 public:
  MemoryCatalog();
  CTQSysCats* get() { return &m_cats; }
  CTQSysAction& AddAction(const std::string& name, const std::string& job, const std::string& relation,
                          short type, short events);
  CTQSysLink& AddLink(const std::string& name, const std::string& dsn);
  CTQSysField& AddField(const std::string& job, const std::string& relation, const std::string& field,
                        const std::string& inMapping, const std::string& outMapping,
                        const std::string& target = "");
  CTQSysMapping& AddMapping(const std::string& name, short type);

 private:
  CTQSysCats m_cats;
};

// One document: fields with their own buffers, handed out as a fields array.
class Document {
 public:
  tagTQFieldInfo& Text(const std::string& name, const std::string& value, TQInOut role = TQ_INOUT_IN,
                       TQLong bufferLength = 64);
  tagTQFieldInfo& Int(const std::string& name, int value, TQInOut role = TQ_INOUT_IN);
  tagTQFieldInfo& Double(const std::string& name, double value, TQInOut role = TQ_INOUT_IN);
  static void SetText(tagTQFieldInfo& f, const std::string& value);
  static std::string GetText(const tagTQFieldInfo& f);
  static int GetInt(const tagTQFieldInfo& f);
  static bool IsNull(const tagTQFieldInfo& f) { return *f.indicator == TQ_NULL_DATA; }
  TQKFieldArray& Fields() { return m_array; }

 private:
  tagTQFieldInfo& Add(const std::string& name, short cType, short sqlType, TQLong bufferLength, TQInOut role);
  std::deque<tagTQFieldInfo> m_infos;
  std::deque<std::vector<char>> m_buffers;
  std::deque<TQLen> m_indicators;
  TQKFieldArray m_array;
};

// Writes a default mail profile "Replication" whose outbox is under the
// test's home and empties that outbox.
void WriteDefaultMailProfile();
// The messages in the outbox, oldest first.
std::vector<std::string> SentMails();
// A header of a sent message ("" when absent); the body is not searched.
std::string MailHeader(const std::string& text, const std::string& name);

// Statements of the test's own, straight through the driver manager.
class RawSql {
 public:
  explicit RawSql(const std::string& dsn);
  bool ok() const { return m_odbc.ok(); }
  // Runs a statement that must succeed.
  void Exec(const std::string& sql);
  // Every row, its columns joined by "|", rows by ";".
  std::string Rows(const std::string& sql);

 private:
  tqtest::RawOdbc m_odbc;
};

}  // namespace tqktest
