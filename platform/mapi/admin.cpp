// Profile administration: a table of the profiles with their display names
// and default flags, read one row at a time.
#include <algorithm>
#include <new>

#include "platform/mapi/functions.h"
#include "platform/mapi/profiles.h"

namespace tqmapi::impl {
namespace {

// Hands out the profiles as rows of two values, display name and default flag. GetProfileTable
// loads the list once and moves it into a new table, which QueryRows walks forward through m_next,
// so later profile changes do not show in it. A row set is one buffer tree with its own copies of
// the names, so it may outlive the table and is freed with a single call. Both objects delete
// themselves in Release.
class Table final : public ProfileTable {
 public:
  explicit Table(std::vector<Profile> profiles) : m_profiles(std::move(profiles)) {}

  Result QueryRows(TQLong rowCount, Flags, RowSet** rows) override {
    if (!rows) return Fail(kFailure, "no place for the rows");
    *rows = nullptr;
    std::size_t count = 0;
    // A rowCount of zero or less, or a table read to its end, gives an empty set with success.
    // With 5 profiles, 3 of them read and 10 asked for, min(10, 2) gives 2.
    if (rowCount > 0) count = std::min(static_cast<std::size_t>(rowCount), m_profiles.size() - m_next);
    void* p = nullptr;
    Result rc = AllocateBuffer(sizeof(RowSet), &p);
    if (rc != kSuccess) return rc;
    auto* set = new (p) RowSet{};
    if (count > 0) {
      void* r = nullptr;
      if ((rc = AllocateMore(static_cast<TQULong>(sizeof(Row) * count), set, &r)) != kSuccess) {
        FreeBuffer(set);
        return rc;
      }
      set->rows = static_cast<Row*>(r);
      for (std::size_t i = 0; i < count; ++i) {
        const Profile& profile = m_profiles[m_next + i];
        void* v = nullptr;
        if ((rc = AllocateMore(sizeof(PropValue) * 2, set, &v)) != kSuccess) {
          // The blocks made so far hang on set, so this frees the partly built rows as well.
          FreeBuffer(set);
          return rc;
        }
        auto* values = static_cast<PropValue*>(v);
        new (&set->rows[i]) Row{2, values};
        new (&values[0]) PropValue{PR_DISPLAY_NAME, 0, nullptr};
        new (&values[1]) PropValue{PR_DEFAULT_PROFILE, profile.isDefault ? 1 : 0, nullptr};
        if ((rc = CopyString(profile.name, set, &values[0].text)) != kSuccess) {
          FreeBuffer(set);
          return rc;
        }
      }
    }
    set->rowCount = static_cast<TQULong>(count);
    // Moves on only once the whole set is built, so a failed call can be repeated without skipping
    // rows.
    m_next += count;
    *rows = set;
    return kSuccess;
  }

  void Release() override { delete this; }

 private:
  std::vector<Profile> m_profiles;
  std::size_t m_next = 0;
};

class Admin final : public ProfileAdmin {
 public:
  Result GetProfileTable(Flags, ProfileTable** table) override {
    if (!table) return Fail(kFailure, "no place for the table");
    *table = nullptr;
    std::vector<Profile> profiles;
    std::string error;
    if (!LoadProfiles(profiles, error)) return Fail(kFailure, error);
    *table = new Table(std::move(profiles));
    return kSuccess;
  }
  void Release() override { delete this; }
};

}  // namespace

Result AdminProfiles(Flags, ProfileAdmin** admin) {
  if (!admin) return Fail(kFailure, "no place for the administration object");
  *admin = new Admin();
  return kSuccess;
}

}  // namespace tqmapi::impl
