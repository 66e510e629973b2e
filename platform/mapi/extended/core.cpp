// Process state of the extended layer: the initialisation count, the shared
// allocator, interface ids, entry ids, error records and the test hooks.
#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/mapi/extended/internal.h"
#include "platform/mapi/extended/mapixtest.h"
#include "platform/mapi/functions.h"

namespace tqmapix {

// Holds the state that the extended layer shares across the process. Settings and counters sit in
// one Hooks object behind a mutex: functions in mapixtest change them, and those in impl read them
// during calls, writes and clock readings. The live object count stands apart as an atomic. Entry
// ids, error records and conversation indexes are handed out in memory taken through the allocator
// wrappers here, so MAPIFreeBuffer releases them. The mutex is not recursive: code that holds it
// must not call another function that takes it.
bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The layer's own interface ids: one family, told apart by the first field.
#define TQ_LAYER_IID(n) {0x5C9E4A00u + (n), 0x7B3D, 0x4F1A, {0x9E, 0x7C, 0x2A, 0x1B, 0x3C, 0x4D, 0x5E, 0x01}}
// The number is added to the first field, so TQ_LAYER_IID(10) starts with 0x5C9E4A0A. A new
// interface needs an unused number, or operator== could not tell the two apart.
const IID IID_IStreamDocfile = TQ_LAYER_IID(1);
const IID IID_IMAPIProp = TQ_LAYER_IID(2);
const IID IID_IMAPIContainer = TQ_LAYER_IID(3);
const IID IID_IMAPIFolder = TQ_LAYER_IID(4);
const IID IID_IMessage = TQ_LAYER_IID(5);
const IID IID_IAttachment = TQ_LAYER_IID(6);
const IID IID_IMsgStore = TQ_LAYER_IID(7);
const IID IID_IMAPITable = TQ_LAYER_IID(8);
const IID IID_IMAPISession = TQ_LAYER_IID(9);
const IID IID_IAddrBook = TQ_LAYER_IID(10);
const IID IID_IABContainer = TQ_LAYER_IID(11);
const IID IID_IMailUser = TQ_LAYER_IID(12);
const IID IID_IProfAdmin = TQ_LAYER_IID(13);
const IID IID_IExchangeManageStore = TQ_LAYER_IID(14);
const IID IID_IMAPIFormMgr = TQ_LAYER_IID(15);
const IID IID_IMAPIFormInfo = TQ_LAYER_IID(16);
const IID IID_IMAPIFormContainer = TQ_LAYER_IID(17);
#undef TQ_LAYER_IID
const GUID PS_PUBLIC_STRINGS = {0x00020329, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID PSETID_Address = {0x00062004, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID PSETID_Task = {0x00062003, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID PSETID_Appointment = {0x00062002, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID PS_MAPI = {0x00020328, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

SCODE MAPIAllocateBuffer(ULONG size, void** buffer) {
  if (!buffer) return E_INVALIDARG;
  return tqmapi::impl::AllocateBuffer(size, buffer) == tqmapi::kSuccess ? S_OK : E_OUTOFMEMORY;
}
// Ties the new block to root, so freeing root releases it too; callers free the root alone.
SCODE MAPIAllocateMore(ULONG size, void* root, void** buffer) {
  if (!buffer || !root) return E_INVALIDARG;
  return tqmapi::impl::AllocateMore(size, root, buffer) == tqmapi::kSuccess ? S_OK : E_OUTOFMEMORY;
}
ULONG MAPIFreeBuffer(void* buffer) { return tqmapi::impl::FreeBuffer(buffer) == tqmapi::kSuccess ? 0 : 1; }

// Each property array is freed by itself before the set that points to it, so lpProps must be its
// own MAPIAllocateBuffer block and not one chained to the set.
void FreeProws(SRowSet* rows) {
  if (!rows) return;
  for (ULONG i = 0; i < rows->cRows; ++i) MAPIFreeBuffer(rows->aRow[i].lpProps);
  MAPIFreeBuffer(rows);
}
void FreePadrlist(ADRLIST* list) { FreeProws(list); }

namespace impl {
namespace {

struct Hooks {
  std::mutex lock;
  int initCount = 0;
  std::map<std::string, std::pair<int, HRESULT>> failures;  // method -> (nth, hr)
  std::map<std::string, int> callCounts;
  int shortWriteNth = 0;
  ULONG shortWriteBytes = 0;
  int writeCount = 0;
  ULONG threshold = 16384;
  HRESULT thresholdCode = E_OUTOFMEMORY;
  bool logging = false;
  std::vector<std::string> calls;
  bool pinned = false;
  std::uint64_t pinnedTicks = 0;
};
Hooks& H() {
  static Hooks h;
  return h;
}
std::atomic<long> g_live{0};

const BYTE kAddressBookUid[16] = {0xDC, 0xA7, 0x40, 0xC8, 0xC0, 0x42, 0x10, 0x1A,
                                  0xB4, 0xB9, 0x08, 0x00, 0x2B, 0x2F, 0xE1, 0x82};
const BYTE kIdentityUid[16] = {0x5C, 0x9E, 0x4A, 0x61, 0x7B, 0x3D, 0x4F, 0x1A,
                               0x9E, 0x7C, 0x2A, 0x1B, 0x3C, 0x4D, 0x5E, 0x7F};

}  // namespace

int InitCount() {
  std::lock_guard<std::mutex> g(H().lock);
  return H().initCount;
}
void CountObject(int delta) { g_live += delta; }

std::uint64_t NowTicks() {
  {
    std::lock_guard<std::mutex> g(H().lock);
    if (H().pinned) return H().pinnedTicks;
  }
  using namespace std::chrono;
  auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  // Moves the epoch from 1970 to 1601: 134774 days of 864000000000 ticks of 100 ns make
  // 116444736000000000.
  return static_cast<std::uint64_t>(since1970) + 116444736000000000ull;
}

// Decides whether this call of the method is the one to fail. After FailCall with nth 2 the first
// call gets S_OK, the second gets hr and the third S_OK again. Methods without an entry are not
// counted.
HRESULT Injected(const char* method) {
  Hooks& h = H();
  std::lock_guard<std::mutex> g(h.lock);
  if (h.failures.empty()) return S_OK;
  auto it = h.failures.find(method);
  if (it == h.failures.end()) return S_OK;
  int n = ++h.callCounts[method];
  return n == it->second.first ? it->second.second : S_OK;
}

bool Logging() {
  std::lock_guard<std::mutex> g(H().lock);
  return H().logging;
}
void Log(std::string line) {
  std::lock_guard<std::mutex> g(H().lock);
  if (H().logging) H().calls.push_back(std::move(line));
}
ULONG Threshold() {
  std::lock_guard<std::mutex> g(H().lock);
  return H().threshold;
}
HRESULT ThresholdCode() {
  std::lock_guard<std::mutex> g(H().lock);
  return H().thresholdCode;
}
// UINT32_MAX stands for no limit. After ShortWrite(2, 10) the calls return UINT32_MAX, 10 and
// UINT32_MAX. Asking counts as a write, so call it once per write.
ULONG ShortWriteBytes() {
  Hooks& h = H();
  std::lock_guard<std::mutex> g(h.lock);
  if (h.shortWriteNth == 0) return UINT32_MAX;
  return ++h.writeCount == h.shortWriteNth ? h.shortWriteBytes : UINT32_MAX;
}
std::string Hex(ULONG n) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", n);
  return b;
}

// ---- entry ids ----

std::string MakeEntryId(const BYTE uid[16], Kind kind, std::uint64_t id) {
  // The zero fill leaves bytes 0 to 3 as ParseEntryId demands them. The uid takes bytes 4 to 19,
  // the kind byte 20 and the id bytes 21 to 28.
  std::string e(kEntryIdSize, '\0');
  std::memcpy(&e[4], uid, 16);
  e[20] = static_cast<char>(kind);
  // Low byte first: id 0x0102 gives 02 01 and six zero bytes.
  for (int i = 0; i < 8; ++i) e[21 + i] = static_cast<char>(id >> (8 * i));
  return e;
}

// Undoes MakeEntryId, and leaves out alone when a check fails. The uid is copied out without being
// compared, so matching it to a known one is up to the caller.
HRESULT ParseEntryId(ULONG cb, const void* eid, EntryId& out) {
  if (!eid || cb != kEntryIdSize) return MAPI_E_INVALID_ENTRYID;
  const BYTE* b = static_cast<const BYTE*>(eid);
  if (b[0] || b[1] || b[2] || b[3]) return MAPI_E_INVALID_ENTRYID;
  if (b[20] < 1 || b[20] > 5) return MAPI_E_INVALID_ENTRYID;
  std::memcpy(out.uid, b + 4, 16);
  out.kind = static_cast<Kind>(b[20]);
  out.id = 0;
  for (int i = 0; i < 8; ++i) out.id |= std::uint64_t(b[21 + i]) << (8 * i);
  return S_OK;
}

// The outputs are set after the copy, so a failure leaves them as they were. The caller owns the
// block.
HRESULT CopyEntryId(const std::string& eid, ULONG* cb, ENTRYID** out) {
  if (!cb || !out) return E_INVALIDARG;
  void* p = nullptr;
  if (MAPIAllocateBuffer(static_cast<ULONG>(eid.size()), &p) != S_OK) return E_OUTOFMEMORY;
  std::memcpy(p, eid.data(), eid.size());
  *cb = static_cast<ULONG>(eid.size());
  *out = static_cast<ENTRYID*>(p);
  return S_OK;
}

const BYTE* AddressBookUid() { return kAddressBookUid; }
const BYTE* IdentityUid() { return kIdentityUid; }

// ---- error records ----

HRESULT ErrorBook::Fail(HRESULT hr, std::string text) {
  // A later failure with the same code replaces the text. Returning hr lets a caller record and
  // return in one statement.
  m_texts[hr] = std::move(text);
  return hr;
}

HRESULT ErrorBook::Get(HRESULT hr, MAPIERROR** error) const {
  if (!error) return E_INVALIDARG;
  *error = nullptr;
  auto it = m_texts.find(hr);
  // Having no record for this code is not an error: the caller gets S_OK and a null record.
  if (it == m_texts.end()) return S_OK;
  void* root = nullptr;
  if (MAPIAllocateBuffer(sizeof(MAPIERROR), &root) != S_OK) return E_OUTOFMEMORY;
  auto* e = static_cast<MAPIERROR*>(root);
  std::memset(e, 0, sizeof *e);
  char* text = nullptr;
  char* component = nullptr;
  // Both strings are allocated under root, so one MAPIFreeBuffer on the record releases them with
  // it, here and at the caller.
  if (tqmapi::impl::CopyString(it->second, root, &text) != tqmapi::kSuccess ||
      tqmapi::impl::CopyString(m_component, root, &component) != tqmapi::kSuccess) {
    MAPIFreeBuffer(root);
    return E_OUTOFMEMORY;
  }
  e->lpszError = text;
  e->lpszComponent = component;
  *error = e;
  return S_OK;
}

}  // namespace impl

// ---- initialisation ----

HRESULT MAPIInitialize(void* init) {
  if (init) {
    auto* i0 = static_cast<MAPIINIT_0*>(init);
    // A flag outside these two refuses the call before the count changes; a null init skips the
    // check.
    if (i0->ulFlags & ~(MAPI_NT_SERVICE | MAPI_MULTITHREAD_NOTIFICATIONS)) return MAPI_E_NO_SUPPORT;
  }
  std::lock_guard<std::mutex> g(impl::H().lock);
  ++impl::H().initCount;
  return S_OK;
}

void MAPIUninitialize() {
  std::lock_guard<std::mutex> g(impl::H().lock);
  if (impl::H().initCount > 0) --impl::H().initCount;
}

// ---- conversation index ----

SCODE ScCreateConversationIndex(ULONG cbParent, const BYTE* parent, ULONG* cb, BYTE** index) {
  if (!cb || !index) return E_INVALIDARG;
  *cb = 0;
  *index = nullptr;
  // A parent is a 22-byte header plus 5 bytes per reply: 22, 27 and 32 pass, 25 does not. Zero
  // length starts a new thread.
  if (cbParent > 0 && (!parent || cbParent < 22 || (cbParent - 22) % 5 != 0)) return E_INVALIDARG;
  std::uint64_t now = impl::NowTicks();
  ULONG size = cbParent ? cbParent + 5 : 22;
  void* p = nullptr;
  if (MAPIAllocateBuffer(size, &p) != S_OK) return E_OUTOFMEMORY;
  BYTE* out = static_cast<BYTE*>(p);
  if (!cbParent) {
    out[0] = 0x01;
    // The five high-order bytes of the time, most significant first.
    for (int i = 0; i < 5; ++i) out[1 + i] = static_cast<BYTE>(now >> (56 - 8 * i));
    RAND_bytes(out + 6, 16);
  } else {
    std::memcpy(out, parent, cbParent);
    std::uint64_t header = 0;
    // Rebuilds the header time with its low 24 bits zero, as they were not stored.
    for (int i = 0; i < 5; ++i) header |= std::uint64_t(parent[1 + i]) << (56 - 8 * i);
    // A clock behind the header gives 0 instead of wrapping to a huge unsigned value.
    std::uint64_t diff = now > header ? now - header : 0;
    // Delta code 0 counts units of 2^18 ticks in 31 bits; 1 counts 2^23 ticks.
    std::uint32_t field;
    // Ten seconds are 100000000 ticks, which give 381 here, or bytes 00 00 01 7D. From 2^49 ticks,
    // about 1.8 years, the coarser unit takes over.
    if ((diff >> 18) < (1ull << 31)) {
      field = static_cast<std::uint32_t>(diff >> 18);
    } else {
      field = 0x80000000u | static_cast<std::uint32_t>((diff >> 23) & 0x7FFFFFFFu);
    }
    BYTE random = 0;
    RAND_bytes(&random, 1);
    ULONG sequence = (cbParent - 22) / 5;
    BYTE* child = out + cbParent;
    child[0] = static_cast<BYTE>(field >> 24);
    child[1] = static_cast<BYTE>(field >> 16);
    child[2] = static_cast<BYTE>(field >> 8);
    child[3] = static_cast<BYTE>(field);
    // The low half holds the parent's reply depth modulo 16: a 27-byte parent gives 1.
    child[4] = static_cast<BYTE>((random & 0xF0) | (sequence & 0x0F));
  }
  *cb = size;
  *index = out;
  return S_OK;
}

// ---- hooks ----

namespace mapixtest {

void FailCall(const std::string& method, int nth, HRESULT hr) {
  std::lock_guard<std::mutex> g(impl::H().lock);
  impl::H().failures[method] = {nth, hr};
  // Restarts the count, so nth is measured from this call.
  impl::H().callCounts[method] = 0;
}
// Disarms the short write as well. The threshold, the log and the clock keep their settings; Reset
// covers those.
void ClearFailures() {
  std::lock_guard<std::mutex> g(impl::H().lock);
  impl::H().failures.clear();
  impl::H().callCounts.clear();
  impl::H().shortWriteNth = 0;
  impl::H().writeCount = 0;
}
void ShortWrite(int nth, ULONG bytes) {
  std::lock_guard<std::mutex> g(impl::H().lock);
  impl::H().shortWriteNth = nth;
  impl::H().shortWriteBytes = bytes;
  impl::H().writeCount = 0;
}
void SetLargeValueThreshold(ULONG bytes, HRESULT hr) {
  std::lock_guard<std::mutex> g(impl::H().lock);
  impl::H().threshold = bytes;
  impl::H().thresholdCode = hr;
}
ULONG LargeValueThreshold() { return impl::Threshold(); }
void CallLog(bool on) {
  std::lock_guard<std::mutex> g(impl::H().lock);
  impl::H().logging = on;
  // Switching off empties the list too, so read Calls() before CallLog(false).
  impl::H().calls.clear();
}
std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> g(impl::H().lock);
  return impl::H().calls;
}
void PinClock(FILETIME now) {
  std::lock_guard<std::mutex> g(impl::H().lock);
  impl::H().pinned = true;
  impl::H().pinnedTicks = FileTimeTicks(now);
}
void AdvanceClock(ULONG ms) {
  std::lock_guard<std::mutex> g(impl::H().lock);
  // One millisecond is 10000 ticks. Widening first keeps the product from overflowing 32 bits,
  // which would happen above 429496 ms. NowTicks shows the change while the clock is pinned.
  impl::H().pinnedTicks += std::uint64_t(ms) * 10000;
}
void UnpinClock() {
  std::lock_guard<std::mutex> g(impl::H().lock);
  impl::H().pinned = false;
}
int InitCount() { return impl::InitCount(); }
long LiveObjects() { return impl::g_live.load(); }
// The helpers take the lock themselves, so Reset must not hold it. The initialisation count and
// the live object count are left as they are.
void Reset() {
  ClearFailures();
  SetLargeValueThreshold(16384, E_OUTOFMEMORY);
  CallLog(false);
  UnpinClock();
}

}  // namespace mapixtest
}  // namespace tqmapix
