// PNG through libpng's simplified reader, JPEG through libjpeg with its
// errors turned into a return instead of an exit.
#include "drivers/notes/richtext/picture_decode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace nsfrtf {

namespace {

bool WithinLimits(uint64_t w, uint64_t h) { return WithinPictureLimits(int64_t(w), int64_t(h)); }

// The manager has to stay the first member: libjpeg knows only a pointer to it, and JpegFail casts
// that pointer back to the whole struct to reach the jump buffer.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf back;
};

// libjpeg requires error_exit not to return, so this jumps to the setjmp in JpegRead, which cleans
// up and reports false.
void JpegFail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->back, 1);
}
void JpegQuiet(j_common_ptr, int) {}
void JpegNoOutput(j_common_ptr) {}

// Kept apart from anything with a destructor: a failure jumps back here.
bool JpegRead(const unsigned char* data, unsigned long size, unsigned char** pixels, uint32_t* width,
              uint32_t* height) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFail;
  error.manager.emit_message = JpegQuiet;
  error.manager.output_message = JpegNoOutput;
  // Volatile because it changes between setjmp and a possible longjmp; otherwise its value would
  // be indeterminate when the failure branch frees it.
  unsigned char* volatile out = nullptr;
  if (setjmp(error.back)) {
    jpeg_destroy_decompress(&info);
    std::free(out);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, size);
  // The size is checked from the header alone, before any pixel memory is allocated.
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || !WithinLimits(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // This must come after jpeg_read_header, which sets a default, and before jpeg_start_decompress,
  // which acts on it.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_components != 3) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  const size_t row = size_t(info.output_width) * 3;
  out = static_cast<unsigned char*>(std::malloc(row * info.output_height));
  if (!out) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW line = out + size_t(info.output_scanline) * row;
    if (jpeg_read_scanlines(&info, &line, 1) != 1) break;
  }
  const bool whole = info.output_scanline == info.output_height;
  *width = info.output_width;
  *height = info.output_height;
  // Finishing is an error in libjpeg while scanlines are still unread, so a broken-off read goes
  // straight to destroy.
  if (whole) jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (!whole) {
    std::free(out);
    return false;
  }
  *pixels = out;
  return true;
}

}  // namespace

bool DecodePng(const std::string& data, RgbImage* out) {
  *out = RgbImage{};
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return false;
  if (!WithinLimits(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  // The format is chosen before PNG_IMAGE_SIZE, which computes the bytes from it: a 10 by 4
  // picture needs 10 * 3 * 4 = 120.
  image.format = PNG_FORMAT_RGB;
  std::string pixels(PNG_IMAGE_SIZE(image), '\0');
  png_color white{255, 255, 255};  // transparent parts show the page
  // Row stride 0 means tightly packed top-down rows, the layout RgbImage promises.
  if (!png_image_finish_read(&image, &white, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  out->width = image.width;
  out->height = image.height;
  out->pixels = std::move(pixels);
  return true;
}

bool DecodeJpeg(const std::string& data, RgbImage* out) {
  *out = RgbImage{};
  unsigned char* pixels = nullptr;
  uint32_t w = 0, h = 0;
  if (data.empty() ||
      !JpegRead(reinterpret_cast<const unsigned char*>(data.data()), (unsigned long)data.size(), &pixels, &w, &h))
    return false;
  out->width = w;
  out->height = h;
  // The malloc block from JpegRead belongs to this function, which copies it and then frees it.
  out->pixels.assign(reinterpret_cast<const char*>(pixels), size_t(w) * 3 * h);
  std::free(pixels);
  return true;
}

}  // namespace nsfrtf
