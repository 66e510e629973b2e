// Multi-valued wide text (PT_UNICODE | MV_FLAG) carried by the kernel between two
// folders: the list of a message arrives whole and in order, non-ASCII text
// included, and a changed list replaces the copy's (a shorter list leaves no
// element of the longer one behind).
#include <map>

#include "drivers/exchange/mapidil/tests/store_kernel_fixture.h"
#include "platform/mapi/extended/internal.h"
#include "testsupport/tq_raw_odbc.h"

namespace ktest {
namespace {

using namespace tqmapix;
using Lists = std::map<std::string, std::vector<std::string>>;

// SetKeywords writes a list straight into a message and Keywords reads the lists back from the
// contents table. Neither goes through the driver, so the tests compare the kernel's work with an
// independent view of both folders.
class StoreMultiValue : public StoreKernelTest {
 protected:
  // The tag of the wide list "Keywords" in the public strings, as the
  // driver names a property it finds no other name for.
  ULONG KeywordsTag(IMAPIFolder* folder) {
    // A modifiable string, because lpwstrName takes a non-const pointer; it has to live until
    // GetIDsFromNames returns.
    std::u16string name = u"Keywords";
    MAPINAMEID id{};
    id.lpguid = const_cast<GUID*>(&PS_PUBLIC_STRINGS);
    id.ulKind = MNID_STRING;
    id.Kind.lpwstrName = name.data();
    MAPINAMEID* ids[1] = {&id};
    SPropTagArray* tags = nullptr;
    // The id of a named property is given out by the store and can differ between stores, so it is
    // asked for on the folder at hand. MAPI_CREATE makes the mapping if the name is not known yet.
    EXPECT_EQ(folder->GetIDsFromNames(1, ids, MAPI_CREATE, &tags), S_OK);
    // The returned tag carries no usable type, so the wide multi-value type is put in here. A
    // failed lookup answers 0.
    ULONG tag = tags ? CHANGE_PROP_TYPE(tags->aulPropTag[0], PT_UNICODE | MV_FLAG) : 0;
    if (tags) MAPIFreeBuffer(tags);
    return tag;
  }
  void SetKeywords(const std::string& folder, const std::string& subject, const std::vector<std::string>& list) {
    OnMessage(folder, subject, [&](IMsgStore* store, IMAPIFolder* f, const SBinary& eid) {
      ULONG type = 0;
      IUnknown* opened = nullptr;
      // MAPI_MODIFY is needed for the SetProps below. The ASSERTs here leave the lambda only, not
      // the test that called SetKeywords.
      ASSERT_EQ(store->OpenEntry(eid.cb, reinterpret_cast<const ENTRYID*>(eid.lpb), nullptr, MAPI_MODIFY, &type,
                                 &opened),
                S_OK);
      impl::Ref<IMessage> message(static_cast<IMessage*>(opened));
      std::vector<std::u16string> wide;
      for (const std::string& s : list) wide.push_back(impl::Utf8ToUtf16(s));
      // The pointers are taken in a second loop, once wide has its final size. Taken while it
      // still grows, they could dangle, as a reallocation moves the strings and short ones keep
      // their text inside the object.
      std::vector<char16_t*> pointers;
      for (std::u16string& w : wide) pointers.push_back(w.data());
      SPropValue v{};
      v.ulPropTag = KeywordsTag(f);
      v.Value.MVszW.cValues = static_cast<ULONG>(pointers.size());
      v.Value.MVszW.lp = pointers.data();
      ASSERT_EQ(message->SetProps(1, &v, nullptr), S_OK);
      // Properties set on an open message reach the store only with SaveChanges.
      ASSERT_EQ(message->SaveChanges(0), S_OK);
    });
  }
  // Each message's list by subject; a message without one lists nothing.
  Lists Keywords(const std::string& folder) {
    Lists out;
    OnFolder(folder, [&](IMAPIFolder* f) {
      const ULONG tag = KeywordsTag(f);
      impl::Ref<IMAPITable> table;
      ASSERT_EQ(f->GetContentsTable(0, table.put()), S_OK);
      SizedSPropTagArray<2> cols = {2, {PR_SUBJECT, tag}};
      SRowSet* rows = nullptr;
      ASSERT_EQ(HrQueryAllRows(table.get(), cols.get(), nullptr, nullptr, 0, &rows), S_OK);
      for (ULONG k = 0; k < rows->cRows; ++k) {
        const SPropValue* p = rows->aRow[k].lpProps;
        // The entry is made before the tag is checked, so a message without keywords appears with
        // an empty list and is not missing from the map.
        std::vector<std::string>& list = out[p[0].Value.lpszA];
        // A column without a value comes back with an error type in its tag. The union then holds
        // an error code, and reading MVszW from it would follow a garbage pointer.
        if (p[1].ulPropTag != tag) continue;
        for (ULONG e = 0; e < p[1].Value.MVszW.cValues; ++e) list.push_back(impl::Utf16ToUtf8(p[1].Value.MVszW.lp[e]));
      }
      FreeProws(rows);
    });
    return out;
  }
};

TEST_P(StoreMultiValue, AWideListArrivesWholeAndAChangedOneReplacesIt) {
  AddMessage("Orders", "a", "ta");
  AddMessage("Orders", "b", "tb");
  AddMessage("Orders", "c", "tc");
  SetKeywords("Orders", "a", {"Zürich", "東京", "naïve café"});
  SetKeywords("Orders", "b", {"one"});
  SaveFolderLink("Src", "Orders");
  SaveFolderLink("Tgt", "Copies");
  m_sourceTable = m_targetTable = "IPM.Note";
  SaveJob(ReplicationJob("Lists", 1, true, 7),
          {{"Subject", "Subject", 12, 64, 1, false}, {"Keywords", "Keywords", -95, 64}},
          {{"PR_LAST_MODIFIED", 1, 11, 23}});
  std::string error;
  // Runs after SaveJob because the field rows must exist to be updated. It matches by field name
  // alone, and source and target share the name Keywords.
  ASSERT_TRUE(Exec(m_catalogDsn, "UPDATE SysField SET MultiValue = 1 WHERE FieldName = 'Keywords'", &error)) << error;
  Later();
  ASSERT_EQ(Run("Lists"), 0) << LogText();
  // Message "c" counts as well: a message without the list is still copied.
  EXPECT_EQ(Stats()->InsertsOnTarget(), 3) << LogText();
  const Lists first = {{"a", {"Zürich", "東京", "naïve café"}}, {"b", {"one"}}, {"c", {}}};
  // The source is checked first, so that a difference found in the copy below comes from the run
  // and not from how the lists were set.
  ASSERT_EQ(Keywords("Orders"), first);
  EXPECT_EQ(Keywords("Copies"), first) << LogText();

  Later();
  // Here "a" shrinks from three elements to two and "c" grows from none to three, while "b" is
  // left alone. That is why two updates are expected and not three.
  SetKeywords("Orders", "a", {"Ωmega", "x"});
  SetKeywords("Orders", "c", {"new", "neu", "nouveau"});
  Later();
  ASSERT_EQ(Run("Lists"), 0) << LogText();
  EXPECT_EQ(Stats()->UpdatesOnTarget(), 2) << LogText();
  EXPECT_EQ(Keywords("Copies"), (Lists{{"a", {"Ωmega", "x"}}, {"b", {"one"}}, {"c", {"new", "neu", "nouveau"}}}))
      << LogText();
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreMultiValue, ::testing::Values(Backends{Store::Sqlite, Store::Sqlite}),
                         BackendsName);

}  // namespace
}  // namespace ktest
