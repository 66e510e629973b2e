// CTQCollection: a name-keyed collection of CTQObject pointers that owns its
// members. Its hash (h = h*33 + signed byte, mod 17) and iteration order
// (bucket 0..16, newest first within a bucket) are observable by callers that
// list tables, fields and catalog objects, so they are fixed.
#pragma once
#include <string>

#include "foundation/ctqutils/tqobject.h"
#include "foundation/ctqutils/tqtypes.h"

// An iteration position: opaque to callers.
using POSITION = struct TQPositionTag*;

class CTQCollection {
 public:
  static constexpr int kBucketCount = 17;

  explicit CTQCollection(int blockSize = 10);
  CTQCollection(const CTQCollection&) = delete;
  CTQCollection& operator=(const CTQCollection&) = delete;
  virtual ~CTQCollection();

  TQLong GetCollectionSize(int& n) const;
  int GetCount() const { return m_count; }
  POSITION GetStartObjectPosition() const;
  TQLong GetNextObject(POSITION& pos, CTQObject*& obj) const;
  TQLong GetObjectA(const char* name, CTQObject*& obj) const;
  TQLong GetObjectA(POSITION& pos, CTQObject*& obj) const;
  TQLong AddObject(const char* name, CTQObject* obj);
  TQLong AddObject(const char* name, CTQObject* obj, POSITION& pos);
  TQLong RemoveObject(const char* name);
  // Empties the collection without deleting the members: the caller owns them again.
  TQLong ClearCollection();
  // Empties the collection, then deletes what it held (a member's destructor
  // that looks at the collection finds it empty).
  void DeleteMembers();

  // Typed convenience over GetObjectA for callers that know the member class.
  template <class T>
  T* Find(const char* name) const {
    CTQObject* obj = nullptr;
    return GetObjectA(name, obj) == 0 ? dynamic_cast<T*>(obj) : nullptr;
  }

  static TQULong HashName(const char* name);

 private:
  struct Entry {
    Entry* next;
    std::string key;
    CTQObject* value;
    int bucket;
  };

  Entry* FirstFrom(int bucket) const;
  Entry* Successor(const Entry* e) const;
  Entry* FindEntry(const char* name, Entry*** link = nullptr) const;
  bool Owns(const Entry* e) const;
  void ReleaseTable();

  Entry** m_buckets = nullptr;
  int m_count = 0;
  int m_blockSize;
};
