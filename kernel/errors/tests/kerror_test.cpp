// The kernel's messages: the table's texts, the safe argument formatter,
// the plain holder's accumulation rules, the run holder's log lines and
// event-log report, and the key lines and kind names of job messages.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqfield.h"
#include "kernel/errors/tqkerror.h"
#include "kernel/errors/tqkkeyline.h"
#include "kernel/errors/tqklogerror.h"
#include "kernel/errors/tqkmessages.h"
#include "kernel/log/tqeventreport.h"
#include "kernel/log/tqlog.h"
#include "platform/eventlog/eventlog.h"

namespace {

// Drives the table, the formatter, both holders, the key lines and the kind names through their
// public calls and compares exact texts. Tests of the run holder write to a CTQLog, read its lines
// back with Messages and strip the time stamp with TextOf. Event-log checks note the last record
// number first and read what came after it, so the holder has to be destroyed before its report
// can be counted. KeyDef and KeyField stand in for an access definition and its columns, so key
// lines need no data source.
std::vector<std::string> Messages(const CTQLog& log) {
  std::vector<std::string> out;
  log.GetLogMessages(0, out);
  return out;
}

// The pattern has to cover the whole line, from the leading line break through date and time to
// the text. A line of another shape comes back inside a marker, so the failing comparison prints
// what the log really held. The dot does not match line breaks, so a text spanning several lines
// ends up in the marker too.
std::string TextOf(const std::string& line) {
  static const std::regex kLine("\r\n\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d (.*)");
  std::smatch m;
  return std::regex_match(line, m, kLine) ? m[1].str() : "<not a log line: " + line + ">";
}

// Pass the record number taken before the tested action; reports left in the event log by earlier
// runs then stay out of the count.
std::vector<tqevent::EventRecord> EngineEventsAfter(std::int64_t record) {
  return tqevent::ReadEvents({TQ_ENGINE_EVENT_SOURCE, 0, record, 0});
}

}  // namespace

TEST(KernelMessages, TableHoldsTheNinetyOneTextsExactly) {
  std::vector<unsigned> ids = TQKMessageIds();
  // The ids run from 1 to 109 with 18 gaps: 25, 26, 28, 29, 38 to 49, 56 and 82. That leaves 109 -
  // 18 = 91, so adding a message means changing this count.
  EXPECT_EQ(ids.size(), 91u);
  EXPECT_EQ(ids.front(), 1u);
  EXPECT_EQ(ids.back(), 109u);
  // Many of these texts carry doubled, leading or trailing blanks, a missing blank or an odd
  // spelling. They are compared exactly, so tidying a text in the table fails here.
  struct Case {
    unsigned id;
    const char* text;
  } cases[] = {
      {1, "Updated Key [%s] = [%s]"},
      {13, "Error encountered during Replication/Import/Export  to External Data Source"},
      {22, "Starting Replication:  %s"},
      {23, "Replicating %s to%s ......"},
      {58, "Error encountered while executing Replication "},
      {62, " completed successfully"},
      {63, "\"Replication Conflict encountered on this Replication: %s\""},
      {64, "Error encountered while sending Mail for Replicaton Conflict Notification"},
      {66, "Non Critical Error encountered during the Replication\\Import\\Export"},
      {83, "No Columns found in the System Catalog for this Table %s "},
      {100, "Deletion Scan will not proceed because an unrecoverable non critical error  has occurred"},
      {109, "Table creation error : %s"},
      // Ids the table does not hold load as "".
      {0, ""}, {25, ""}, {26, ""}, {28, ""}, {56, ""}, {82, ""}, {110, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TQKLoadMessage(c.id), c.text) << c.id;
}

TEST(KernelMessages, FormatterFillsPlaceholdersOnlyFromTheArgumentsGiven) {
  using Args = std::vector<std::string>;
  // The "%-5.2s" case shows that width and precision are read over and not applied: "xyz" goes in
  // whole, neither cut to two characters nor padded to five. A lone "%" at the end and "%y" are
  // kept as written and use up no argument.
  struct Case {
    const char* tmpl;
    Args args;
    const char* expected;
  } cases[] = {
      {"Replicating %s to %s ......", {"A", "B"}, "Replicating A to B ......"},
      {"Replicating %s to %s ......", {"A"}, "Replicating A to  ......"},
      {"Replicating %s to %s ......", {}, "Replicating  to  ......"},
      {"Connection %s does not exist", {"L1", "extra"}, "Connection L1 does not exist"},
      {"%d documents processed", {"12"}, "12 documents processed"},
      {"%d documents processed", {"not a number"}, "not a number documents processed"},
      {"Total %ld document, %-5.2s|", {"7", "xyz"}, "Total 7 document, xyz|"},
      {"100%% done %", {"unused"}, "100% done %"},
      {"%y stays", {"a"}, "%y stays"},
      {"value %s", {"%s %d %n"}, "value %s %d %n"},  // arguments are never read as templates
  };
  for (const auto& c : cases) EXPECT_EQ(TQKFormat(c.tmpl, c.args), c.expected) << c.tmpl;

  // Message 61 alternates %s and %ld six times, so it takes twelve arguments. The counts are
  // passed as text as well, because the formatter inserts strings whatever the conversion letter
  // says.
  Args twelve = {"T", "1", "T", "2", "T", "3", "S", "4", "S", "5", "S", "6"};
  EXPECT_EQ(TQKFormatMessage(61, twelve),
            "Documents inserted to T:1.  Documents updated to T:2. Documents deleted to T:3. "
            "Documents inserted to S:4. Documents updated to S:5. Documents deleted to S:6.");
}

TEST(KernelErrorHolder, AccumulatesLinesKeepsTheHighestLevelAndHandsThemOverOnce) {
  CTQKError holder;
  std::string text = "stale";
  // 9 is none of the defined levels, so finding it again after the call proves that GetError did
  // not write to it.
  ERRORLEVEL level = 9;
  EXPECT_EQ(holder.GetError(text, level), 100);
  EXPECT_EQ(text, "");
  EXPECT_EQ(level, 9);  // untouched when nothing is held

  holder.SetError("first", TQK_LEVEL_ERROR);
  holder.SetError(std::string("second"), TQK_LEVEL_WARNING);
  // The unsigned literal selects the message-id overload. A bare 0 would not compile, since it
  // converts equally well to a null const char*.
  holder.SetError(21u, TQK_LEVEL_INFO);
  EXPECT_EQ(holder.GetError(text, level), 0);
  EXPECT_EQ(text, "first\r\nsecond\r\nConnection Error");
  // The levels arrive as 4, 2, 0, and the later, lower ones must not pull the result down from 4.
  EXPECT_EQ(level, TQK_LEVEL_ERROR);
  EXPECT_EQ(holder.GetError(text, level), 100);

  // Empty texts and ids without text add only the separator, and only
  // after held text.
  holder.SetError("", TQK_LEVEL_WARNING);
  EXPECT_EQ(holder.GetText(), "");
  // The level rises even though no text is held.
  EXPECT_EQ(holder.GetLevel(), TQK_LEVEL_WARNING);
  holder.SetError("a", 0);
  holder.SetError("", 0);
  holder.SetError(56u, 0);
  // "a" is followed by two empty additions, one from the empty text and one from id 56, each
  // leaving just its separator.
  EXPECT_EQ(holder.GetText(), "a\r\n\r\n");

  // The copy has its own text and level, so clearing the original must not reach it.
  CTQKError copy = holder;
  holder.ClearError();
  EXPECT_EQ(holder.GetText(), "");
  EXPECT_EQ(holder.GetLevel(), 0);
  EXPECT_EQ(copy.GetText(), "a\r\n\r\n");
  EXPECT_EQ(copy.GetLevel(), TQK_LEVEL_WARNING);
}

TEST(KernelLogErrorHolder, LevelsChooseLogLineAndEventLogReport) {
  // Has to be taken before the holder exists, so that the report written by its destructor counts
  // as new.
  std::int64_t before = tqevent::LastRecordNumber();
  CTQLog log("Job A");
  {
    CTQKLogError holder(&log);
    holder.SetError(53u, TQK_LEVEL_INFO);
    holder.SetError("action failed", TQK_LEVEL_ACTION);
    holder.SetError(std::string("mail failed"), TQK_LEVEL_WARNING);
    holder.SetError(105u, TQK_LEVEL_ERROR);  // its placeholder stays as the table has it
    holder.SetErrorArgs(98, {"Src Link"}, TQK_LEVEL_ERROR);
    holder.SetError("", TQK_LEVEL_INFO);
    // Id 56 has no text, so like the empty string before it, it adds neither a log line nor a
    // separator. Seven calls therefore give five lines.
    holder.SetError(56u, TQK_LEVEL_INFO);

    struct Line {
      int type;
      const char* text;
    } expected[] = {
        {TQLOG_INFORMATION, "Connecting ......"},
        {TQLOG_KERNEL, "[Kernel]action failed"},
        {TQLOG_KERNEL, "[Kernel]mail failed"},
        {TQLOG_KERNEL, "[Kernel]Specified Replication definition <%s> not found in system catalog"},
        {TQLOG_KERNEL, "[Kernel]Connection Src Link does not exist"},
    };
    std::vector<std::string> lines = Messages(log);
    // Stops the test on a wrong count, since the loop below indexes expected by the number of log
    // lines.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(TextOf(lines[i]), expected[i].text);
      EXPECT_EQ(log.GetMessageTypeAt(static_cast<int>(i)), expected[i].type);
    }
    EXPECT_EQ(holder.GetLevel(), TQK_LEVEL_ERROR);
    EXPECT_EQ(holder.GetText(),
              "Connecting ......\r\naction failed\r\nmail failed\r\n"
              "Specified Replication definition <%s> not found in system catalog\r\n"
              "Connection Src Link does not exist");
    EXPECT_TRUE(EngineEventsAfter(before).empty());  // reported when the run's holder goes
  }
  auto events = EngineEventsAfter(before);
  // Both error messages must share one record; the assertion also guards the access to events[0].
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, EVENTLOG_ERROR_TYPE);
  ASSERT_EQ(events[0].strings.size(), 2u);
  EXPECT_EQ(events[0].strings[0], "VeltraneEngine Critical Error:");
  // The second string is the holder's summary: the two error-level lines with their prefix, joined
  // by ".". The action and warning lines went to the log but are left out here.
  EXPECT_EQ(events[0].strings[1],
            "[Kernel]Specified Replication definition <%s> not found in system catalog."
            "[Kernel]Connection Src Link does not exist");
}

TEST(KernelLogErrorHolder, ArgumentMessagesNeverReadMissingOrMismatchedArguments) {
  CTQLog log("Job A");
  CTQKLogError holder(&log);
  // Message 12 has two placeholders. With no arguments both stay empty, and with one the first is
  // filled and the second stays empty.
  holder.SetErrorArgs(12, {}, TQK_LEVEL_INFO);
  holder.SetErrorArgs(12, {"Only"}, TQK_LEVEL_INFO);
  // Message 87 uses %d, yet a word is accepted, because the argument is inserted as text and not
  // converted to a number.
  holder.SetErrorArgs(87, {"many"}, TQK_LEVEL_INFO);
  holder.SetErrorArgs(56, {"x"}, TQK_LEVEL_WARNING);  // no such message: level only
  std::vector<std::string> lines = Messages(log);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(TextOf(lines[0]), "Replicating  to  ......");
  EXPECT_EQ(TextOf(lines[1]), "Replicating Only to  ......");
  EXPECT_EQ(TextOf(lines[2]), "many documents processed");
  EXPECT_EQ(holder.GetLevel(), TQK_LEVEL_WARNING);
}

TEST(KernelLogErrorHolder, WithoutALogOnlyAccumulatesAndReportsNothing) {
  std::int64_t before = tqevent::LastRecordNumber();
  {
    CTQKLogError holder;
    holder.SetError("bad", TQK_LEVEL_ERROR);
    holder.SetErrorArgs(98, {"L"}, TQK_LEVEL_ERROR);
    EXPECT_EQ(holder.GetText(), "bad\r\nConnection L does not exist");
    EXPECT_EQ(holder.GetLevel(), TQK_LEVEL_ERROR);
    // Without a log the holder leaves before it gathers the summary, even for error-level
    // messages. With an empty summary the destructor has nothing to report.
    EXPECT_EQ(holder.GetErrorSummary(), "");
  }
  EXPECT_TRUE(EngineEventsAfter(before).empty());
}

namespace {

// Gives the key-line builder a definition it can read field lists from; the SQL and record-set
// calls just answer 0. The using declaration keeps the base class's other ExecuteSQL overloads
// visible, which the override would otherwise hide.
struct KeyDef : CTQAccessDef {
  KeyDef() : CTQAccessDef(TQ_ACCESSDEF_STATEMENT, nullptr, TQ_ACCESS_UPDATE, "") {}
  TQLong PrepareSQL() override { return 0; }
  using CTQAccessDef::ExecuteSQL;
  TQLong ExecuteSQL() override { return 0; }
  TQLong OpenRecordSet(CTQRecordSet*&) override { return 0; }
  TQLong CloseRecordSet() override { return 0; }
};

// A text field over a buffer of its own; keyPosition 0 is not a key.
struct KeyField {
  // The field information points into this object's own text and length members. A KeyField must
  // therefore stay where it was built: in a copied or moved one, field would still refer to the
  // old object's members.
  KeyField(const char* name, TQLong keyPosition, const char* value) : text(value ? value : "") {
    tagTQFieldInfo info;
    info.name = name;
    info.keyPosition = keyPosition;
    // The same value that tqkkeyline.cpp calls kCChar and uses as its conversion target.
    info.cType = 1;
    info.value = text.data();
    // A null value is marked by the indicator alone, since text.data() is a valid pointer even for
    // an empty string.
    length = value ? static_cast<TQLen>(text.size()) : TQ_NULL_DATA;
    info.indicator = &length;
    info.bufferLength = static_cast<TQLong>(text.size());
    field = CTQField(nullptr, info);
  }
  std::string text;
  TQLen length;
  CTQField field;
};

}  // namespace

TEST(KernelKeyLine, KeysGoInKeyPositionOrderFromSearchFieldsOrColumns) {
  KeyField id("ID", 1, nullptr);
  KeyField region("Region", 2, "North");
  KeyField name("Name", 0, "ignored");
  KeyField code("Code", 1, "C-7");
  KeyField plain("Plain", 0, "p");
  // 80 bytes are more than the 64-byte conversion buffer holds, so the shown value ends after 63,
  // leaving room for the terminator.
  std::string longValue(80, 'x');
  KeyField wide("Wide", 1, longValue.c_str());

  // In the second case Region has position 2 and ID position 1, so ID comes first although it is
  // listed last, and Name with position 0 is left out. Region alone gives an empty line, because
  // the search for position 1 already fails. Kind 3 would be deleted and updated combined, but
  // kinds are compared as whole values.
  struct Case {
    const char* what;
    std::vector<CTQField*> search;
    std::vector<CTQField*> columns;
    int kind;
    std::string expected;
  } cases[] = {
      {"null key of an update", {&id.field}, {}, TQK_KEY_UPDATED, "[Kernel]Updated Key [ID] = [Null]"},
      {"positions, not list order", {&region.field, &name.field, &id.field}, {}, TQK_KEY_INSERTED,
       "[Kernel]Inserted Key [ID] = [Null], [Region] = [North]"},
      {"columns when no search key", {&plain.field}, {&code.field}, TQK_KEY_DELETED,
       "[Kernel]Deleted Key [Code] = [C-7]"},
      {"error kinds", {&code.field}, {}, TQK_KEY_ERROR, "[Kernel]Error on this document with Key Field [Code] = [C-7]"},
      {"warning", {&code.field}, {}, TQK_KEY_WARNING,
       "[Kernel]Warning on this document with Key Field [Code] = [C-7]"},
      {"retrieved", {&code.field}, {}, TQK_KEY_RETRIEVED_ERROR,
       "[Kernel]Error on this retrieved document with Key Field [Code] = [C-7]"},
      {"value cut to 63 bytes", {&wide.field}, {}, TQK_KEY_UPDATED,
       "[Kernel]Updated Key [Wide] = [" + std::string(63, 'x') + "]"},
      {"no key positions", {&plain.field}, {&name.field}, TQK_KEY_UPDATED, ""},
      {"position 2 without 1", {&region.field}, {}, TQK_KEY_UPDATED, ""},
      {"unknown kind", {&code.field}, {}, 3, ""},
  };
  for (const auto& c : cases) {
    // A new definition for each case keeps the previous case's fields out of the lists.
    KeyDef def;
    for (CTQField* f : c.search) def.AddToSearchFields(f);
    for (CTQField* f : c.columns) def.AddToFields(f);
    EXPECT_EQ(TQKBuildKeyLine(def, c.kind), c.expected) << c.what;
  }
}

TEST(KernelKindName, EachConnectionTypeHasItsName) {
  // Just the ODBC rows depend on the DBMS name; the "x" given with Exchange must be ignored. The
  // value 9 matches none of the handled types and falls to the general name.
  struct Case {
    TQConnectionType type;
    const char* dbms;
    const char* expected;
  } cases[] = {
      {TQ_CONN_ODBC, "POSTGRESQL", "POSTGRESQL"}, {TQ_CONN_ODBC, "", ""},
      {TQ_CONN_EXCHANGE, "x", "Exchange Message Store"}, {TQ_CONN_GROUPWISE, "", "Groupwise Message Store"},
      {TQ_CONN_NOTES, "", "Lotus Notes NSF"}, {TQ_CONN_SAP, "", "SAP R/3"},
      {TQ_CONN_NONE, "", "External Data Source"}, {static_cast<TQConnectionType>(9), "", "External Data Source"},
  };
  for (const auto& c : cases) EXPECT_EQ(TQKKindName(c.type, c.dbms), c.expected) << c.type;
}
