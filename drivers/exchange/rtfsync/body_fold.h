// The decisions of RTF and body synchronisation that need no message store:
// which work the flags and the stored sync properties call for, and how a
// new plain body relates to the body the stored sync record describes (the
// same, the old body with text in front and at the end, or something else).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "drivers/exchange/lzfu/lzfu_format.h"
#include "drivers/exchange/rtftext/sync_record.h"

namespace tqrtf {

constexpr std::uint32_t kSyncRtfChanged = 1;
constexpr std::uint32_t kSyncBodyChanged = 2;

// The five stored sync properties and PR_RTF_IN_SYNC as read from a message;
// a property that is missing or of another type has its flag false.
struct StoredSync {
  bool hasInSync = false, inSync = false;
  bool hasCrc = false, hasCount = false, hasTag = false, hasPrefix = false, hasTrailing = false;
  std::uint32_t crc = 0, count = 0, prefixCount = 0, trailingCount = 0;
  std::string tag;
  tqlzfu::Result tagError = tqlzfu::kNotFound;  // why there is no tag (hasTag false)

  // The CRC and the count are long values and the tag is a string.
  bool Valid() const { return hasCrc && hasCount && hasTag; }
  bool InSync() const { return hasInSync && inSync; }
  static StoredSync Of(const SyncRecord& r);
};

enum class SyncWork { kNothing, kDeriveBody, kFoldBody, kRecompute };
SyncWork ChooseSyncWork(std::uint32_t flags, const StoredSync& stored);

struct FoldResult {
  enum Kind { kInSync, kRewrite, kDrop } kind = kDrop;
  std::string front, end;  // new text before and after the old body (kRewrite)
  SyncRecord record;       // what the sync properties become (kRewrite)
};

// Finds the old body, as the stored record describes it, in the new body
// (text in code page cp).
FoldResult FoldBody(std::string_view newBody, const StoredSync& stored, std::uint32_t cp);

}  // namespace tqrtf
