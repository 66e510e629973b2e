// Shared pieces of the action and transformation tests.
#include "kernel/actions/tests/action_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>


#include "platform/mapi/profiles.h"
#include "testsupport/tq_test_env.h"

namespace tqktest {

namespace fs = std::filesystem;

// Builds what the action tests work on: catalog objects filed straight into collections, a
// document whose fields own their buffers, a mail profile with an outbox that can be read back,
// and direct SQL. The catalog's Add methods return a reference, so a test sets the remaining
// members after filing. Field records point into the document's own storage, so the document must
// outlive any use of its field array. WriteDefaultMailProfile must run before mail is sent,
// because it also clears the outbox that SentMails reads.
MemoryCatalog::MemoryCatalog() {
  m_cats.m_actions = new CTQCollection(10);
  m_cats.m_links = new CTQCollection(10);
  m_cats.m_fields = new CTQCollection(10);
  m_cats.m_mappings = new CTQCollection(10);
  m_cats.m_replications = new CTQCollection(10);
  m_cats.m_incrCols = new CTQCollection(10);
  m_cats.m_threadCols = new CTQCollection(10);
  m_cats.m_relations = new CTQCollection(10);
}

CTQSysAction& MemoryCatalog::AddAction(const std::string& name, const std::string& job, const std::string& relation,
                                       short type, short events) {
  auto* a = new CTQSysAction;
  a->ActionName = name;
  a->ActivityName = job;
  a->RelationName = relation;
  a->ActionType = type;
  a->ActionEvent = events;
  m_cats.m_actions->AddObject(name.c_str(), a);
  return *a;
}

CTQSysLink& MemoryCatalog::AddLink(const std::string& name, const std::string& dsn) {
  auto* l = new CTQSysLink;
  l->LinkName = name;
  l->SessionName = name;
  l->DataSourceName = dsn;
  l->ConnectionType = 1;
  l->ODBCType = 1;
  m_cats.m_links->AddObject(name.c_str(), l);
  return *l;
}

CTQSysField& MemoryCatalog::AddField(const std::string& job, const std::string& relation, const std::string& field,
                                     const std::string& inMapping, const std::string& outMapping,
                                     const std::string& target) {
  auto* f = new CTQSysField;
  f->ActivityName = job;
  f->RelationName = relation;
  f->FieldName = field;
  // An empty target falls back to the source name: field "Amount" without a target gets
  // TargetFieldName "Amount".
  f->TargetFieldName = target.empty() ? field : target;
  f->InMapping = inMapping;
  f->OutMapping = outMapping;
  // The key is asked from the object itself, so the members are filled in before it is filed.
  m_cats.m_fields->AddObject(f->GetKey().c_str(), f);
  return *f;
}

CTQSysMapping& MemoryCatalog::AddMapping(const std::string& name, short type) {
  auto* m = new CTQSysMapping;
  m->MappingName = name;
  m->MappingType = type;
  m_cats.m_mappings->AddObject(name.c_str(), m);
  return *m;
}

// The record takes raw pointers to its buffer and indicator, and the array takes one to the
// record. Deques make this work, because appending at the end leaves references to existing
// elements valid; in plain vectors, adding a second field could leave the first one dangling.
tagTQFieldInfo& Document::Add(const std::string& name, short cType, short sqlType, TQLong bufferLength,
                              TQInOut role) {
  m_buffers.emplace_back(static_cast<std::size_t>(bufferLength), '\0');
  m_indicators.push_back(0);
  tagTQFieldInfo& f = m_infos.emplace_back();
  f.name = name;
  f.cType = cType;
  f.sqlType = sqlType;
  f.inOut = role;
  f.bufferLength = bufferLength;
  f.length = f.precision = bufferLength;
  f.value = m_buffers.back().data();
  f.indicator = &m_indicators.back();
  m_array.push_back(&f);
  return f;
}

tagTQFieldInfo& Document::Text(const std::string& name, const std::string& value, TQInOut role,
                               TQLong bufferLength) {
  tagTQFieldInfo& f = Add(name, 1, 12, bufferLength, role);
  SetText(f, value);
  return f;
}

// The size given to Add must equal sizeof value, since the copy fills the whole buffer.
tagTQFieldInfo& Document::Int(const std::string& name, int value, TQInOut role) {
  tagTQFieldInfo& f = Add(name, 4, 4, 4, role);
  std::memcpy(f.value, &value, sizeof value);
  *f.indicator = sizeof value;
  return f;
}

tagTQFieldInfo& Document::Double(const std::string& name, double value, TQInOut role) {
  tagTQFieldInfo& f = Add(name, 8, 8, 8, role);
  std::memcpy(f.value, &value, sizeof value);
  *f.indicator = sizeof value;
  return f;
}

// Cuts the text to leave room for the terminator: 70 characters in a 64-byte buffer become 63, and
// the indicator says 63. Setting the indicator also ends a null state. The buffer must hold at
// least one byte.
void Document::SetText(tagTQFieldInfo& f, const std::string& value) {
  std::size_t n = std::min<std::size_t>(value.size(), static_cast<std::size_t>(f.bufferLength) - 1);
  std::memcpy(f.value, value.data(), n);
  static_cast<char*>(f.value)[n] = '\0';
  *f.indicator = static_cast<TQLen>(n);
}

// Takes its length from the indicator, not the terminator. A null reads "<null>" and an empty text
// "", so a test can tell them apart.
std::string Document::GetText(const tagTQFieldInfo& f) {
  if (IsNull(f)) return "<null>";
  return std::string(static_cast<const char*>(f.value), static_cast<std::size_t>(*f.indicator));
}

// Does not look at the indicator; ask IsNull first where a null is possible.
int Document::GetInt(const tagTQFieldInfo& f) {
  int v = 0;
  std::memcpy(&v, f.value, sizeof v);
  return v;
}

namespace {
std::string Outbox() { return tqtest::HomePath("outbox-actions"); }
}  // namespace

void WriteDefaultMailProfile() {
  fs::remove_all(Outbox());
  std::string error;
  // A failed ASSERT leaves only this function, so the calling test carries on with the failure
  // recorded.
  ASSERT_TRUE(tqmapi::UpdateProfiles(
      [&](std::vector<tqmapi::Profile>& all, std::string&) {
        tqmapi::Profile p;
        p.name = "Replication";
        p.isDefault = true;
        p.senderName = "Replication";
        p.senderAddress = "repl@example.com";
        p.outbox = Outbox();
        p.addressBook = {{"Ann Lee", "ann@example.com"}};
        // Replaces the whole list, so the profile above is the only one and no earlier default
        // competes with it.
        all = {p};
        return true;
      },
      error))
      << error;
}

std::vector<std::string> SentMails() {
  std::vector<fs::path> files;
  if (fs::exists(Outbox()))
    for (const auto& e : fs::directory_iterator(Outbox())) files.push_back(e.path());
  // Files written within one tick of the file system's clock have equal times; the path then
  // decides, which keeps the order repeatable.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return fs::last_write_time(a) < fs::last_write_time(b) || (fs::last_write_time(a) == fs::last_write_time(b) && a < b);
  });
  std::vector<std::string> texts;
  for (const auto& p : files) {
    // Binary mode keeps each CR LF as written, which MailHeader relies on to find line ends.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    texts.push_back(s.str());
  }
  return texts;
}

std::string MailHeader(const std::string& whole, const std::string& name) {
  // The headers end at the first blank line. Without one, find gives npos and the whole text
  // counts as headers.
  const std::string text = whole.substr(0, whole.find("\r\n\r\n"));
  std::size_t start = text.find("\r\n" + name + ": ");
  if (start == std::string::npos) {
    // The first header has no line break before it, so it is matched at position 0 only.
    if (text.rfind(name + ": ", 0) != 0) return "";
    start = 0;
  } else {
    start += 2;
  }
  start += name.size() + 2;
  // For the last header find gives npos, and the oversized count makes substr run to the end. A
  // header continued on a further line yields its first line only.
  return text.substr(start, text.find("\r\n", start) - start);
}

RawSql::RawSql(const std::string& dsn) : m_odbc(dsn) {}

void RawSql::Exec(const std::string& sql) {
  std::string error;
  // A failing statement is recorded with its SQL and error text, and the test goes on.
  EXPECT_TRUE(m_odbc.Exec(sql, &error)) << sql << ": " << error;
}

// Two rows of two columns read "1|a;2|b"; no rows give "".
std::string RawSql::Rows(const std::string& sql) {
  std::string out;
  for (const auto& row : m_odbc.Rows(sql)) {
    if (!out.empty()) out += ";";
    for (std::size_t c = 0; c < row.size(); ++c) out += (c ? "|" : "") + row[c];
  }
  return out;
}

}  // namespace tqktest
