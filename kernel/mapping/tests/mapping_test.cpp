// Transformations over in-memory documents: lookup tables with their text
// format and cache, scripts by direction, announcements, failures, and the
// transpose of a lookup table.
#include <gtest/gtest.h>

#include "kernel/actions/tests/action_fixture.h"
#include "kernel/mapping/tqkmapping.h"

namespace {

using tqktest::Document;
using tqktest::MemoryCatalog;

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The catalog and the mapping object last for a whole test, so cached tables and announcements
// already made carry over from one Run to the next. Several tests rely on this.
class Mappings : public ::testing::Test {
 protected:
  CTQSysMapping& Lookup(const std::string& name, const std::string& when, const std::string& to) {
    auto& m = catalog.AddMapping(name, TQ_MAPPING_TABLE);
    m.MappingTableWhen = when;
    m.MappingTableTo = to;
    return m;
  }
  // Returns the result instead of asserting it, so that a test can also expect a failure. It
  // checks on the way that a mapping neither adds nor removes fields, whether it succeeds or
  // fails.
  TQLong Run(Document& doc, MAPPING_TYPE direction = TQK_MAPPING_IN, const std::string& relation = "Job1") {
    std::size_t size = doc.Fields().size();
    TQLong rc = mapping.Execute(catalog.get(), direction, "Job1", relation, doc.Fields());
    EXPECT_EQ(doc.Fields().size(), size);
    return rc;
  }
  MemoryCatalog catalog;
  CTQKMapping mapping;
};

// A value is replaced only when it equals an entry exactly, including its case: "B" becomes
// "Beta", but "b" and "C" pass through unchanged with result 0. A null value stays null.
TEST_F(Mappings, LookupTableReplacesExactEntriesOnly) {
  Lookup("Letters", "A@@B@@", "Alpha@@Beta@@");
  catalog.AddField("Job1", "Job1", "Code", "Letters", "");
  struct Case {
    const char* value;
    bool null;
    const char* expected;
  } cases[] = {{"B", false, "Beta"}, {"A", false, "Alpha"}, {"C", false, "C"}, {"b", false, "b"},
               {"", true, "<null>"}};
  for (const auto& c : cases) {
    Document doc;
    auto& code = doc.Text("Code", c.value);
    // The null mark is set after Text has filled the field, so that it is what the mapping sees.
    if (c.null) *code.indicator = TQ_NULL_DATA;
    ASSERT_EQ(Run(doc), 0) << mapping.GetNativeErrorText();
    EXPECT_EQ(Document::GetText(code), c.expected) << c.value;
  }
}

// A number is looked up by its text and the replacement is turned back into a number: 7 is found
// as "7", replaced by "70" and stored as 70. For 8 the replacement is "eighty", which cannot be
// converted.
TEST_F(Mappings, NumbersGoThroughTextAndBack) {
  Lookup("Scale", "7@@8@@", "70@@eighty@@");
  catalog.AddField("Job1", "Job1", "Amount", "Scale", "");
  Document doc;
  auto& amount = doc.Int("Amount", 7);
  ASSERT_EQ(Run(doc), 0);
  EXPECT_EQ(Document::GetInt(amount), 70);
  // A replacement that is no number fails and leaves the value as it was.
  Document other;
  auto& eight = other.Int("Amount", 8);
  EXPECT_EQ(Run(other), -1);
  EXPECT_EQ(Document::GetInt(eight), 8);
  EXPECT_TRUE(Has(mapping.GetNativeErrorText(), "Error encountered on this Data Transformation: Scale"));
}

// The same value "A" must give "Alpha" or "Ant" depending on the transformation assigned to the
// field, even though one mapping object with one cache serves both.
TEST_F(Mappings, EachTransformationUsesItsOwnTable) {
  // Two relations whose first field has a lookup of its own: a cache by
  // field position alone would reuse the first table for the second.
  Lookup("Greek", "A@@", "Alpha@@");
  Lookup("Animals", "A@@", "Ant@@");
  catalog.AddField("Job1", "R1", "Status", "Greek", "");
  catalog.AddField("Job1", "R2", "Kind", "Animals", "");
  Document first;
  auto& status = first.Text("Status", "A");
  // The relation name selects which field assignments apply, so this run uses only "Greek" and the
  // next only "Animals".
  ASSERT_EQ(Run(first, TQK_MAPPING_IN, "R1"), 0);
  Document second;
  auto& kind = second.Text("Kind", "A");
  ASSERT_EQ(Run(second, TQK_MAPPING_IN, "R2"), 0);
  EXPECT_EQ(Document::GetText(status), "Alpha");
  EXPECT_EQ(Document::GetText(kind), "Ant");
  EXPECT_EQ(mapping.CachedTableCount(), 2u);

  // One field named twice gets each row's own transformation, in order.
  catalog.AddField("Job1", "R3", "Code", "Greek", "", "Code1");
  catalog.AddField("Job1", "R3", "Code", "Animals", "", "Code2");
  Document twice;
  auto& one = twice.Text("Code", "A");
  auto& two = twice.Text("Code", "A");
  ASSERT_EQ(Run(twice, TQK_MAPPING_IN, "R3"), 0);
  // The order of the two rows is left open, but the two fields must get different tables. Had both
  // rows been applied to the first field, "A" would become "Alpha", which "Animals" does not
  // contain, and the result would be "Alpha,A".
  EXPECT_EQ(Document::GetText(one) + "," + Document::GetText(two) == "Alpha,Ant" ||
                Document::GetText(one) + "," + Document::GetText(two) == "Ant,Alpha",
            true)
      << Document::GetText(one) << "," << Document::GetText(two);
}

// The script joins two fields, one of which is visible in one direction only. "Name" is a search
// field and is seen both ways; "Secret" is an input field and is seen only by TQK_MAPPING_IN. In
// the other direction it reads as empty, which gives "Ann-" instead of "Ann-s3".
TEST_F(Mappings, ScriptsSeeTheFieldsOfTheirDirection) {
  auto& m = catalog.AddMapping("Tag", TQ_MAPPING_SCRIPT);
  m.MappingScript = "Name = Name & \"-\" & Secret";
  // The fourth argument names the transformation for TQK_MAPPING_IN and the fifth the one for the
  // other direction. Both are set here so that the same script runs each way.
  catalog.AddField("Job1", "Job1", "Name", "Tag", "Tag");
  struct Case {
    MAPPING_TYPE direction;
    const char* expected;
  } cases[] = {{TQK_MAPPING_OUT, "Ann-"}, {TQK_MAPPING_IN, "Ann-s3"}};
  for (const auto& c : cases) {
    Document doc;
    auto& name = doc.Text("Name", "Ann", TQ_INOUT_SEARCH);
    doc.Text("Secret", "s3", TQ_INOUT_IN);
    ASSERT_EQ(Run(doc, c.direction), 0) << mapping.GetNativeErrorText();
    EXPECT_EQ(Document::GetText(name), c.expected) << c.direction;
  }
}

// "Upper" is assigned to two fields but announced once, and a second run on the same mapping
// object announces nothing. Assignments to a disabled or unknown transformation do not make the
// run fail.
TEST_F(Mappings, AnnouncesOnceSkipsDisabledAndStopsAtTheFirstFailure) {
  auto& upper = catalog.AddMapping("Upper", TQ_MAPPING_SCRIPT);
  upper.MappingScript = "Name = UCase(Name) : City = UCase(City)";
  catalog.AddMapping("Off", TQ_MAPPING_SCRIPT).Enabled = 0;
  // Had this disabled script run, it would have set Name to "off"; the expected "ANN" shows that
  // it did not.
  catalog.get()->m_mappings->Find<CTQSysMapping>("Off")->MappingScript = "Name = \"off\"";
  catalog.AddField("Job1", "Job1", "Name", "Upper", "");
  catalog.AddField("Job1", "Job1", "City", "Upper", "");
  catalog.AddField("Job1", "Job1", "Zip", "Off", "");
  catalog.AddField("Job1", "Job1", "Other", "Missing", "");
  Document doc;
  auto& name = doc.Text("Name", "ann");
  doc.Text("City", "rome");
  ASSERT_EQ(Run(doc), 0);
  EXPECT_EQ(Document::GetText(name), "ANN");
  EXPECT_EQ(mapping.GetNativeErrorText(), "Applying Data Transformation: Upper");
  ASSERT_EQ(Run(doc), 0);
  EXPECT_EQ(mapping.GetNativeErrorText(), "");

  // Type 3 is neither a script nor a lookup table. The document below has no "Name" field, yet the
  // run fails, so the type is refused even when the assigned field is absent.
  catalog.AddMapping("Odd", 3);
  catalog.AddField("Job1", "Job2", "Name", "Odd", "");
  catalog.AddField("Job1", "Job2", "City", "Upper", "");
  Document bad;
  auto& city = bad.Text("City", "oslo");
  EXPECT_EQ(mapping.Execute(catalog.get(), TQK_MAPPING_IN, "Job1", "Job2", bad.Fields()), -1);
  const std::string& text = mapping.GetNativeErrorText();
  EXPECT_TRUE(Has(text, "Invalid Mapping Type\r\nError encountered on this Data Transformation: Odd")) << text;
  // Which of the two rows comes first is the collection's order; after the
  // failure nothing more is applied.
  EXPECT_TRUE(Document::GetText(city) == "oslo" || Document::GetText(city) == "OSLO");
}

// Pins down the list format: "@@" ends an entry instead of standing between two, so "A@@B@@" holds
// exactly two. Blanks belong to the entry, and an empty entry is a valid key: "@@A@@" maps "" to
// "empty" and "A" to "1".
TEST(MappingTable, ParsesTheDesignProgramsLists) {
  struct Case {
    const char* when;
    const char* to;
    const char* key;
    // 0 means the key was found, even if its replacement is empty; 100 means there is no such
    // entry.
    TQLong rc;
    const char* replacement;
  } cases[] = {
      {"A@@B@@", "1@@2@@", "B", 0, "2"},
      {"A@@A@@", "1@@2@@", "A", 0, "2"},      // a later entry replaces an earlier one
      {"A@@B@@tail", "1@@2@@", "tail", 100, ""},  // text after the last separator is ignored
      {"A@@B@@", "1@@", "B", 0, ""},           // past the end of the "to" list: empty
      {"@@A@@", "empty@@1@@", "", 0, "empty"},
      {"a b@@", " x @@", "a b", 0, " x "},
      {"", "", "", 100, ""},
  };
  for (const auto& c : cases) {
    CTQKMappingTable table;
    table.Parse(c.when, c.to);
    std::string replacement;
    EXPECT_EQ(table.Lookup(c.key, replacement), c.rc) << c.when << " / " << c.key;
    // After a miss the replacement is not compared, so this test promises nothing about its
    // content.
    if (c.rc == 0) EXPECT_EQ(replacement, c.replacement) << c.when;
  }
}

// Transposing swaps the two lists, so that "A" to "1" becomes "1" to "A". An empty replacement is
// kept as an entry: "C" maps to "", and the new "when" list ends with that empty key.
TEST(MappingTable, TransposeMapsBack) {
  std::string when, to;
  TQKTransposeLists("A@@B@@C@@", "1@@2@@@@", when, to);
  EXPECT_EQ(when, "1@@2@@@@");
  EXPECT_EQ(to, "A@@B@@C@@");
  CTQKMappingTable forward, back;
  // The way back works because the replacements differ. With "1@@1@@" both keys would share "1",
  // and since a later entry replaces an earlier one, "A" would come back as "B".
  forward.Parse("A@@B@@", "1@@2@@");
  TQKTransposeLists("A@@B@@", "1@@2@@", when, to);
  back.Parse(when, to);
  for (std::string key : {"A", "B"}) {
    std::string mid, again;
    ASSERT_EQ(forward.Lookup(key, mid), 0);
    ASSERT_EQ(back.Lookup(mid, again), 0);
    EXPECT_EQ(again, key);
  }
}

}  // namespace
