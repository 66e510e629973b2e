// Message store values as a store file holds them: any bytes read as a
// stored property value of any type (and what decodes encodes and decodes
// again alike), as a message's packed record of small values, and as an
// embedded message's encoded form (what decodes encodes to a form that
// decodes again).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapi/extended/embedded_form.h"
#include "platform/mapi/extended/packed.h"

using namespace tqmapix;
using namespace tqmapix::impl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > 65536) return 0;
  const char* body = reinterpret_cast<const char*>(data + 3);
  std::size_t n = size - 3;
  switch (data[0] % 3) {
    case 0: {
      ULONG type = ULONG(data[1]) | ULONG(data[2]) << 8;
      Value v;
      if (FAILED(Decode(type, body, n, v))) break;
      std::string once = Encode(v);
      Value again;
      if (FAILED(Decode(type, once.data(), once.size(), again)) || Encode(again) != once) __builtin_trap();
      break;
    }
    case 1: {
      static const std::vector<char> asked(65536, 1);
      PropMap row;
      bool held = false;
      UnpackProps(body, n, asked, row, held);
      break;
    }
    case 2: {
      EmbeddedForm form;
      if (!DecodeEmbeddedForm(std::string_view(body, n), form)) break;
      std::string once = EncodeEmbeddedForm(form.props, form.recipients, form.attachments);
      EmbeddedForm again;
      if (!DecodeEmbeddedForm(once, again)) __builtin_trap();
      break;
    }
  }
  return 0;
}
