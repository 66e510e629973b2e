// Rewrites a compressed RTF body with new text in front and at the end: the
// old RTF is copied token by token through the lexer, a font for the new
// text is found or added in the font table, the text in front becomes a
// first paragraph and the text at the end a last one, and attachment
// placeholders (\objattph) go where the attachments' rendering positions
// say, or at the end for those that have none yet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drivers/exchange/lzfu/byte_stream.h"

namespace tqrtf {

struct RtfInsertions {
  std::string front, end;              // in textCodePage
  std::uint32_t textCodePage = 0;      // 0: the ANSI code page
  std::vector<std::int32_t> positions; // the attachments' rendering positions, ascending, -1 for none
};

// Reads the old compressed RTF and writes the new one through a writing
// codec stream on `target`, committed at the end. An old RTF that cannot be
// read (corrupt, cut short, a bad CRC) fails the rewrite with its error;
// the caller then drops the RTF.
tqlzfu::Result RewriteRtf(tqlzfu::ByteStream& oldCompressed, std::shared_ptr<tqlzfu::ByteStream> target,
                          const RtfInsertions& insert);

// The escaped RTF of inserted text (tab, line feed, braces, backslash,
// characters outside ASCII), as the rewrite writes it.
std::string EscapeInsertedText(std::string_view text, std::uint32_t textCodePage);

}  // namespace tqrtf
