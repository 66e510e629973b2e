// The script's value: a variant with VBScript's subtypes (Empty, Null,
// Integer, Long, Single, Double, Currency, Date, String, Object, Boolean,
// Byte, arrays), the array store shared copy-on-write, and the base of the
// objects a script can hold (the Err object).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tqvbs {

// Subtype numbers as VarType reports them to scripts.
enum class VarType : std::uint16_t {
  Empty = 0,
  Null = 1,
  Integer = 2,
  Long = 3,
  Single = 4,
  Double = 5,
  Currency = 6,
  Date = 7,
  String = 8,
  Object = 9,
  Error = 10,
  Boolean = 11,
  Variant = 12,
  Byte = 17,
  Array = 8192,
};

class Variant;
class Interpreter;

// Bytes that script values hold on this thread: the text of every string
// value, the element store of every array and what objects declare. The
// interpreter compares its growth during a run with the script's memory
// budget; the count is only ever read as a difference on one thread.
std::int64_t& HeldBytes();
inline void AccountBytes(std::int64_t delta) { HeldBytes() += delta; }

// Something a script can hold with Set: members are reached by lower-case name.
class Object {
 public:
  virtual ~Object() = default;
  virtual std::string TypeName() const = 0;
  // Property read or method call; false when the object has no such member.
  virtual bool Get(Interpreter& interp, std::string_view lowerName, std::vector<Variant>& args, Variant& out) = 0;
  // Property write; false when the object has no such member.
  virtual bool Put(Interpreter& interp, std::string_view lowerName, std::vector<Variant>& args, const Variant& value) = 0;
  // The value an object stands for in an expression; false when it has none.
  virtual bool DefaultValue(Variant& out) const { return false; }
  // The items For Each walks; false when the object is no collection.
  virtual bool Enumerate(std::vector<Variant>& out) { return false; }
  // Drops the values the object holds (the interpreter ends).
  virtual void Release() {}
};

struct ArrayData;

// Frees the values a holder (an array, an object) gives up. Values that hold
// further holders are handed to the outermost release on this thread, which
// frees them one after the other, so a long chain (an array inside an array
// inside ..., a linked list of objects) never recurses deeply.
void ReleaseValues(std::vector<Variant>& values);

class Variant {
 public:
  Variant() = default;
  Variant(const Variant& o) : type_(o.type_), u_(o.u_), str_(o.str_), arr_(o.arr_), obj_(o.obj_) { Held(str_.size()); }
  Variant(Variant&& o) noexcept
      : type_(o.type_), u_(o.u_), str_(std::move(o.str_)), arr_(std::move(o.arr_)), obj_(std::move(o.obj_)) {
    o.str_.clear();
  }
  Variant& operator=(const Variant& o) {
    if (this != &o) {
      Held(o.str_.size());
      Released(str_.size());
      type_ = o.type_;
      u_ = o.u_;
      str_ = o.str_;
      arr_ = o.arr_;
      obj_ = o.obj_;
    }
    return *this;
  }
  Variant& operator=(Variant&& o) noexcept {
    if (this != &o) {
      Released(str_.size());
      type_ = o.type_;
      u_ = o.u_;
      str_ = std::move(o.str_);
      o.str_.clear();
      // Moved through locals, so an object released here may run script code.
      std::shared_ptr<ArrayData> oldArr = std::move(arr_);
      std::shared_ptr<tqvbs::Object> oldObj = std::move(obj_);
      arr_ = std::move(o.arr_);
      obj_ = std::move(o.obj_);
    }
    return *this;
  }
  ~Variant() { Released(str_.size()); }

  static Variant Null() { Variant v; v.type_ = VarType::Null; return v; }
  static Variant Integer(std::int16_t x) { Variant v; v.type_ = VarType::Integer; v.u_.i2 = x; return v; }
  static Variant Long(std::int32_t x) { Variant v; v.type_ = VarType::Long; v.u_.i4 = x; return v; }
  static Variant Single(float x) { Variant v; v.type_ = VarType::Single; v.u_.r4 = x; return v; }
  static Variant Double(double x) { Variant v; v.type_ = VarType::Double; v.u_.r8 = x; return v; }
  // Currency is kept as a count of ten-thousandths.
  static Variant Currency(std::int64_t scaled) { Variant v; v.type_ = VarType::Currency; v.u_.cy = scaled; return v; }
  // Days since 1899-12-30; the fraction is the time of day.
  static Variant Date(double days) { Variant v; v.type_ = VarType::Date; v.u_.r8 = days; return v; }
  static Variant String(std::string s) {
    Variant v;
    v.type_ = VarType::String;
    v.str_ = std::move(s);
    Held(v.str_.size());
    return v;
  }
  static Variant Boolean(bool b) { Variant v; v.type_ = VarType::Boolean; v.u_.b = b; return v; }
  static Variant Byte(std::uint8_t x) { Variant v; v.type_ = VarType::Byte; v.u_.ui1 = x; return v; }
  // A null object is Nothing.
  static Variant Object(std::shared_ptr<tqvbs::Object> o) { Variant v; v.type_ = VarType::Object; v.obj_ = std::move(o); return v; }
  static Variant Array(std::shared_ptr<ArrayData> a) { Variant v; v.type_ = VarType::Array; v.arr_ = std::move(a); return v; }
  static Variant Nothing() { return Object(nullptr); }

  VarType Type() const { return type_; }
  bool IsEmpty() const { return type_ == VarType::Empty; }
  bool IsNull() const { return type_ == VarType::Null; }
  bool IsString() const { return type_ == VarType::String; }
  bool IsArray() const { return type_ == VarType::Array; }
  bool IsObject() const { return type_ == VarType::Object; }

  std::int16_t I2() const { return u_.i2; }
  std::int32_t I4() const { return u_.i4; }
  float R4() const { return u_.r4; }
  double R8() const { return u_.r8; }
  std::int64_t Cy() const { return u_.cy; }
  double DateValue() const { return u_.r8; }
  bool Bool() const { return u_.b; }
  std::uint8_t UI1() const { return u_.ui1; }
  const std::string& Str() const { return str_; }
  const std::shared_ptr<tqvbs::Object>& Obj() const { return obj_; }
  const ArrayData& Arr() const { return *arr_; }
  // The array for writing: a store shared with another value is copied first.
  ArrayData& MutableArr();

 private:
  static void Held(std::size_t n) {
    if (n) AccountBytes(static_cast<std::int64_t>(n));
  }
  static void Released(std::size_t n) {
    if (n) AccountBytes(-static_cast<std::int64_t>(n));
  }

  VarType type_ = VarType::Empty;
  union {
    std::int16_t i2;
    std::int32_t i4;
    float r4;
    double r8;
    std::int64_t cy;
    bool b;
    std::uint8_t ui1;
  } u_{};
  std::string str_;
  std::shared_ptr<ArrayData> arr_;
  std::shared_ptr<tqvbs::Object> obj_;
};

// An array of variants with zero-based dimensions; elements are stored with
// the first dimension varying fastest.
struct ArrayData {
  ArrayData() = default;
  ArrayData(const ArrayData& o) : upper(o.upper), elements(o.elements) { Account(); }
  ArrayData& operator=(const ArrayData&) = delete;
  ~ArrayData() {
    AccountBytes(-accounted_);
    ReleaseValues(elements);
  }

  std::vector<std::int32_t> upper;  // upper bound per dimension; -1 for an empty dimension
  std::vector<Variant> elements;

  static std::shared_ptr<ArrayData> Make(std::vector<std::int32_t> upperBounds);
  std::size_t Dimensions() const { return upper.size(); }
  // Counts the element store as it is now (after it was sized).
  void Account() {
    std::int64_t now = static_cast<std::int64_t>(elements.capacity() * sizeof(Variant));
    AccountBytes(now - accounted_);
    accounted_ = now;
  }

 private:
  std::int64_t accounted_ = 0;
};

}  // namespace tqvbs
