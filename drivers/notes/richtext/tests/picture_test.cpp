// True-colour pictures: PNG, JPEG, 24-bit device-independent bitmaps and
// enhanced metafiles of one bitmap in RTF become 16-bit Notes bitmaps, which
// come back as 24-bit pictures; a compressed picture that does not decode
// fails the conversion.
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

#include "drivers/notes/richtext/bitmap_codec.h"
#include "drivers/notes/richtext/tests/richtext_env.h"

namespace rtftest {
namespace {

using RichTextPictures = RichTextTest;

std::string Hex(const std::string& bytes) {
  std::string out;
  nsfrtf::AppendHex(out, bytes.data(), bytes.size());
  return out;
}

// A PNG of top-down RGB rows.
std::string Png(uint32_t w, uint32_t h, const std::string& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// A JPEG of one colour.
std::string Jpeg(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = w;
  info.image_height = h;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::string row;
  for (uint32_t x = 0; x < w; ++x) row += {char(r), char(g), char(b)};
  while (info.next_scanline < h) {
    JSAMPROW line = reinterpret_cast<JSAMPROW>(row.data());
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

struct BitmapInfo {
  int width = 0, height = 0, bpp = 0, samples = 0, bitsPerSample = 0, headers = 0;
};
BitmapInfo BitmapOf(const std::vector<Rec>& recs) {
  BitmapInfo b;
  for (const auto& r : recs)
    if ((r.sig & 0xFF) == 0x95) {
      ++b.headers;
      b.width = r.W(22);
      b.height = r.W(24);
      b.bpp = r.W(26);
      b.samples = r.W(28);
      b.bitsPerSample = r.W(30);
    }
  return b;
}

// The hexadecimal pixel rows of the first \dibitmap picture, after its
// 40-byte header (80 digits); empty when there is none.
std::string DibPixels(const std::string& rtf) {
  size_t at = rtf.find("{\\pict\\dibitmap0");
  if (at == std::string::npos) return "";
  size_t start = rtf.find(' ', at) + 1, end = rtf.find('}', start);
  return rtf.substr(start + 80, end - start - 80);
}

void SetD(std::string& s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + size_t(k)] = char(v >> (8 * k));
}

// An enhanced metafile: its header, one stretched 24-bit bitmap record per
// given DIB, and the end record.
std::string Emf(const std::vector<std::string>& dibs) {
  std::string header(88, '\0');
  SetD(header, 0, 1);
  SetD(header, 4, 88);
  SetD(header, 40, 0x464D4520);
  SetD(header, 44, 0x10000);
  std::string body;
  for (const std::string& dib : dibs) {
    std::string r(80, '\0');
    SetD(r, 0, 0x51);
    SetD(r, 48, 80);
    SetD(r, 52, 40);
    SetD(r, 56, 120);
    SetD(r, 60, uint32_t(dib.size() - 40));
    r += dib;
    while (r.size() % 4) r.push_back('\0');
    SetD(r, 4, uint32_t(r.size()));
    body += r;
  }
  std::string eof(20, '\0');
  SetD(eof, 0, 14);
  SetD(eof, 4, 20);
  std::string all = header + body + eof;
  SetD(all, 48, uint32_t(all.size()));
  return all;
}

// A bottom-up 24-bit DIB of one row: red, blue.
std::string RedBlueDib() {
  nsfrtf::DibHeader h;
  h.width = 2;
  h.height = 1;
  h.bpp = 24;
  return nsfrtf::DibHeaderBytes(h, 8) + std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8);
}

}  // namespace

TEST_F(RichTextPictures, AnEnhancedMetafileOfOneBitmapBecomesThatBitmap) {
  struct Case {
    const char* name;
    std::string emf;
    RTFWORD status;
    int bitmaps;
  };
  const std::string one = Emf({RedBlueDib()});
  std::string cut = one;
  SetD(cut, 88 + 4, 4000);  // the bitmap record claims more than the file holds
  const Case cases[] = {
      {"one bitmap", one, RTF_OK, 1},
      {"two bitmaps: a drawing, passed over", Emf({RedBlueDib(), RedBlueDib()}), RTF_OK, 0},
      {"no bitmap: passed over", Emf({}), RTF_OK, 0},
      {"a record longer than the file", cut, RTF_ERR_FILE, 0},
      {"not a metafile", std::string(100, 'x'), RTF_ERR_FILE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NOTEHANDLE n = NewNote();
    ASSERT_EQ(FromRtf(n, "{\\rtf1 a{\\pict\\emfblip\\picw2\\pich1 " + Hex(c.emf) + "}b\\par }"), c.status);
    if (c.status != RTF_OK) continue;
    BitmapInfo b = BitmapOf(Records(n));
    EXPECT_EQ(b.headers, c.bitmaps);
    if (c.bitmaps) {
      EXPECT_EQ(b.width, 2);
      EXPECT_EQ(b.bpp, 16);
      EXPECT_EQ(DibPixels(ToRtf(n)).substr(0, 12), "0000FFFF0000") << "red, then blue";
    }
  }
}

TEST_F(RichTextPictures, APngBecomesASixteenBitBitmapAndComesBackAsTrueColour) {
  // Row 0: red, green, blue; row 1: white, black, yellow. Pure colours survive 5 bits a sample.
  std::string rgb("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF"
                  "\xFF\xFF\xFF\x00\x00\x00\xFF\xFF\x00", 18);
  NOTEHANDLE n = NewNote();
  ASSERT_EQ(FromRtf(n, "{\\rtf1 before {\\pict\\pngblip\\picw3\\pich2\\picwgoal900\\pichgoal600 " + Hex(Png(3, 2, rgb)) +
                           "} after\\par }"),
            RTF_OK);
  BitmapInfo b = BitmapOf(Records(n));
  EXPECT_EQ(b.headers, 1);
  EXPECT_EQ(b.width, 3);
  EXPECT_EQ(b.height, 2);
  EXPECT_EQ(b.bpp, 16);
  EXPECT_EQ(b.samples, 3);
  EXPECT_EQ(b.bitsPerSample, 5);

  const std::string rtf = ToRtf(n);
  EXPECT_NE(rtf.find("\\wbmbitspixel24"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\picwgoal900\\pichgoal600"), std::string::npos) << rtf;
  // Rows bottom-up, blue-green-red, padded to whole DWORDs (9 bytes -> 12).
  EXPECT_EQ(DibPixels(rtf), "FFFFFF00000000FFFF000000" "0000FF00FF00FF0000000000");
  EXPECT_LT(rtf.find("before"), rtf.find("{\\pict")) << rtf;
  EXPECT_LT(rtf.find("{\\pict"), rtf.find("after")) << rtf;
}

// Word processors write a picture as it is in {\*\shppict ...} and again
// as a metafile in {\nonshppict ...} for older readers.
TEST_F(RichTextPictures, TheShapePictureIsTakenAndTheFallbackOnlyWithoutOne) {
  std::string rgb("\xFF\x00\x00\x00\xFF\x00", 6);
  std::string png = "{\\pict\\pngblip\\picw2\\pich1\\picwgoal600\\pichgoal300 " + Hex(Png(2, 1, rgb)) + "}";
  std::string wmf = "{\\pict\\wmetafile8\\picw2\\pich1\\picwgoal600\\pichgoal300 010009000003}";
  auto count = [](const std::vector<Rec>& recs, WORD sig) {
    int n = 0;
    for (const auto& r : recs) n += (r.sig & 0xFF) == sig;
    return n;
  };
  struct Case {
    const char* name;
    std::string rtf;
    int bitmaps, metafiles;
  } cases[] = {
      {"both", "{\\rtf1 before\\par{\\*\\shppict" + png + "}{\\nonshppict" + wmf + "}after\\par}", 1, 0},
      {"shape only", "{\\rtf1 before\\par{\\*\\shppict" + png + "}\\par}", 1, 0},
      {"fallback only", "{\\rtf1 before\\par{\\nonshppict" + wmf + "}\\par}", 0, 1},
      // A shape picture of a kind not converted leaves the fallback to be taken.
      {"unknown shape kind",
       "{\\rtf1 x\\par{\\*\\shppict{\\pict\\macpict 0102}}{\\nonshppict" + wmf + "}\\par}", 0, 1},
  };
  for (const Case& c : cases) {
    NOTEHANDLE n = NewNote();
    ASSERT_EQ(FromRtf(n, c.rtf), RTF_OK) << c.name;
    auto recs = Records(n);
    EXPECT_EQ(count(recs, 0x95), c.bitmaps) << c.name;
    EXPECT_EQ(count(recs, 0x9F), c.metafiles) << c.name;
    // The picture opens a paragraph of its own after "before".
    std::string shape;
    for (const auto& r : recs) {
      if ((r.sig & 0xFF) == 0x81) shape += "P";
      if (r.sig == 0xFF85) shape += "t";
      if ((r.sig & 0xFF) == 0x99) shape += "G";
    }
    EXPECT_EQ(shape.substr(0, 3), "PtP") << c.name << " " << shape;
    EXPECT_EQ(shape.substr(3, 1), c.bitmaps + c.metafiles ? "G" : "") << c.name << " " << shape;
  }
}

TEST_F(RichTextPictures, AJpegAndATwentyFourBitDibBecomeSixteenBitBitmaps) {
  struct Case {
    const char* name;
    std::string rtf;
    int width, height;
    std::string firstPixel;  // blue, green, red of the top-left pixel as it comes back
  };
  std::string dib(40, '\0');
  nsfrtf::DibHeader h;
  h.width = 2;
  h.height = 1;  // bottom-up, one row
  h.bpp = 24;
  dib = nsfrtf::DibHeaderBytes(h, 8) + std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8);  // red, blue, padding
  const Case cases[] = {
      {"jpeg", "{\\rtf1{\\pict\\jpegblip\\picw16\\pich8 " + Hex(Jpeg(16, 8, 0, 0, 255)) + "}}", 16, 8, "FF0000"},
      {"dib24", "{\\rtf1{\\pict\\dibitmap0\\picw2\\pich1\\wbmbitspixel24 " + Hex(dib) + "}}", 2, 1, "0000FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NOTEHANDLE n = NewNote();
    ASSERT_EQ(FromRtf(n, c.rtf), RTF_OK);
    BitmapInfo b = BitmapOf(Records(n));
    EXPECT_EQ(b.width, c.width);
    EXPECT_EQ(b.height, c.height);
    EXPECT_EQ(b.bpp, 16);
    const std::string pixels = DibPixels(ToRtf(n));
    ASSERT_GE(pixels.size(), 6u);
    // The last row written is the top one; its first pixel is its first six digits.
    const size_t rowDigits = 2 * nsfrtf::DibStride(uint32_t(c.width), 24);
    EXPECT_EQ(pixels.substr(pixels.size() - rowDigits, 6), c.firstPixel);
  }
}

TEST_F(RichTextPictures, ACompressedPictureThatDoesNotDecodeFailsAndSavesNothing) {
  const std::string png = Png(2, 2, std::string(12, '\x40'));
  const std::pair<const char*, std::string> cases[] = {
      {"png cut short", "{\\pict\\pngblip " + Hex(png.substr(0, png.size() / 2)) + "}"},
      {"png of another kind", "{\\pict\\pngblip " + Hex("not a picture at all") + "}"},
      {"jpeg that is a png", "{\\pict\\jpegblip " + Hex(png) + "}"},
  };
  for (const auto& [name, pict] : cases) {
    SCOPED_TRACE(name);
    NOTEHANDLE n = NewNote();
    EXPECT_EQ(FromRtf(n, "{\\rtf1 text " + pict + "\\par }"), RTF_ERR_FILE);
    EXPECT_EQ(ItemCount(n, "Body"), 0) << "nothing of the value is kept";
  }
}

}  // namespace rtftest
