// Long values in pieces: reading further pieces of texts, binaries, the body
// and the compressed RTF, and appending pieces to them. A piece answers 0;
// once nothing is left a read answers 770 and clears the more-data flag.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "drivers/exchange/lzfu/codec_stream.h"
#include "drivers/exchange/mapidil/exmapierror.h"
#include "drivers/exchange/mapidil/exstreams.h"
#include "drivers/exchange/mapidil/extable.h"
#include "drivers/exchange/rtfsync/sync_rtf_and_body.h"
#include "foundation/ctqutils/tqresult.h"
#include "platform/mapi/extended/internal.h"

using namespace tqmapix;
using namespace tqexchange;
using tqexchange::ExField;

namespace {

// Moves long values through the caller's buffer one piece per call. GetMoreData and PutMoreData
// choose the path by property tag: lists go element by element through the field converters, other
// values through property streams. The data position joins the calls: reads open the stream afresh
// and resume there, and it advances by the source bytes moved. The more-data flag tells a reader
// to call again and tells WriteBody to append. Written RTF is merely collected in a temporary file
// here, not stored in the message.
constexpr std::size_t kPiece = 4096;

// Bytes of source data one piece may take so that its conversion fits the buffer.
std::size_t PieceRoom(const tagTQFieldInfo& i, bool text) {
  if (i.bufferLength <= 0) return 0;
  std::size_t b = static_cast<std::size_t>(i.bufferLength);
  // A buffer of 100 takes 100 bytes as binary, 99 as text with its terminator, or 49 as hex pairs.
  // Staying within this keeps the converters from cutting a piece. A result of 0 means that the
  // buffer cannot hold anything.
  if (i.cType == -2) return std::min(b, kPiece);
  if (text) return std::min(b - 1, kPiece - 1);
  return std::min((b - 1) / 2, kPiece);
}

std::uint64_t StreamSize(IStream* s) {
  STATSTG st{};
  // A failed query counts as size 0, which the readers treat as the end of the value. The flag
  // leaves out the stream's name, which would otherwise have to be freed.
  if (FAILED(s->Stat(&st, STATFLAG_NONAME))) return 0;
  return st.cbSize;
}

HRESULT ReadFully(tqlzfu::ByteStream& s, void* buffer, std::uint32_t n, std::uint32_t* got) {
  *got = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  // A stream may deliver less than was asked for, so reading goes on until the buffer is full or a
  // read brings nothing. Reaching the end early is no error; got tells how much came.
  while (*got < n) {
    std::uint32_t step = 0;
    HRESULT hr = s.Read(out + *got, n - *got, &step);
    if (FAILED(hr)) return hr;
    if (step == 0) break;
    *got += step;
  }
  return S_OK;
}

}  // namespace

// The end of a value: the flag cleared; null when nothing was read at all.
static TQLong EndOfValue(ExField& f) {
  f.UnSetMoreData();
  // Position 0 means that no piece was ever delivered, so the value is null and the answer is
  // success. Later on the same call just says that the value is finished.
  if (f.GetDataPosition() == 0) {
    if (f.Info().indicator) *f.Info().indicator = TQ_NULL_DATA;
    return TQ_SUCCESS;
  }
  if (f.Info().indicator) *f.Info().indicator = 0;
  return TQ_NO_MORE_DATA;
}

TQLong ExField::ReadBodyPiece(IMessage* message) {
  std::shared_ptr<PropertyStream> s;
  HRESULT hr = OpenPropertyStream(message, PR_BODY, false, false, &s);
  if (FAILED(hr)) return EndOfValue(*this);
  std::uint64_t size = StreamSize(s->get());
  if (GetDataPosition() >= size) return EndOfValue(*this);
  hr = s->Seek(static_cast<std::int64_t>(GetDataPosition()), tqlzfu::kSeekSet, nullptr);
  std::size_t room = PieceRoom(Info(), true);
  if (FAILED(hr) || room == 0) {
    Fail(hr, TQ_FAILURE, "Could not read the body of the message");
    return TQ_FAILURE;
  }
  std::vector<char> buffer(room);
  std::uint32_t got = 0;
  hr = ReadFully(*s, buffer.data(), static_cast<std::uint32_t>(room), &got);
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, MapiErrorText(s->get() ? static_cast<IMAPIProp*>(message) : nullptr, hr));
    return TQ_FAILURE;
  }
  if (got == 0) return EndOfValue(*this);
  TQLong rc = ConvertString(buffer.data(), got, false);
  if (rc == TQ_FAILURE) return rc;
  // Must follow the conversion, which advances the position. A body of 10000 bytes read into a
  // buffer of 5000 comes as 4095, 4095 and 1810; the third piece clears the flag and the next call
  // finds the end.
  if (GetDataPosition() < size)
    SetMoreData();
  else
    UnSetMoreData();
  return TQ_SUCCESS;
}

TQLong ExField::ReadRtfPiece(IMessage* message) {
  std::shared_ptr<PropertyStream> s;
  HRESULT hr = OpenPropertyStream(message, PR_RTF_COMPRESSED, false, false, &s);
  if (FAILED(hr)) return EndOfValue(*this);
  std::unique_ptr<tqlzfu::CodecStream> reader;
  hr = tqlzfu::CreateRTFCodecStream(s, 0, &reader);
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, "The compressed RTF of the message is damaged: " + MapiErrorName(hr));
    return TQ_FAILURE;
  }
  // Compressed RTF cannot be positioned: skip what was delivered.
  std::vector<std::uint8_t> buffer(kPiece);
  std::uint64_t skip = GetDataPosition();
  while (skip > 0) {
    std::uint32_t got = 0;
    hr = reader->Read(buffer.data(), static_cast<std::uint32_t>(std::min<std::uint64_t>(skip, kPiece)), &got);
    if (FAILED(hr)) {
      Fail(hr, TQ_FAILURE, "The compressed RTF of the message is damaged: " + MapiErrorName(hr));
      return TQ_FAILURE;
    }
    // Fewer bytes than the position says: the read below then finds nothing either and reports the
    // end of the value.
    if (got == 0) break;
    skip -= got;
  }
  std::size_t room = PieceRoom(Info(), false);
  if (room == 0) return TQ_FAILURE;
  std::uint32_t got = 0;
  hr = reader->Read(buffer.data(), static_cast<std::uint32_t>(room), &got);
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, "The compressed RTF of the message is damaged: " + MapiErrorName(hr));
    return TQ_FAILURE;
  }
  if (got == 0) return EndOfValue(*this);
  TQLong rc = ConvertBinary(buffer.data(), got, got);
  if (rc == TQ_FAILURE) return rc;
  // The unpacked size is not known here, so one more byte is tried to see whether anything
  // follows. That byte is not lost, because the next call decodes again from the start and skips
  // just what was delivered.
  std::uint8_t probe = 0;
  std::uint32_t more = 0;
  if (SUCCEEDED(reader->Read(&probe, 1, &more)) && more > 0)
    SetMoreData();
  else
    UnSetMoreData();
  return TQ_SUCCESS;
}

TQLong ExField::ReadStreamPiece(IMessage* message) {
  ULONG tag = GetPropertyTag();
  std::shared_ptr<PropertyStream> s;
  HRESULT hr = OpenPropertyStream(message, tag, false, false, &s);
  if (FAILED(hr)) return EndOfValue(*this);
  std::uint64_t size = StreamSize(s->get());
  if (GetDataPosition() >= size) return EndOfValue(*this);
  // Narrow text goes out as characters; a binary goes out as bytes or, in a text binding, as hex
  // pairs. The room for a piece depends on this.
  bool text = PROP_TYPE(tag) == PT_STRING8;
  std::size_t room = PieceRoom(Info(), text);
  if (room == 0) return TQ_FAILURE;
  s->Seek(static_cast<std::int64_t>(GetDataPosition()), tqlzfu::kSeekSet, nullptr);
  std::vector<char> buffer(room);
  std::uint32_t got = 0;
  hr = ReadFully(*s, buffer.data(), static_cast<std::uint32_t>(room), &got);
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, MapiErrorText(message, hr));
    return TQ_FAILURE;
  }
  if (got == 0) return EndOfValue(*this);
  TQLong rc = text ? ConvertString(buffer.data(), got, false)
                   : ConvertBinary(reinterpret_cast<unsigned char*>(buffer.data()), got, got);
  if (rc == TQ_FAILURE) return rc;
  // Pieces go on while bytes remain, however long the value.
  if (GetDataPosition() < size)
    SetMoreData();
  else
    UnSetMoreData();
  return TQ_SUCCESS;
}

TQLong ExField::GetMoreData(IMessage* message) {
  if (!message) return TQ_NOT_SUPPORTED;
  ULONG tag = GetPropertyTag();
  if (PROP_TYPE(tag) & MV_FLAG) {
    SPropValue* v = nullptr;
    HRESULT hr = HrGetOneProp(message, tag, &v);
    // MAPI answers out of memory for a value too large to return whole. Such a list exists but
    // cannot be read here, so it must not be reported as null like the missing one below.
    if (hr == E_OUTOFMEMORY || (v && PROP_TYPE(v->ulPropTag) == PT_ERROR && v->Value.err == E_OUTOFMEMORY)) {
      if (v) MAPIFreeBuffer(v);
      return TQ_NOT_SUPPORTED;
    }
    if (FAILED(hr) || !v || PROP_TYPE(v->ulPropTag) == PT_ERROR) {
      if (v) MAPIFreeBuffer(v);
      if (Info().indicator) *Info().indicator = TQ_NULL_DATA;
      UnSetMoreData();
      return TQ_NO_MORE_DATA;
    }
    TQLong rc = TQ_NO_MORE_DATA;
    if (GetmValuePos() < v->Value.MVl.cValues) {
      rc = ConvertMAPI2SQL(*v);
      // A cut element counts as a delivered piece, and a piece answers 0.
      if (rc == 513) rc = TQ_SUCCESS;
    } else {
      UnSetMoreData();
    }
    // Freed after the conversion, because the element handed to it still points into this block.
    MAPIFreeBuffer(v);
    return rc;
  }
  if (tag == PR_BODY) return ReadBodyPiece(message);
  if (tag == PR_RTF_COMPRESSED) return ReadRtfPiece(message);
  if (PROP_TYPE(tag) == PT_STRING8 || PROP_TYPE(tag) == PT_BINARY) return ReadStreamPiece(message);
  return TQ_NOT_SUPPORTED;
}

// ---- writing ----

namespace {

// The caller's piece: the indicator's count, never past the buffer.
std::string PieceOf(const tagTQFieldInfo& i) {
  // A piece needs an indicator with a positive count; anything else gives an empty one.
  if (!i.value || !i.indicator || *i.indicator <= 0) return "";
  std::size_t n = static_cast<std::size_t>(*i.indicator);
  if (i.bufferLength > 0) n = std::min(n, static_cast<std::size_t>(i.bufferLength));
  // Text also ends at a terminator inside the count, so "ab" sent with a count of 3 adds two bytes
  // and no zero byte lands in the middle of the value. Binaries keep their zeros.
  if (i.cType == 1) n = strnlen(static_cast<const char*>(i.value), n);
  return std::string(static_cast<const char*>(i.value), n);
}

HRESULT WriteAll(tqlzfu::ByteStream& s, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::uint32_t n = static_cast<std::uint32_t>(std::min(bytes.size() - at, kPiece));
    std::uint32_t written = 0;
    HRESULT hr = s.Write(bytes.data() + at, n, &written);
    if (FAILED(hr)) return hr;
    // A short write is turned into an error, so success means that all bytes were written.
    if (written < n) return MAPI_E_NOT_ENOUGH_DISK;
    at += n;
  }
  return S_OK;
}

}  // namespace

TQLong ExField::WriteBody(IMessage* message) {
  std::string piece = PieceOf(Info());
  // Read before the flag is cleared below. When set, the piece goes to the end of the existing
  // body.
  bool append = MoreData();
  std::shared_ptr<PropertyStream> s;
  HRESULT hr = OpenPropertyStream(message, PR_BODY, true, !append, &s);
  if (SUCCEEDED(hr) && append) hr = s->Seek(0, tqlzfu::kSeekEnd, nullptr);
  if (SUCCEEDED(hr)) hr = WriteAll(*s, piece);
  if (SUCCEEDED(hr)) hr = s->Commit(0);
  // The stream is committed and released before the synchronisation, which has to see the new
  // body. If that step fails, the call answers failure although the body text is already
  // committed.
  s.reset();
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, "Could not write the body: " + MapiErrorText(message, hr));
    return TQ_FAILURE;
  }
  SetDataPosition(GetDataPosition() + piece.size());
  // A further piece is appended only if the flag has been set again before the next call.
  UnSetMoreData();
  MessageSync sync(message);
  bool updated = false;
  tqlzfu::Result sr = tqrtf::SyncRTFAndBody(sync, tqrtf::kSyncBodyChanged, &updated);
  if (FAILED(sr)) {
    Fail(sr, TQ_FAILURE, "Could not bring the RTF in step with the new body: " + MapiErrorName(sr));
    return TQ_FAILURE;
  }
  return TQ_SUCCESS;
}

TQLong ExField::SpoolRtf() {
  tagTQFieldInfo& i = Info();
  std::string piece = PieceOf(i);
  // The first piece creates the file and its name stays in the field, so later pieces are added to
  // the same one. mkstemp writes the final name into the array, which therefore must be writable.
  if (i.tempFile.empty()) {
    char name[] = "./TQTXXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) {
      Fail(1, TQ_FAILURE, "Error Saving Buffer data");
      return TQ_FAILURE;
    }
    close(fd);
    i.tempFile = name;
  }
  std::FILE* f = std::fopen(i.tempFile.c_str(), "ab");
  if (!f) {
    i.tempFile.clear();
    Fail(1, TQ_FAILURE, "Error Saving Buffer data");
    return TQ_FAILURE;
  }
  bool ok = std::fwrite(piece.data(), 1, piece.size(), f) == piece.size();
  // fclose stands first so that the file is closed even after a failed write. Its result counts
  // too, since buffered data may fail to reach the disk only then.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    Fail(1, TQ_FAILURE, "Error Saving Buffer data");
    return TQ_FAILURE;
  }
  SetDataPosition(GetDataPosition() + piece.size());
  return TQ_SUCCESS;
}

TQLong ExField::AppendStream(IMessage* message) {
  std::string piece = PieceOf(Info());
  std::shared_ptr<PropertyStream> s;
  HRESULT hr = OpenPropertyStream(message, GetPropertyTag(), true, false, &s);
  if (SUCCEEDED(hr)) hr = s->Seek(0, tqlzfu::kSeekEnd, nullptr);
  if (SUCCEEDED(hr)) hr = WriteAll(*s, piece);
  if (SUCCEEDED(hr)) hr = s->Commit(0);
  s.reset();
  // Each piece is saved at once; the flag keeps the message open for writing so that the next one
  // can follow.
  if (SUCCEEDED(hr)) hr = message->SaveChanges(KEEP_OPEN_READWRITE);
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, "Could not append to field <" + GetName() + "> " + MapiErrorText(message, hr));
    return TQ_FAILURE;
  }
  SetDataPosition(GetDataPosition() + piece.size());
  SetMoreData();
  return TQ_SUCCESS;
}

TQLong ExField::PutMoreData(IMessage* message) {
  tagTQFieldInfo& i = Info();
  // A null or empty piece is a success that writes nothing, and this holds even without a message.
  if (!i.indicator || *i.indicator == TQ_NULL_DATA || *i.indicator == 0) return TQ_SUCCESS;
  if (!message) return TQ_NOT_SUPPORTED;
  ULONG tag = GetPropertyTag();
  if (PROP_TYPE(tag) & MV_FLAG) {
    void* root = nullptr;
    if (FAILED(MAPIAllocateBuffer(sizeof(SPropValue), &root))) return TQ_FAILURE;
    auto* v = static_cast<SPropValue*>(root);
    // MAPIAllocateBuffer does not clear its memory, so the slot is zeroed before the tag is set.
    std::memset(v, 0, sizeof *v);
    v->ulPropTag = tag;
    TQLong rc = ConvertSQL2MAPI(v, message, 0, false);
    // Neither a failure nor a null leaves a filled slot, so nothing is stored and the answer is
    // passed on.
    if (rc != TQ_FAILURE && rc != TQ_NO_MORE_ROWS) {
      HRESULT hr = message->SetProps(1, v, nullptr);
      if (SUCCEEDED(hr)) hr = message->SaveChanges(KEEP_OPEN_READWRITE);
      if (FAILED(hr)) {
        Fail(1, TQ_FAILURE, "Problem setting multi-value list<" + GetName() + ">");
        rc = TQ_FAILURE;
      } else {
        rc = TQ_SUCCESS;
      }
    }
    // Frees the list array and its strings as well, as they were chained to this block.
    MAPIFreeBuffer(root);
    return rc;
  }
  if (tag == PR_BODY) return WriteBody(message);
  if (tag == PR_RTF_COMPRESSED) return SpoolRtf();
  if (PROP_TYPE(tag) == PT_STRING8 || PROP_TYPE(tag) == PT_BINARY) return AppendStream(message);
  return TQ_NO_MORE_ROWS;
}
