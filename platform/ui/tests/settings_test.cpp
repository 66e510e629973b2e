// Window placements in the registry and the profile file.
#include <gtest/gtest.h>

#include <QWidget>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/ui/placement.h"
#include "platform/ui/profile.h"
#include "platform/ui/tests/ui_test_support.h"

using namespace tqui;

namespace {

// Takes window placements through their byte record and the registry, and profile settings through
// an .ini file on disk. EncodePlacement and DecodePlacement handle the record, while SavePlacement
// and RestorePlacement carry it between a widget and a value under this key. The profile tests
// write under the directory in TQ_HOME, which must be set. They compare the whole file text as
// well as the values read, so line order, spacing and comments count too.
const char* kKey = "Software\\Tormex Technology, Inc.\\Veltrane\\HostConsole";

TEST(PlacementTest, TheRecordIsElevenLittleEndianFields) {
  WindowPlacement p;
  p.showCmd = SW_SHOWMAXIMIZED;
  p.left = 10;
  p.top = 20;
  p.right = 650;
  p.bottom = 500;
  std::vector<unsigned char> bytes = EncodePlacement(p);
  // Eleven fields of four bytes make 44, and the first field repeats that length.
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(bytes[0], 44);
  // Offset 8 is the third field, showCmd, with its low byte first.
  EXPECT_EQ(bytes[8], 3);
  EXPECT_EQ(bytes[12], 0xFF);  // minimised x -1
  // Offset 36 is the tenth field, the right edge: 650 is stored as 138 and 2, and 138 + 2 * 256 =
  // 650.
  EXPECT_EQ(bytes[36] | bytes[37] << 8, 650);
  std::optional<WindowPlacement> back = DecodePlacement(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->minX, -1);
  EXPECT_EQ(back->bottom, 500);
  EXPECT_EQ(back->showCmd, SW_SHOWMAXIMIZED);
}

TEST(PlacementTest, AnythingButAWholeRecordCountsAsMissing) {
  std::vector<unsigned char> good = EncodePlacement(WindowPlacement{});
  struct Case {
    const char* name;
    std::vector<unsigned char> data;
  };
  std::vector<unsigned char> shortData(good.begin(), good.end() - 1);
  std::vector<unsigned char> longData = good;
  longData.push_back(0);
  std::vector<unsigned char> badLength = good;
  // The size is still 44 bytes, so only the check of the length field can reject this record.
  badLength[0] = 40;
  WindowPlacement inverted;
  // Size and length field are right here, so the rejection has to come from the left edge lying
  // beyond the right one.
  inverted.left = 100;
  inverted.right = 50;
  for (const Case& c : {Case{"empty", {}}, Case{"43 bytes", shortData}, Case{"45 bytes", longData},
                        Case{"length field 40", badLength}, Case{"inverted rectangle", EncodePlacement(inverted)}})
    EXPECT_FALSE(DecodePlacement(c.data)) << c.name;
}

TEST(PlacementTest, APlacementSurvivesInTheRegistryAndABadValueIsIgnored) {
  // Qt needs an application object before a QWidget can be built, and this test has no fixture to
  // make one.
  tquitest::EnsureApplication();
  QWidget window;
  window.setGeometry(40, 50, 300, 200);
  tqreg::DeleteKey(HKEY_LOCAL_MACHINE, kKey);  // another test of this program may have made it
  EXPECT_FALSE(SavePlacement(window, kKey, "MainWindowPlacement", false));  // key missing: nothing written
  EXPECT_FALSE(tqreg::KeyExists(HKEY_LOCAL_MACHINE, kKey));
  // Without the last argument the missing key is created. Passing false above left the registry
  // unchanged.
  ASSERT_TRUE(SavePlacement(window, kKey, "MainWindowPlacement"));
  std::vector<unsigned char> stored;
  ASSERT_TRUE(tqreg::ReadBinary(HKEY_LOCAL_MACHINE, kKey, "MainWindowPlacement", stored));
  EXPECT_EQ(stored.size(), 44u);

  QWidget other;
  // Starts from another geometry, so the match below can only come from the restored record.
  other.setGeometry(0, 0, 10, 10);
  ASSERT_TRUE(RestorePlacement(other, kKey, "MainWindowPlacement"));
  EXPECT_EQ(other.geometry(), QRect(40, 50, 300, 200));

  tqreg::WriteBinary(HKEY_LOCAL_MACHINE, kKey, "ServersWindowPlacement", {1, 2, 3});
  QWidget untouched;
  untouched.setGeometry(5, 6, 70, 80);
  EXPECT_FALSE(RestorePlacement(untouched, kKey, "ServersWindowPlacement"));
  EXPECT_FALSE(RestorePlacement(untouched, kKey, "NoSuchValue"));
  // Neither the three-byte value nor the missing one may move the window, so a caller's own
  // default position survives.
  EXPECT_EQ(untouched.geometry(), QRect(5, 6, 70, 80));
}

// Returns the whole file with its line breaks, or an empty string if it can't be opened.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ProfileTest, ReadsAndWritesAsTheProfileFunctionsDo) {
  ProfileFile profile = ProfileFile::ForProgram("rizorozo");
  EXPECT_EQ(profile.Path(), std::string(std::getenv("TQ_HOME")) + "/rizorozo.ini");
  {
    // The inner block closes the stream, so the text is on disk before the profile reads it.
    std::ofstream out(profile.Path());
    out << "; settings\n[Tip]\nStartUp = 1\nFilePos=\"12\"\n\n[Other]\nx=1\n";
  }
  // Section and key match in any letter case, and the spaces around "=" are not part of the value.
  EXPECT_EQ(profile.GetInt("tip", "startup", 7), 1);
  // The quotes around "12" are dropped on reading but stay in the file, as the text comparison
  // below shows.
  EXPECT_EQ(profile.GetString("TIP", "FilePos", ""), "12");
  EXPECT_EQ(profile.GetString("Tip", "Missing", "dflt"), "dflt");
  EXPECT_EQ(profile.GetString("Nowhere", "x", "none"), "none");

  ASSERT_TRUE(profile.WriteInt("tip", "StartUp", 0));
  // A new key goes after the section's last entry and before the blank line, while a new section
  // goes to the end of the file.
  ASSERT_TRUE(profile.WriteString("Tip", "TimeStamp", "Mon Dec 14"));
  ASSERT_TRUE(profile.WriteString("New Section", "k", "v"));
  EXPECT_EQ(Slurp(profile.Path()),
            "; settings\n[Tip]\nStartUp=0\nFilePos=\"12\"\nTimeStamp=Mon Dec 14\n\n[Other]\nx=1\n[New Section]\nk=v\n");
  ASSERT_TRUE(profile.DeleteKey("Tip", "FilePos"));
  // Takes the header and its entries away, leaving the blank line before them in place.
  ASSERT_TRUE(profile.DeleteSection("other"));
  EXPECT_EQ(Slurp(profile.Path()), "; settings\n[Tip]\nStartUp=0\nTimeStamp=Mon Dec 14\n\n[New Section]\nk=v\n");
  // A line break would smuggle in lines of its own.
  EXPECT_FALSE(profile.WriteString("Tip", "k", "a\n[Evil]\nx=1"));
  // The refused write left nothing behind, neither a section nor a key.
  EXPECT_EQ(profile.GetString("Evil", "x", "none"), "none");
}

TEST(ProfileTest, NumbersAreASignAndLeadingDigits) {
  ProfileFile profile(std::string(std::getenv("TQ_HOME")) + "/numbers.ini");
  // Reading stops at the first character that isn't a digit, so "12abc" gives 12. Without digits,
  // as in "abc" or "-", the default 99 is returned. Values beyond the int range stop at its ends.
  // The lowest one is spelled -2147483647 - 1 because 2147483648 doesn't fit an int.
  struct Case {
    const char* text;
    int value;
  };
  for (Case c : {Case{"42", 42}, Case{"-5", -5}, Case{"+3", 3}, Case{"12abc", 12}, Case{"abc", 99}, Case{"", 99},
                 Case{"-", 99}, Case{"99999999999", 2147483647}, Case{"-99999999999", -2147483647 - 1}}) {
    ASSERT_TRUE(profile.WriteString("N", "v", c.text));
    EXPECT_EQ(profile.GetInt("N", "v", 99), c.value) << c.text;
  }
}

}  // namespace
