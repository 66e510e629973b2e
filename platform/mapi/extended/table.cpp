// Tables: a snapshot of the source's rows, restricted and sorted in memory,
// delivered in batches with the columns set at the time of each QueryRows.
// A restricted, unsorted table whose first use reads its first few rows is
// read only that far where the source can (whether a folder holds any
// message of a class, a look-up by key); the rest is read when asked for,
// after the last row delivered.
#include <algorithm>
#include <cstring>

#include "platform/mapi/extended/objects.h"

namespace tqmapix::impl {
namespace {

// Answers IMAPITable calls from a TableSource, which names rows by 64-bit keys and fetches their
// properties on request. Restrict and SortTable just record their settings and clear m_valid; the
// next call that needs rows runs Ensure, which fills m_keys with the kept keys in order, and m_pos
// walks along that list. QueryRows then fetches values for the batch it delivers. When Ensure has
// read only the first rows, Complete rebuilds the full list before a count, a seek or a longer
// read uses it. Memory is a source over a vector of rows.
class Memory : public TableSource {
 public:
  explicit Memory(std::vector<PropMap> rows) : m_rows(std::move(rows)) {}
  HRESULT Keys(std::vector<std::int64_t>& keys) override {
    keys.clear();
    // A row's key is its index, so keys rise in row order, which Complete relies on for an
    // unsorted table.
    for (std::size_t k = 0; k < m_rows.size(); ++k) keys.push_back(static_cast<std::int64_t>(k));
    return S_OK;
  }
  // The wanted ids are ignored and whole maps are copied. Keys must be ones that Keys gave out,
  // since they index m_rows without a bounds test.
  HRESULT Fetch(const std::vector<std::int64_t>& keys, const std::set<ULONG>&, std::vector<PropMap>& out) override {
    out.clear();
    for (std::int64_t k : keys) out.push_back(m_rows[static_cast<std::size_t>(k)]);
    return S_OK;
  }

 private:
  std::vector<PropMap> m_rows;
};

class Table : public Object<IMAPITable> {
 public:
  // Nothing is read from the source here; the first call that needs rows does that.
  Table(Life life, std::unique_ptr<TableSource> source, std::vector<ULONG> columns, const char* component)
      : m_life(std::move(life)), m_source(std::move(source)), m_columns(std::move(columns)), m_errors(component) {}

  HRESULT GetLastError(HRESULT hr, ULONG, MAPIERROR** error) override { return m_errors.Get(hr, error); }
  HRESULT Advise(ULONG, void*, ULONG* connection) override {
    if (connection) *connection = 0;
    return MAPI_E_NO_SUPPORT;
  }

  // m_valid stays set, because columns shape just the delivered rows: a caller can change them
  // between two QueryRows calls and go on from the same position.
  HRESULT SetColumns(const SPropTagArray* tags, ULONG flags) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!tags || tags->cValues > 4096) return E_INVALIDARG;
    if ((hr = Injected("IMAPITable::SetColumns")) != S_OK) return m_errors.Fail(hr, "Setting the columns failed");
    // The tags are copied, so the caller may free its array after the call.
    m_columns.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
    if (Logging()) Log("IMAPITable::SetColumns " + std::to_string(tags->cValues) + " columns");
    return S_OK;
  }

  HRESULT QueryColumns(ULONG, SPropTagArray** tags) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!tags) return E_INVALIDARG;
    void* p = nullptr;
    // The caller gets a MAPI buffer of its own, to be released with MAPIFreeBuffer, and *tags is
    // written only on success.
    if (MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(static_cast<ULONG>(m_columns.size()))), &p) != S_OK)
      return E_OUTOFMEMORY;
    auto* t = static_cast<SPropTagArray*>(p);
    t->cValues = static_cast<ULONG>(m_columns.size());
    std::copy(m_columns.begin(), m_columns.end(), t->aulPropTag);
    *tags = t;
    return S_OK;
  }

  HRESULT GetRowCount(ULONG, ULONG* count) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!count) return E_INVALIDARG;
    // Without Complete, a table read in part would report the number of rows read so far as its
    // row count.
    if (FAILED(hr = Ensure()) || FAILED(hr = Complete())) return hr;
    *count = static_cast<ULONG>(m_keys.size());
    return S_OK;
  }

  HRESULT SeekRow(ULONG bookmark, LONG rows, LONG* sought) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (sought) *sought = 0;
    if (bookmark > BOOKMARK_END) return E_INVALIDARG;
    // Going back to the beginning forces a new read of the source, so the row list is rebuilt
    // instead of replayed.
    if (bookmark == BOOKMARK_BEGINNING) m_valid = false;
    if (FAILED(hr = Ensure()) || FAILED(hr = Complete())) return hr;
    std::int64_t from = bookmark == BOOKMARK_BEGINNING ? 0
                        : bookmark == BOOKMARK_CURRENT ? static_cast<std::int64_t>(m_pos)
                                                       : static_cast<std::int64_t>(m_keys.size());
    // The move is cut to the table's ends and *sought reports what was really moved. With 10 rows
    // and position 8, a move of 5 gives position 10 and sought 2; a move of -20 gives position 0
    // and sought -8.
    std::int64_t to = std::clamp<std::int64_t>(from + rows, 0, static_cast<std::int64_t>(m_keys.size()));
    m_pos = static_cast<std::size_t>(to);
    if (sought) *sought = static_cast<LONG>(to - from);
    return S_OK;
  }

  HRESULT QueryPosition(ULONG* row, ULONG* numerator, ULONG* denominator) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!row || !numerator || !denominator) return E_INVALIDARG;
    if (FAILED(hr = Ensure()) || FAILED(hr = Complete())) return hr;
    *row = static_cast<ULONG>(m_pos);
    *numerator = static_cast<ULONG>(m_pos);
    *denominator = static_cast<ULONG>(m_keys.size());
    return S_OK;
  }

  HRESULT Restrict(const SRestriction* restriction, ULONG) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!restriction) {
      m_restricted = false;
      m_restrictIds.clear();
      m_valid = false;
      if (Logging()) Log("IMAPITable::Restrict NULL");
      return S_OK;
    }
    Res compiled;
    std::vector<ULONG> ids;
    // Compiling into locals first means that a damaged or too complex restriction leaves the
    // earlier one, and the rows already read, in force.
    if (FAILED(hr = CompileRestriction(restriction, compiled, ids)))
      return m_errors.Fail(hr, hr == MAPI_E_TOO_COMPLEX ? "The restriction is too complex" : "The restriction is damaged");
    if ((hr = Injected("IMAPITable::Restrict")) != S_OK) return m_errors.Fail(hr, "Restricting the table failed");
    if (Logging()) Log("IMAPITable::Restrict " + DescribeRestriction(restriction));
    m_restriction = std::move(compiled);
    // The property ids the restriction looks at; Ensure asks the source for these to test a row.
    m_restrictIds.assign(ids.begin(), ids.end());
    m_restricted = true;
    m_valid = false;
    return S_OK;
  }

  HRESULT SortTable(const SSortOrderSet* sort, ULONG) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!sort || sort->cSorts > 64) return E_INVALIDARG;
    if (sort->cCategories > 0) return m_errors.Fail(MAPI_E_TOO_COMPLEX, "Categorised sorts are not supported");
    // All sort orders are checked before m_sort changes, so a bad one leaves the current sort
    // alone.
    for (ULONG k = 0; k < sort->cSorts; ++k)
      if (sort->aSort[k].ulOrder > TABLE_SORT_DESCEND) return E_INVALIDARG;
    if ((hr = Injected("IMAPITable::SortTable")) != S_OK) return m_errors.Fail(hr, "Sorting the table failed");
    if (Logging()) Log("IMAPITable::SortTable " + std::to_string(sort->cSorts) + " keys");
    // A set with no sort keys empties m_sort and so returns the table to key order.
    m_sort.assign(sort->aSort, sort->aSort + sort->cSorts);
    m_valid = false;
    return S_OK;
  }

  HRESULT QueryRows(LONG count, ULONG, SRowSet** rows) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    // Reading backwards with a negative count is refused.
    if (!rows || count <= 0) return E_INVALIDARG;
    *rows = nullptr;
    if ((hr = Injected("IMAPITable::QueryRows")) != S_OK) return m_errors.Fail(hr, "Reading the rows failed");
    // The count serves as a limit only when the table has yet to be built; a valid list makes
    // Ensure return at once.
    if (FAILED(hr = Ensure(m_valid ? 0 : static_cast<std::size_t>(count)))) return hr;
    // If the first read asked for 1 row and the next asks for 10, then 1 + 10 exceeds the single
    // key held and the rest is read now. Complete may move m_pos, so the batch is measured after
    // it.
    if (m_partial && m_pos + static_cast<std::size_t>(count) > m_keys.size() && FAILED(hr = Complete())) return hr;
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), m_keys.size() - m_pos);
    std::vector<std::int64_t> batch(m_keys.begin() + static_cast<std::ptrdiff_t>(m_pos),
                                    m_keys.begin() + static_cast<std::ptrdiff_t>(m_pos + n));
    std::set<ULONG> ids;
    for (ULONG t : m_columns) ids.insert(PROP_ID(t));
    std::vector<PropMap> values;
    // The source must return one map per key in the same order, because values[k] is used for row
    // k of the batch.
    if (FAILED(hr = m_source->Fetch(batch, ids, values)))
      return m_errors.Fail(hr, "The rows could not be read");
    void* p = nullptr;
    if (MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(static_cast<ULONG>(n))), &p) != S_OK) return E_OUTOFMEMORY;
    auto* set = static_cast<SRowSet*>(p);
    // Counts finished rows only, so that FreeProws, on a failure midway, does not touch entries
    // that were never filled.
    set->cRows = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (FAILED(RowFromMap(m_columns, values[k], set->aRow[k]))) {
        FreeProws(set);
        return E_OUTOFMEMORY;
      }
      set->cRows++;
    }
    // The position moves after all the rows are built, so a failed call can be repeated for the
    // same batch. At the end of the table n is 0 and the caller gets an empty set with S_OK.
    m_pos += n;
    if (Logging()) Log("IMAPITable::QueryRows " + std::to_string(n) + " rows");
    *rows = set;
    return S_OK;
  }

 protected:
  bool Accepts(const IID& iid) const override { return iid == IID_IMAPITable; }

 private:
  HRESULT Check() const {
    if (InitCount() == 0) return MAPI_E_NOT_INITIALIZED;
    // A table made with a null m_life is not tied to another object's lifetime and skips this
    // test.
    if (m_life && !m_life->alive) return MAPI_E_INVALID_OBJECT;
    return S_OK;
  }

  // Builds the table; with a limit (the rows its first read asks for), only
  // its first rows where the source reads them alone (m_partial).
  HRESULT Ensure(std::size_t limit = 0) {
    if (m_valid) return S_OK;
    m_partial = false;
    // Keys and values come from one read of the source, as one snapshot.
    std::shared_ptr<void> snapshot = m_source->Hold();
    std::vector<std::int64_t> keys;
    std::set<ULONG> restrictIds(m_restrictIds.begin(), m_restrictIds.end());
    auto keep = [&](const PropMap& row) { return Evaluate(m_restriction, row); };
    // The short read needs an unsorted table, since the first rows of a sort are known only after
    // all the rows have been seen. A limit of 0 asks for the whole table.
    if (limit > 0 && m_restricted && m_sort.empty() && !restrictIds.empty()) {
      bool done = false, whole = false;
      HRESULT hr = m_source->FirstKeysPassing(m_restriction, restrictIds, keep, limit, keys, done, whole);
      if (FAILED(hr)) return m_errors.Fail(hr, "The table could not be read");
      // If done stays false, the source could not read this way and the full path below runs. If
      // whole is set, the read covered the table, and no Complete is needed later.
      if (done) {
        m_keys.swap(keys);
        m_pos = 0;
        m_valid = true;
        m_partial = !whole;
        return S_OK;
      }
      keys.clear();
    }
    // A source that can read the rows passing the restriction in one go gives
    // only those keys (with the sort's values too when it can); otherwise
    // every key is read first.
    bool passing = false;
    std::vector<PropMap> values;  // with a restriction, values[j]: what is known of row order[j]
    std::set<ULONG> known = restrictIds;  // the ids values holds
    HRESULT hr = S_OK;
    if (m_restricted) {
      // The restriction's ids joined with the sort's: a restriction on A and a sort on B give {A,
      // B}. When the sort adds no id, the sizes are equal and the second attempt below is skipped
      // as it would repeat the third.
      std::set<ULONG> withSort = restrictIds;
      for (const SSortOrder& s : m_sort) withSort.insert(PROP_ID(s.ulPropTag));
      // The attempts run in turn until one sets passing: by index, then with the sort's ids, then
      // with the restriction's ids alone. If none does, Keys and Filter do the work.
      if (FAILED(hr = m_source->KeysByIndex(m_restriction, withSort, keep, keys, values, passing)))
        return m_errors.Fail(hr, "The table could not be read");
      if (passing) known = withSort;
      else if (withSort.size() > restrictIds.size() &&
          FAILED(hr = m_source->KeysPassing(withSort, keep, keys, values, passing)))
        return m_errors.Fail(hr, "The table could not be read");
      // Records that values already hold the sort's properties, which saves the extra Fetch
      // further down.
      if (passing) known = withSort;
      else if (FAILED(hr = m_source->KeysPassing(restrictIds, keep, keys, values, passing)))
        return m_errors.Fail(hr, "The table could not be read");
    }
    if (!passing && FAILED(hr = m_source->Keys(keys))) return m_errors.Fail(hr, "The table could not be read");
    if (m_restricted || !m_sort.empty()) {
      // The restriction's properties first, for every row; then the sort's
      // other properties only for the rows that pass.
      std::vector<std::size_t> order;  // positions in keys of the rows kept
      if (passing) {
        // The keys are already the passing ones and values lines up with them, so order is simply
        // 0, 1, 2 and so on.
        order.resize(keys.size());
        for (std::size_t k = 0; k < keys.size(); ++k) order[k] = k;
      } else if (m_restricted) {
        hr = m_source->Filter(keys, restrictIds, keep, order, values);
        if (FAILED(hr)) return m_errors.Fail(hr, "The table could not be read");
      } else {
        // Empty maps, one for each row, give the sort values fetched below a place to merge into.
        values.assign(keys.size(), PropMap{});
        order.resize(keys.size());
        for (std::size_t k = 0; k < keys.size(); ++k) order[k] = k;
      }
      if (!m_sort.empty()) {
        // Collects just the sort properties not yet in values. With a restriction on A and a sort
        // on A and B, B alone is fetched when known is {A}.
        std::set<ULONG> sortIds;
        for (const SSortOrder& s : m_sort)
          if (!m_restricted || !known.count(PROP_ID(s.ulPropTag))) sortIds.insert(PROP_ID(s.ulPropTag));
        if (!sortIds.empty() && !order.empty()) {
          std::vector<std::int64_t> rows;
          rows.reserve(order.size());
          for (std::size_t k : order) rows.push_back(keys[k]);
          std::vector<PropMap> more;
          if (FAILED(hr = m_source->Fetch(rows, sortIds, more)))
            return m_errors.Fail(hr, "The table could not be read");
          // Both lists are indexed by j, the place in order, not by the position in keys.
          for (std::size_t j = 0; j < order.size(); ++j) values[j].merge(more[j]);
        }
        SortRows(values, order);
      }
      std::vector<std::int64_t> kept;
      kept.reserve(order.size());
      // Turns positions back into keys: keys {10, 20, 30, 40} with order {3, 1} become {40, 20}.
      for (std::size_t k : order) kept.push_back(keys[k]);
      keys.swap(kept);
    }
    // Reached only when every read has succeeded; an earlier return leaves m_valid false, so the
    // next call builds again.
    m_keys.swap(keys);
    m_pos = 0;
    m_valid = true;
    return S_OK;
  }

  // A table read only in part is read whole; its position stays after the
  // last row delivered (an unsorted table is in key order).
  HRESULT Complete() {
    if (!m_partial) return S_OK;
    // The last delivered key is saved before the rebuild, because Ensure replaces m_keys and sets
    // m_pos to 0.
    const bool delivered = m_pos > 0;
    const std::int64_t last = delivered ? m_keys[m_pos - 1] : 0;
    m_valid = false;
    // Called without a limit, so this Ensure cannot produce another partial list.
    if (HRESULT hr = Ensure(); FAILED(hr)) return hr;
    // Finds the first key above the last one delivered. With last 20 and new keys {10, 15, 20, 35}
    // the position is 3; if 20 has gone, {10, 15, 35} gives 2, and 35 is still next.
    if (delivered)
      m_pos = static_cast<std::size_t>(std::upper_bound(m_keys.begin(), m_keys.end(), last) - m_keys.begin());
    return S_OK;
  }

  // A stable sort of the row positions in order by the sort keys (values[j]
  // holds row order[j]'s), missing values first; each row's sort values are
  // looked up once.
  void SortRows(const std::vector<PropMap>& values, std::vector<std::size_t>& order) const {
    const std::size_t width = m_sort.size();
    // A flat grid of pointers with row j's key s at j * width + s: for 3 sort keys, row 2's key 1
    // is at 7. The pointers lead into values, which must stay unchanged during the sort.
    std::vector<const Value*> sortValues(order.size() * width, nullptr);
    for (std::size_t j = 0; j < order.size(); ++j) {
      const PropMap& row = values[j];
      for (std::size_t s = 0; s < width; ++s) {
        auto it = row.find(PROP_ID(m_sort[s].ulPropTag));
        if (it != row.end()) sortValues[j * width + s] = &it->second;
      }
    }
    // Slots are sorted rather than order itself, because the grid is indexed by slot. Starting
    // from 0, 1, 2, the stable sort keeps rows with equal keys in their former order.
    std::vector<std::size_t> slots(order.size());
    for (std::size_t j = 0; j < slots.size(); ++j) slots[j] = j;
    std::stable_sort(slots.begin(), slots.end(), [&](std::size_t a, std::size_t b) {
      const Value* const* va = &sortValues[a * width];
      const Value* const* vb = &sortValues[b * width];
      for (std::size_t s = 0; s < width; ++s) {
        int c = 0;
        if ((va[s] != nullptr) != (vb[s] != nullptr)) {
          c = va[s] ? 1 : -1;  // missing values first
        } else if (va[s]) {
          bool comparable = false;
          c = CompareValues(*va[s], *vb[s], comparable);
          // Values that cannot be compared count as equal here, leaving the decision to the next
          // sort key.
          if (!comparable) c = 0;
        }
        // The flip also covers missing values, so under a descending key they come last.
        if (m_sort[s].ulOrder == TABLE_SORT_DESCEND) c = -c;
        if (c) return c < 0;
      }
      return false;
    });
    std::vector<std::size_t> sorted;
    sorted.reserve(order.size());
    for (std::size_t j : slots) sorted.push_back(order[j]);
    order.swap(sorted);
  }

  Life m_life;
  std::unique_ptr<TableSource> m_source;
  std::vector<ULONG> m_columns;
  ErrorBook m_errors;
  bool m_restricted = false;
  Res m_restriction;
  std::vector<ULONG> m_restrictIds;
  std::vector<SSortOrder> m_sort;
  // False makes the next call that needs rows build m_keys again from the source.
  bool m_valid = false;
  bool m_partial = false;  // m_keys holds the first rows only
  std::vector<std::int64_t> m_keys;
  // The index in m_keys of the next row to deliver; it equals m_keys.size() at the end.
  std::size_t m_pos = 0;
};

}  // namespace

// Fetches the wanted properties of all the keys at once and tests them in memory. kept receives
// positions in keys, not the keys themselves, with values in step: if the second and third of
// three rows pass, kept is {1, 2}. A failed Fetch leaves both outputs untouched.
HRESULT TableSource::Filter(const std::vector<std::int64_t>& keys, const std::set<ULONG>& ids,
                            const std::function<bool(const PropMap&)>& keep, std::vector<std::size_t>& kept,
                            std::vector<PropMap>& values) {
  std::vector<PropMap> all;
  HRESULT hr = Fetch(keys, ids, all);
  if (FAILED(hr)) return hr;
  kept.clear();
  values.clear();
  for (std::size_t k = 0; k < keys.size(); ++k)
    if (keep(all[k])) {
      kept.push_back(k);
      values.push_back(std::move(all[k]));
    }
  return S_OK;
}

std::unique_ptr<TableSource> MemorySource(std::vector<PropMap> rows) {
  return std::make_unique<Memory>(std::move(rows));
}

// The table takes over the source. A null life is allowed and means that no owner's end
// invalidates the table.
HRESULT NewTable(Life life, std::unique_ptr<TableSource> source, std::vector<ULONG> columns, const char* component,
                 IMAPITable** out) {
  if (!out) return E_INVALIDARG;
  *out = new Table(std::move(life), std::move(source), std::move(columns), component);
  return S_OK;
}

}  // namespace tqmapix::impl
