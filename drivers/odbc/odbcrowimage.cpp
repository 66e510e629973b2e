// Taking a fetched row's values out of the fields' buffers and putting them
// back, and reading a long value whole.
#include "drivers/odbc/odbcrowimage.h"

#include <algorithm>
#include <cstring>

#include "drivers/odbc/odbcaccessdef.h"
#include "foundation/dilcore/tqfield.h"

// The memory an image of a row holds, in payload bytes. Long values not present are skipped, and
// the indicators are counted through the size of bound because TakeBoundValues gives both lists
// one entry per field.
std::size_t TQOdbcRowImage::Bytes() const {
  std::size_t n = 0;
  for (const std::string& b : bound) n += b.size();
  for (const auto& l : longs)
    if (l) n += l->value.size();
  return n + bound.size() * sizeof(TQLen);
}

// A result column of 0 marks a field the select does not return. Long fields are left out here and
// matched by IsLongResultField instead, so no field passes both tests.
bool IsBoundResultField(const CTQAccessDefODBC& def, int index) {
  CTQField* f = def.GetFieldFromFields(index);
  return f && !f->MoreData() && f->Info().value && def.ResultColumnOf(static_cast<unsigned>(index)) != 0;
}

bool IsLongResultField(const CTQAccessDefODBC& def, int index) {
  CTQField* f = def.GetFieldFromFields(index);
  return f && f->MoreData() && def.ResultColumnOf(static_cast<unsigned>(index)) != 0;
}

void TakeBoundValues(const CTQAccessDefODBC& def, TQOdbcRowImage& image) {
  const auto fields = static_cast<std::size_t>(def.GetFieldSize());
  image.bound.resize(fields);
  image.indicators.assign(fields, 0);
  image.longs.resize(fields);
  for (std::size_t i = 0; i < fields; ++i) {
    // An emptied string tells PutBoundValues that there are no bytes to copy, as for a null or a
    // field outside the result; clearing also drops what an earlier row left in a reused image.
    image.bound[i].clear();
    if (!IsBoundResultField(def, static_cast<int>(i))) continue;
    const tagTQFieldInfo& info = def.GetFieldFromFields(static_cast<int>(i))->Info();
    const TQLen indicator = info.indicator ? *info.indicator : 0;
    image.indicators[i] = indicator;
    if (indicator == TQ_NULL_DATA || info.bufferLength <= 0) continue;
    // Text needs its bytes and terminator, binary its bytes; fixed-size
    // values take the whole buffer.
    auto room = static_cast<std::size_t>(info.bufferLength);
    std::size_t bytes = room;
    // "abc" in a buffer of 20 takes 4 bytes; a truncated value with indicator 50 takes the 20 that
    // are there. A negative indicator other than null gives no length, so the whole buffer is
    // taken.
    if (info.cType == SQL_C_CHAR && indicator >= 0) bytes = std::min(room, static_cast<std::size_t>(indicator) + 1);
    if (info.cType == SQL_C_BINARY && indicator >= 0) bytes = std::min(room, static_cast<std::size_t>(indicator));
    image.bound[i].assign(static_cast<const char*>(info.value), bytes);
  }
}

void PutBoundValues(const CTQAccessDefODBC& def, const TQOdbcRowImage& image) {
  for (std::size_t i = 0; i < image.bound.size(); ++i) {
    if (!IsBoundResultField(def, static_cast<int>(i))) continue;
    tagTQFieldInfo& info = def.GetFieldFromFields(static_cast<int>(i))->Info();
    // Restored even when no bytes follow: for a null the indicator alone carries the value, and
    // the buffer keeps its old content.
    if (info.indicator) *info.indicator = image.indicators[i];
    const std::string& bytes = image.bound[i];
    if (!bytes.empty() && info.bufferLength > 0)
      std::memcpy(info.value, bytes.data(), std::min(bytes.size(), static_cast<std::size_t>(info.bufferLength)));
  }
}

SQLRETURN ReadWholeValue(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, std::size_t sizeHint,
                         TQOdbcLongValue& out) {
  const SQLLEN terminator = cType == SQL_C_BINARY ? 0 : 1;
  out.null = false;
  out.value.clear();  // keeps its room
  constexpr SQLLEN kFirstPiece = 256, kLargestPiece = 1024 * 1024;
  const auto last = static_cast<SQLLEN>(sizeHint);
  // A hint of 1000 asks for 1315 bytes of text, so a value up to a quarter larger still arrives in
  // one call.
  SQLLEN ask = std::clamp<SQLLEN>(last + last / 4 + 64 + terminator, kFirstPiece, kLargestPiece);
  for (;;) {
    const std::size_t at = out.value.size();
    out.value.resize(at + static_cast<std::size_t>(ask));
    SQLLEN length = 0;
    SQLRETURN rc = SQLGetData(stmt, column, cType, out.value.data() + at, ask, &length);
    // The end of a value whose pieces came without a total length; what was gathered before is the
    // whole value.
    if (rc == SQL_NO_DATA) {
      out.value.resize(at);
      return SQL_SUCCESS;
    }
    if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) {
      out.value.clear();
      return rc;
    }
    if (length == SQL_NULL_DATA) {
      out.value.resize(at);
      out.null = true;
      return SQL_SUCCESS;
    }
    const SQLLEN room = ask - terminator;
    // The driver reports the length left before this call, which can exceed the piece. Cutting to
    // the bytes received drops the terminator, so the next piece joins on directly.
    const SQLLEN got = length == SQL_NO_TOTAL || length > room ? room : std::max<SQLLEN>(length, 0);
    out.value.resize(at + static_cast<std::size_t>(got));
    if (rc == SQL_SUCCESS && length != SQL_NO_TOTAL && length <= room) return SQL_SUCCESS;
    // With 5000 bytes of text and a first piece of 256, 255 arrive and the next call asks for
    // 4746, the rest and its terminator. Without a total the piece doubles up to the limit.
    ask = length == SQL_NO_TOTAL ? std::min(ask * 2, kLargestPiece)
                                 : std::clamp<SQLLEN>(length - got + terminator, kFirstPiece, kLargestPiece);
  }
}
