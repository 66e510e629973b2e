// Instances of script classes, procedure references, Scripting.Dictionary
// and the class names CreateObject accepts.
#include "platform/vbscript/vbsobjects.h"

#include <cstdio>
#include <list>
#include <optional>
#include <unordered_map>

#include "platform/vbscript/vbscoerce.h"
#include "platform/vbscript/vbserrors.h"
#include "platform/vbscript/vbsinterpreter.h"
#include "platform/vbscript/vbstext.h"

namespace tqvbs {
namespace {

// What an instance or a dictionary entry costs beyond the values it holds.
constexpr std::int64_t kObjectOverhead = 128;
constexpr std::int64_t kEntryOverhead = 96;

// An object can outlive its interpreter. The shared link then holds null, and using the object
// raises a script error instead of following a stale pointer.
Interpreter& Owner(const std::shared_ptr<InterpreterLink>& link) {
  if (!link->interp) ThrowRuntime(kErrObjectRequired);
  return *link->interp;
}

}  // namespace

// Only array fields get a value here; the others keep their default. No script code runs in the
// constructor, and initialized stays false until someone else sets it. The definition is held by
// reference and must outlive the instance.
ClassInstance::ClassInstance(const ClassDef& def, std::shared_ptr<InterpreterLink> link)
    : def_(def), link_(std::move(link)), fields_(def.fields.size()) {
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    const FieldDef& f = def.fields[i];
    if (!f.isArray) continue;
    fields_[i].value = Variant::Array(ArrayData::Make(f.bounds));
    // A field declared with bounds is fixed, and Put refuses to replace it as a whole. One
    // declared without bounds stays replaceable.
    fields_[i].fixedArray = !f.bounds.empty();
  }
  AccountBytes(kObjectOverhead + static_cast<std::int64_t>(fields_.size() * sizeof(Variable)));
}

ClassInstance::~ClassInstance() {
  // Termination comes before Release so that the script's code still finds its fields filled. It
  // is skipped when initialization did not run or the interpreter is gone.
  if (initialized && link_->interp) link_->interp->Terminate(*this);
  Release();
  AccountBytes(-(kObjectOverhead + static_cast<std::int64_t>(fields_.size() * sizeof(Variable))));
}

// Unlike Get and Put, this does not check whether the field is public. The result is null for an
// unknown name.
Variable* ClassInstance::Field(const std::string& lowerName) {
  std::int32_t i = def_.FieldIndex(lowerName);
  return i < 0 ? nullptr : &fields_[static_cast<std::size_t>(i)];
}

void ClassInstance::Release() {
  // Moved out first: freeing a value may free other instances.
  std::vector<Variant> values;
  // fields_ keeps its length, so the destructor gives back exactly the number of bytes the
  // constructor counted.
  for (Variable& f : fields_) values.push_back(std::move(f.value));
  ReleaseValues(values);
}

// The interpreter comes from the instance's own link, not from the argument. False tells the
// caller that there is no such member or that it is not public; other failures are thrown.
bool ClassInstance::Get(Interpreter&, std::string_view lowerName, std::vector<Variant>& args, Variant& out) {
  Interpreter& interp = Owner(link_);
  std::string name(lowerName);
  if (name.empty()) {
    const Procedure* d = def_.DefaultMethod();
    if (!d) return false;
    out = interp.CallWithValues(*d, this, args);
    return true;
  }
  std::int32_t fi = def_.FieldIndex(name);
  if (fi >= 0) {
    if (!def_.fields[static_cast<std::size_t>(fi)].isPublic) return false;
    const Variant& v = fields_[static_cast<std::size_t>(fi)].value;
    // Arguments after a field name apply to what the field holds: they index an array or go to the
    // default member of an object. If the field "map" holds a dictionary, obj.map("k") reads the
    // item under "k".
    if (args.empty()) out = v;
    else if (v.IsArray()) out = v.Arr().elements[FlatIndex(v.Arr(), args)];
    else if (v.IsObject() && v.Obj()) return v.Obj()->Get(interp, "", args, out);
    else ThrowRuntime(kErrTypeMismatch, def_.fields[static_cast<std::size_t>(fi)].display);
    return true;
  }
  const Procedure* m = def_.Method(name, false);
  if (!m || !m->isPublic) return false;
  out = interp.CallWithValues(*m, this, args);
  return true;
}

bool ClassInstance::Put(Interpreter&, std::string_view lowerName, std::vector<Variant>& args, const Variant& value) {
  Interpreter& interp = Owner(link_);
  std::string name(lowerName);
  std::int32_t fi = def_.FieldIndex(name);
  if (fi >= 0) {
    const FieldDef& def = def_.fields[static_cast<std::size_t>(fi)];
    if (!def.isPublic) return false;
    Variable& f = fields_[static_cast<std::size_t>(fi)];
    if (args.empty()) {
      // Assigning over a fixed array as a whole is an error, though its elements can be set
      // through the next branch.
      if (f.fixedArray) ThrowRuntime(kErrIllegalAssign, def.display);
      f.value = value;
    } else if (f.value.IsArray()) {
      ArrayData& a = f.value.MutableArr();
      a.elements[FlatIndex(a, args)] = value;
    } else {
      ThrowRuntime(kErrTypeMismatch, def.display);
    }
    return true;
  }
  // An empty name finds no procedure here, so a plain assignment to the default member returns
  // false. Whether the value is an object takes part in choosing the procedure.
  const Procedure* m = name.empty() ? nullptr : def_.Method(name, true, value.IsObject());
  if (!m || !m->isPublic) return false;
  interp.CallWithValues(*m, this, args, &value);
  return true;
}

bool ProcedureRef::Get(Interpreter&, std::string_view lowerName, std::vector<Variant>& args, Variant& out) {
  if (!lowerName.empty()) return false;
  out = Owner(link_).CallWithValues(proc_, nullptr, args);
  return true;
}

namespace {

// Scripting.Dictionary: items under unique keys, kept in the order they
// were added. Keys compare by value: numbers of any subtype as numbers,
// text exactly or, in text compare mode, without regard to case.
class Dictionary : public Object {
 public:
  ~Dictionary() override { Clear(); }
  std::string TypeName() const override { return "Dictionary"; }

  bool Get(Interpreter&, std::string_view name, std::vector<Variant>& args, Variant& out) override {
    if (name == "count") {
      Expect(args, 0, "Count");
      out = Variant::Long(static_cast<std::int32_t>(entries_.size()));
    } else if (name == "add") {
      Expect(args, 2, "Add");
      // Add refuses a key that is present, whereas assigning through Item overwrites it.
      if (index_.count(KeyOf(args[0]))) ThrowRuntime(kErrKeyExists);
      Insert(args[0], args[1]);
      out = Variant();
    } else if (name == "exists") {
      Expect(args, 1, "Exists");
      out = Variant::Boolean(index_.count(KeyOf(args[0])) != 0);
    } else if (name.empty() || name == "item") {
      Expect(args, 1, "Item");
      // Reading a missing key adds it, holding Empty.
      out = Find(args[0], true)->item;
    } else if (name == "keys" || name == "items") {
      Expect(args, 0, name == "keys" ? "Keys" : "Items");
      // The argument is the upper bound of a zero-based array: three entries give 2, and an empty
      // dictionary gives -1.
      auto arr = ArrayData::Make({static_cast<std::int32_t>(entries_.size()) - 1});
      std::size_t i = 0;
      for (const Entry& e : entries_) arr->elements[i++] = name == "keys" ? e.key : e.item;
      out = Variant::Array(std::move(arr));
    } else if (name == "remove") {
      Expect(args, 1, "Remove");
      auto it = index_.find(KeyOf(args[0]));
      if (it == index_.end()) ThrowRuntime(kErrElementNotFound);
      Erase(it);
      out = Variant();
    } else if (name == "removeall") {
      Expect(args, 0, "RemoveAll");
      Clear();
      out = Variant();
    } else if (name == "comparemode") {
      Expect(args, 0, "CompareMode");
      out = Variant::Long(textMode_ ? 1 : 0);
    } else {
      return false;
    }
    return true;
  }

  bool Put(Interpreter&, std::string_view name, std::vector<Variant>& args, const Variant& value) override {
    if (name.empty() || name == "item") {
      Expect(args, 1, "Item");
      // A missing key is first added holding Empty and then given the value, so Find cannot return
      // null here.
      Find(args[0], true)->item = value;
    } else if (name == "key") {
      Expect(args, 1, "Key");
      auto it = index_.find(KeyOf(args[0]));
      if (it == index_.end()) ThrowRuntime(kErrElementNotFound);
      std::string fresh = KeyOf(value);
      // The check comes before anything is removed, so a failed rename leaves the dictionary as it
      // was. Renaming a key to an equal key also counts as a clash.
      if (index_.count(fresh)) ThrowRuntime(kErrKeyExists);
      Variant item = it->second->item;
      // Erasing a list node leaves iterators to other nodes valid, so the successor marks the old
      // place and the renamed entry keeps its position. The item is copied out first because Erase
      // destroys the entry.
      auto pos = std::next(it->second);
      Erase(it);
      Insert(value, std::move(item), pos);
    } else if (name == "comparemode") {
      Expect(args, 0, "CompareMode");
      std::int32_t mode = ToLong(value);
      // The mode can change only while the dictionary is empty, since the stored index keys were
      // built under the old mode. Of the accepted values, 1 alone turns text mode on.
      if (mode < 0 || !entries_.empty()) ThrowRuntime(kErrInvalidCall);
      textMode_ = mode == 1;
    } else {
      return false;
    }
    return true;
  }

  bool Enumerate(std::vector<Variant>& out) override {
    for (const Entry& e : entries_) out.push_back(e.key);
    return true;
  }

  void Release() override { Clear(); }

 private:
  // The list keeps the order and the index finds entries quickly. The index can hold list
  // iterators because those survive insertions and removals elsewhere. indexKey lets Erase work
  // out the same charge that Insert made.
  struct Entry {
    Variant key;
    Variant item;
    std::string indexKey;
  };
  using List = std::list<Entry>;
  using Index = std::unordered_map<std::string, List::iterator>;

  static void Expect(const std::vector<Variant>& args, std::size_t n, const char* member) {
    if (args.size() != n) ThrowRuntime(kErrWrongArgs, member);
  }

  // The first letter keeps kinds apart: the text "1" gives "s1" and the number 1 gives "n1". An
  // object is known by its address, which cannot be reused while the entry holds the object.
  // Seventeen digits are enough to tell two different doubles apart.
  std::string KeyOf(const Variant& key) const {
    switch (key.Type()) {
      case VarType::Empty: return "e";
      case VarType::Null: return "z";
      case VarType::String: return "s" + (textMode_ ? ToLower(key.Str()) : key.Str());
      case VarType::Object: {
        if (!key.Obj()) return "o0";
        return "o" + std::to_string(reinterpret_cast<std::uintptr_t>(key.Obj().get()));
      }
      case VarType::Array: ThrowRuntime(kErrTypeMismatch);
      default: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "n%.17g", ToDouble(key));
        return buf;
      }
    }
  }

  Entry* Find(const Variant& key, bool add) {
    std::string k = KeyOf(key);
    auto it = index_.find(k);
    if (it != index_.end()) return &*it->second;
    if (!add) return nullptr;
    return &*Insert(key, Variant());
  }

  // The key must not be present yet, as callers check: emplace would keep the old index entry and
  // leave the new list node unreachable by key. Without a position the entry goes to the end.
  List::iterator Insert(const Variant& key, Variant item, std::optional<List::iterator> before = std::nullopt) {
    std::string k = KeyOf(key);
    // An object key is held as the object itself, never its default value.
    auto pos = entries_.insert(before ? *before : entries_.end(), Entry{key, std::move(item), k});
    index_.emplace(k, pos);
    // The index key is stored twice, in the entry and in the index, hence the factor 2. The text
    // "abc" is kept as "sabc" and costs 96 + 8 = 104 bytes.
    Charge(kEntryOverhead + 2 * static_cast<std::int64_t>(k.size()));
    return pos;
  }

  void Erase(Index::iterator it) {
    List::iterator pos = it->second;
    Charge(-(kEntryOverhead + 2 * static_cast<std::int64_t>(pos->indexKey.size())));
    index_.erase(it);
    // The entry is moved out so that its values are freed at the end of the method, when list and
    // index agree again. Freeing an instance can run script code that uses this dictionary.
    Entry gone = std::move(*pos);
    entries_.erase(pos);
  }

  void Clear() {
    std::vector<Variant> gone;
    for (Entry& e : entries_) {
      gone.push_back(std::move(e.key));
      gone.push_back(std::move(e.item));
    }
    entries_.clear();
    index_.clear();
    // The whole charge is returned and reset before the values are released, so a second Clear, as
    // from the destructor after Release, gives nothing back twice.
    AccountBytes(-accounted_);
    accounted_ = 0;
    ReleaseValues(gone);
  }

  void Charge(std::int64_t bytes) {
    accounted_ += bytes;
    AccountBytes(bytes);
  }

  List entries_;
  Index index_;
  bool textMode_ = false;
  std::int64_t accounted_ = 0;
};

}  // namespace

std::shared_ptr<Object> NewDictionary() { return std::make_shared<Dictionary>(); }

std::shared_ptr<Object> CreateInProcessObject(std::string_view progId) {
  std::string id = LowerAscii(progId);
  if (id == "scripting.dictionary") return NewDictionary();
  if (id == "vbscript.regexp") return NewRegExp();
  return nullptr;
}

}  // namespace tqvbs
