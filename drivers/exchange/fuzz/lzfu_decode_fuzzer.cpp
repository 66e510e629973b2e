// Fuzz target: the codec stream and the pull decoder over any input. The
// first byte picks whether the rest is taken as it stands or behind a header
// with the right sizes (so that the fuzzer reaches the tokens at once). What
// decodes must decode alike both ways and survive a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "drivers/exchange/lzfu/codec_stream.h"
#include "drivers/exchange/lzfu/pull_decoder.h"

using namespace tqlzfu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> input;
  if (data[0] & 1) {
    input.resize(kHeaderSize);
    Header h{static_cast<std::uint32_t>(size - 1 + 12), static_cast<std::uint32_t>(size * 4),
             data[0] & 2 ? kMagicStored : kMagicCompressed, CrcUpdate(0, data + 1, size - 1)};
    PutHeader(h, input.data());
  }
  input.insert(input.end(), data + 1, data + size);

  std::vector<std::uint8_t> viaStream;
  Result streamResult = DecompressRtf(input.data(), input.size(), &viaStream);

  SpanStream span(input.data(), input.size());
  PullDecoder pull;
  std::vector<std::uint8_t> viaPull;
  Result pullResult = pull.Open(&span);
  if (pullResult == kOk) {
    for (int c; (c = pull.Get()) >= 0;) viaPull.push_back(static_cast<std::uint8_t>(c));
    pullResult = pull.Finish();
  }
  if ((streamResult == kOk) != (pullResult == kOk)) std::abort();
  if (streamResult == kOk) {
    if (viaPull != viaStream) std::abort();
    std::vector<std::uint8_t> again, back;
    if (CompressRtf(viaStream.data(), viaStream.size(), false, &again) != kOk) std::abort();
    if (DecompressRtf(again.data(), again.size(), &back) != kOk || back != viaStream) std::abort();
  }
  return 0;
}
