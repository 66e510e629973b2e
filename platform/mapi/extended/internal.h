// What the parts of the extended layer share inside the library: property
// values as the layer keeps them, their conversion to and from the caller's
// SPropValue, entry ids, the object base with its reference count and error
// record, and the hooks every method consults.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapi/extended/mapix.h"
#include "platform/mapi/extended/mapixif.h"

namespace tqmapix::impl {

// ---- property values ----
// One value: integers (and booleans, times, currency, errors) in i, floating
// types in d, strings (UTF-8, also PT_UNICODE), binaries, objects and CLSIDs
// in s; multi-valued ones in mv, each element of the base type.
struct Value {
  ULONG type = PT_NULL;
  std::int64_t i = 0;
  double d = 0;
  std::string s;
  std::vector<Value> mv;
};
// Properties by id (one value per id, whatever its type).
using PropMap = std::map<ULONG, Value>;

bool SupportedType(ULONG type);
// The caller's value in the layer's form: E_INVALIDARG for a damaged value,
// MAPI_E_INVALID_TYPE for a type the layer does not keep.
HRESULT FromProp(const SPropValue& in, Value& out);
// The stored bytes of a value and back (MAPI_E_CORRUPT_DATA on damage).
std::string Encode(const Value& v);
HRESULT Decode(ULONG type, const void* data, std::size_t size, Value& out);
// Bytes a value takes, for the large-value threshold.
std::size_t ValueSize(const Value& v);
// Fills out for the tag asked (PT_UNSPECIFIED: the stored type) from v, or with
// an error value (missing, wrong type, too large). False when out is an error.
bool ToProp(ULONG tag, const Value* v, void* root, SPropValue& out, bool applyThreshold = true);
// A property array of the tags asked (null: every property of all) into one buffer.
HRESULT BuildProps(const SPropTagArray* tags, const PropMap& all, ULONG* count, SPropValue** values);
// Row set rows, one root each.
HRESULT RowFromMap(const std::vector<ULONG>& tags, const PropMap& all, SRow& row);

// Value helpers.
Value Long(std::int64_t n, ULONG type = PT_LONG);
Value Text(std::string_view s);
Value Bin(std::string_view s);
Value Bool(bool b);
Value Time(std::uint64_t ticks);
std::string Utf16ToUtf8(const char16_t* s);
std::u16string Utf8ToUtf16(std::string_view s);

// Case-insensitive comparison of UTF-8 texts: simple case folding, then code points.
int CompareText(std::string_view a, std::string_view b);
std::string FoldCase(std::string_view s);
bool LikeMatch(std::string_view pattern, std::string_view text);
// Compares two values as restrictions and sorts do; false in comparable when
// they cannot be compared (a string against a number).
int CompareValues(const Value& a, const Value& b, bool& comparable);
// A restriction as the layer keeps it, checked when it is made.
struct Res {
  ULONG rt = RES_AND;
  ULONG relop = 0;
  ULONG tag = 0;
  Value value;
  std::vector<Res> kids;
};
// The caller's restriction checked and copied (MAPI_E_TOO_COMPLEX for kinds the
// layer does not evaluate, E_INVALIDARG for damaged ones), with the ids it reads.
HRESULT CompileRestriction(const SRestriction* r, Res& out, std::vector<ULONG>& ids, int depth = 0);
bool Evaluate(const Res& r, const PropMap& props);
std::string DescribeRestriction(const SRestriction* r);

// ---- entry ids ----
inline constexpr ULONG kEntryIdSize = 29;
enum class Kind : BYTE { Store = 1, Folder = 2, Message = 3, AbContainer = 4, MailUser = 5 };
struct EntryId {
  BYTE uid[16] = {};
  Kind kind = Kind::Store;
  std::uint64_t id = 0;
};
std::string MakeEntryId(const BYTE uid[16], Kind kind, std::uint64_t id);
// MAPI_E_INVALID_ENTRYID for a length, flag or kind the layer did not make.
HRESULT ParseEntryId(ULONG cb, const void* eid, EntryId& out);
HRESULT CopyEntryId(const std::string& eid, ULONG* cb, ENTRYID** out);
const BYTE* AddressBookUid();   // the global address list and personal address book
const BYTE* IdentityUid();      // the identity user

// ---- process state and hooks ----
int InitCount();
void CountObject(int delta);
// The clock of the layer in 100 ns units since 1601 (pinned by tests).
std::uint64_t NowTicks();
// Fault hook: the failure set for this call of method, or S_OK.
HRESULT Injected(const char* method);
bool Logging();
void Log(std::string line);
ULONG Threshold();
HRESULT ThresholdCode();
// Bytes the nth write may take (UINT32_MAX: all).
ULONG ShortWriteBytes();
std::string Hex(ULONG n);

// ---- object base ----
// The life of a session: its objects fail with MAPI_E_INVALID_OBJECT once it ended.
struct SessionLife {
  std::atomic<bool> alive{true};
};
using Life = std::shared_ptr<SessionLife>;

// Last failure texts of one object, by code.
class ErrorBook {
 public:
  explicit ErrorBook(const char* component) : m_component(component) {}
  HRESULT Fail(HRESULT hr, std::string text);
  HRESULT Get(HRESULT hr, MAPIERROR** error) const;

 private:
  const char* m_component;
  std::map<HRESULT, std::string> m_texts;
};

template <class I>
class Object : public I {
 public:
  Object() { CountObject(1); }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (iid == IID_IUnknown || Accepts(iid)) {
      AddRef();
      *out = static_cast<I*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

 protected:
  ~Object() override { CountObject(-1); }
  virtual bool Accepts(const IID& iid) const = 0;

 private:
  std::atomic<ULONG> m_refs{1};
};

// Releases an interface pointer on scope exit.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : m_p(p) {}
  ~Ref() {
    if (m_p) m_p->Release();
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* operator->() const { return m_p; }
  T* get() const { return m_p; }
  T** put() { return &m_p; }
  void reset() {
    if (m_p) m_p->Release();
    m_p = nullptr;
  }
  T* detach() {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }

 private:
  T* m_p = nullptr;
};

// Answers the interface asked of a fresh object (null: the default one) and
// drops the caller's reference when it is not accepted.
template <class T, class Out>
HRESULT Hand(T* fresh, const IID* iid, Out** out) {
  if (!iid) {
    *out = static_cast<Out*>(fresh);
    return S_OK;
  }
  void* p = nullptr;
  HRESULT hr = fresh->QueryInterface(*iid, &p);
  fresh->Release();
  if (FAILED(hr)) return hr;
  *out = static_cast<Out*>(static_cast<IUnknown*>(p));
  return S_OK;
}

}  // namespace tqmapix::impl
