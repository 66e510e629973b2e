// Shared set-up of the converter's tests: a Notes runtime per test, notes
// built from CD records, conversions both ways through in-memory callbacks,
// and the records of an item read back.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drivers/notes/richtext/cd_bytes.h"
#include "drivers/notes/richtext/nsfrtf.h"
#include "platform/notes/fixtures.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/testing.h"
#include "testsupport/tq_test_env.h"

namespace rtftest {

using namespace tqnotes;
using nsfrtf::ByteRecord;
using nsfrtf::LongRecord;
using nsfrtf::PutB;
using nsfrtf::PutD;
using nsfrtf::PutW;
using nsfrtf::WordRecord;

// Builds Notes rich text as strings of raw records, runs the converter in either direction and
// turns the result back into values a test can compare. The builders' strings are joined and
// stored as one item by NoteWith. ToRtf gathers the converter's output through Collect, and
// FromRtf supplies its input through Feed. Records copies an item out of Notes memory into Rec
// values, from which Runs and AllText draw fonts and text. SetUp has to start the runtime and open
// the database before a note can be made.
struct Rec {
  WORD sig;
  std::string bytes;  // the whole record
  // Offsets count from the start of the record, header included: 2 bytes for a ByteRecord, 4 for a
  // WordRecord, 6 for a LongRecord. The justify word that Pab puts at body offset 2 is therefore
  // read with W(6). The caller must keep off + 1 inside the record.
  WORD W(size_t off) const { return WORD(uint8_t(bytes[off]) | uint8_t(bytes[off + 1]) << 8); }
  DWORD D(size_t off) const { return DWORD(W(off)) | DWORD(W(off + 2)) << 16; }
};

inline std::string Pab(WORD id, WORD justify, WORD spacing, WORD flags = 0) {
  std::string b(66, '\0');
  nsfrtf::SetW(b, 0, id);
  nsfrtf::SetW(b, 2, justify);
  nsfrtf::SetW(b, 4, spacing);
  nsfrtf::SetW(b, 10, 1440);
  nsfrtf::SetW(b, 14, 1440);
  nsfrtf::SetW(b, 58, flags);
  return WordRecord(0xFF82, b);
}
inline std::string Para(WORD pab) {
  std::string ref;
  PutW(ref, pab);
  return ByteRecord(0x81, "") + ByteRecord(0x83, ref);
}
// One byte per field, lowest first: Font(5, 2, 2, 14) is 0x0E020205. A value above 255 would spill
// into the next field.
inline DWORD Font(int face, int attr, int colour, int size) {
  return DWORD(face) | DWORD(attr) << 8 | DWORD(colour) << 16 | DWORD(size) << 24;
}
inline std::string Text(const std::string& utf8, DWORD font = Font(0, 0, 0, 10)) {
  std::string b;
  PutD(b, font);
  b += Utf8ToLmbcs(utf8);
  return WordRecord(0xFF85, b);
}
inline std::string Cell(int row, int col, int width) {
  std::string b(16, '\0');
  b[0] = char(row);
  b[1] = char(col);
  nsfrtf::SetW(b, 6, WORD(width));
  return ByteRecord(0xA4, b);
}

class RichTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SetTimeZone("UTC", false);
    ASSERT_EQ(NotesInit(), NOERROR);
    db_ = fx::Database("rtf.nsf");
    ASSERT_NE(db_, 0u);
    // A new fixture object is made for each test, so the counter is static; otherwise each test
    // would get the same directory name.
    dir_ = tqtest::HomePath("extract" + std::to_string(++counter_));
    ::mkdir(dir_.c_str(), 0700);
  }
  void TearDown() override {
    // Notes are closed before their database, and the database before the runtime ends. Tests must
    // not close handles from NewNote themselves, or they would be closed twice here.
    for (NOTEHANDLE n : notes_) NSFNoteClose(n);
    NSFDbClose(db_);
    test::ClearFailures();
    NotesTerm();
  }

  NOTEHANDLE NewNote() {
    NOTEHANDLE n = 0;
    EXPECT_EQ(NSFNoteCreate(db_, &n), NOERROR);
    notes_.push_back(n);
    return n;
  }
  NOTEHANDLE NoteWith(const std::string& records, const std::string& item = "Body") {
    NOTEHANDLE n = NewNote();
    EXPECT_EQ(NSFItemAppend(n, 0, item.data(), WORD(item.size()), TYPE_COMPOSITE, records.data(), DWORD(records.size())),
              NOERROR);
    return n;
  }
  void Attach(NOTEHANDLE n, const std::string& name, const std::string& data, WORD encoding = 0) {
    std::string path = tqtest::HomePath("src" + std::to_string(++files_));
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    // ASSERT leaves only Attach on failure; the calling test carries on.
    ASSERT_EQ(NSFNoteAttachFile(n, "$FILE", 5, Utf8ToLmbcs(path).c_str(), Utf8ToLmbcs(name).c_str(), encoding),
              NOERROR);
  }

  static RTFWORD Collect(const char* d, RTFWORD n, RTFWORD* accepted, void* ctx) {
    static_cast<std::string*>(ctx)->append(d, n);
    *accepted = n;
    return 0;
  }
  RTFWORD ToRtf(NOTEHANDLE n, std::string* rtf, RTFPathTable* paths = nullptr, RTFWORD* count = nullptr,
                RTFErrorRecord* error = nullptr, const std::string& item = "Body") {
    // Collect appends, so text left from an earlier conversion has to go first.
    rtf->clear();
    return GetRTFData(n, item.data(), RTFWORD(item.size()), Collect, dir_.c_str(), paths, count, rtf, error);
  }
  std::string ToRtf(NOTEHANDLE n) {
    std::string rtf;
    EXPECT_EQ(ToRtf(n, &rtf), 0);
    return rtf;
  }

  struct Source {
    std::string text;
    size_t at = 0;
  };
  static RTFWORD Feed(char* b, RTFWORD wanted, RTFWORD* delivered, void* ctx) {
    auto* s = static_cast<Source*>(ctx);
    // Hands out at most what is wanted and then moves the cursor. Once the text is used up it
    // delivers 0 bytes, which is the only sign of the end, since the status is 0 in either case.
    size_t n = std::min<size_t>(wanted, s->text.size() - s->at);
    std::memcpy(b, s->text.data() + s->at, n);
    s->at += n;
    *delivered = RTFWORD(n);
    return 0;
  }
  RTFWORD FromRtf(NOTEHANDLE n, const std::string& rtf, const std::string& item = "Body") {
    Source s{rtf};
    return SetRTFData(n, item.data(), RTFWORD(item.size()), Feed, &s, nullptr);
  }

  // Every record of every item of the name, in order.
  static std::vector<Rec> Records(NOTEHANDLE n, const std::string& item = "Body") {
    std::vector<Rec> out;
    BLOCKID it{}, value{};
    DWORD len = 0;
    WORD type = 0;
    for (STATUS s = NSFItemInfo(n, item.data(), WORD(item.size()), &it, &type, &value, &len); s == NOERROR;
         s = NSFItemInfoNext(n, it, item.data(), WORD(item.size()), &it, &type, &value, &len)) {
      // The value starts with a type word, which is why the walk begins at p + 2 with len - 2. The
      // records are copied because the pointer holds only while the block is locked.
      const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value));
      EnumCompositeRecords(
          p + 2, len - 2,
          [](const BYTE* r, WORD sig, DWORD l, void* c) -> STATUS {
            static_cast<std::vector<Rec>*>(c)->push_back({sig, std::string(reinterpret_cast<const char*>(r), l)});
            return NOERROR;
          },
          &out);
      OSUnlockBlock(value);
    }
    return out;
  }
  static int ItemCount(NOTEHANDLE n, const std::string& item) {
    int count = 0;
    BLOCKID it{};
    for (STATUS s = NSFItemInfo(n, item.data(), WORD(item.size()), &it, nullptr, nullptr, nullptr); s == NOERROR;
         s = NSFItemInfoNext(n, it, item.data(), WORD(item.size()), &it, nullptr, nullptr, nullptr))
      ++count;
    return count;
  }
  // The texts of the text records with their font ids.
  static std::vector<std::pair<std::string, DWORD>> Runs(const std::vector<Rec>& recs) {
    std::vector<std::pair<std::string, DWORD>> out;
    // In a text record the font id is at 4, after the header, and the LMBCS text starts at 8.
    for (const auto& r : recs)
      if (r.sig == 0xFF85) out.push_back({LmbcsToUtf8(r.bytes.substr(8)), r.D(4)});
    return out;
  }
  static std::string AllText(const std::vector<Rec>& recs) {
    std::string t;
    bool first = true;
    for (const auto& r : recs) {
      // Each paragraph record after the first adds a line break, so an empty paragraph shows up as
      // two breaks in a row.
      if (r.sig == 0x81) {
        if (!first) t += "\n";
        first = false;
      }
      if (r.sig == 0xFF85) t += LmbcsToUtf8(r.bytes.substr(8));
    }
    return t;
  }

  DBHANDLE db_ = 0;
  std::string dir_;
  std::vector<NOTEHANDLE> notes_;
  int files_ = 0;
  static inline int counter_ = 0;
};

}  // namespace rtftest
