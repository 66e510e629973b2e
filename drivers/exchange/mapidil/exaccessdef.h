// CTQAccessDefEx: one prepared operation on the messages of one class in the
// database's folder: names resolved to property tags, the values written by
// inserts and updates, the restriction and sort order of the contents
// table, and conversation threads.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqfieldinfo.h"
#include "platform/mapi/extended/mapixif.h"

class CTQDatabaseEx;
class CTQFieldEx;
class CTQTableEx;
class CTQRecordSetEx;

namespace tqexchange {
class ExField;
// Frees a restriction tree built by the access definition.
void FreeRestriction(tqmapix::SRestriction* root);
}  // namespace tqexchange

class CTQAccessDefEx : public CTQAccessDef {
 public:
  CTQAccessDefEx(TQAccessDefType type, CTQTable* table, TQAccessType access, const char* sql);
  ~CTQAccessDefEx() override;
  TQLong PrepareSQL() override;
  TQLong ExecuteSQL(CTQRecordSet*& rs) override;
  TQLong ExecuteSQL() override { return ExecuteSQL(1); }
  // apply 0 limits an update or delete to the first matching message.
  TQLong ExecuteSQL(int apply);
  TQLong FindThread() override;
  TQLong CreateThread() override;
  TQLong OpenRecordSet(CTQRecordSet*& rs) override;
  TQLong CloseRecordSet() override;
  void SetNativeErrorText(const char* text) override;
  using CTQDILObject::SetNativeErrorText;
  long GetLastRowCount() const override { return static_cast<long>(GetRowCount()); }

  TQLong FindField(const std::string& name, tagTQFieldInfo& info);
  tqmapix::IMAPITable* GetMAPITable() const { return m_contents; }
  unsigned GetNumofUpdateField() const { return m_updateValues; }
  unsigned GetNumofTotalField() const { return m_totalValues; }
  unsigned GetNumofSelectField() const { return m_selectList ? m_selectList->cValues - 2 : 0; }
  const tqmapix::SPropTagArray* GetSelectList() const { return m_selectList; }
  TQLong BindFieldValues(tqmapix::IMAPIFolder* folder);
  const std::string& GetCurrentEntryId() const { return m_entryId; }
  const tqmapix::SRestriction* GetSearchRestriction() const { return m_restriction; }
  const tqmapix::SRestriction* GetThreadRestriction() const { return m_threadRestriction; }

  // The property tag of a name in this table, with type t (see the .cpp);
  // create allows new string names. hr receives a failed look-up's result.
  tqmapix::ULONG ResolveTag(const std::string& name, tqmapix::ULONG type, bool create, tqmapix::HRESULT* hr);
  // Builds the search restriction and restricts the contents table.
  TQLong RestrictRow();
  TQLong ThreadRestrictRow();
  CTQDatabaseEx* GetDatabaseEx() const;
  tqmapix::IMAPIFolder* GetFolder() const;
  // The driver's view of a field of the column list, search fields or
  // thread-search fields (null when there is none at i).
  tqexchange::ExField* FieldAt(int i) const;
  tqexchange::ExField* SearchFieldAt(int i) const;
  tqexchange::ExField* ThreadFieldAt(int i) const;
  void Fail(TQLong native, TQLong dil, const std::string& text);

  // The recipient rows for the display fields among the values (To, Cc, Bcc).
  static tqmapix::HRESULT BuildRecipients(const tqmapix::SPropValue* values, unsigned count,
                                          tqmapix::ADRLIST** list);

 private:
  TQLong BuildMAPINamedID();
  // Asks the folder to key the properties a look-up by key compares.
  void KeyLookupProperties();
  TQLong BuildSelectID();
  TQLong InsertRow();
  TQLong UpdateRow(int apply);
  TQLong DeleteRow(int apply);
  TQLong AppendData(int apply);
  TQLong SortRow();
  TQLong ProcessTree(const CTQNode* node, tqmapix::SRestriction* target, unsigned& position);
  TQLong ProcessLeaf(const CTQNode* node, tqmapix::SPropValue* value, unsigned& position, bool right, bool advance);
  TQLong ClassRestriction(const std::string& cls, tqmapix::SRestriction* target);
  tqexchange::ExField* View(CTQField* field) const;
  TQLong SearchFieldMember(tqexchange::ExField* field, tqmapix::ULONG tag, tqmapix::SRestriction* target);
  void FreeLists();

  tqmapix::SRestriction* m_restriction = nullptr;
  tqmapix::SRestriction* m_threadRestriction = nullptr;
  tqmapix::IMAPITable* m_contents = nullptr;
  tqmapix::SPropValue* m_values = nullptr;
  tqmapix::SPropTagArray* m_selectList = nullptr;
  tqmapix::SSortOrderSet* m_sort = nullptr;
  unsigned m_updateValues = 0;
  unsigned m_totalValues = 0;
  unsigned m_sortFields = 0;
  std::string m_entryId;  // the message last inserted or updated
  std::string m_parentIndex;
  bool m_haveParent = false;
  mutable std::map<const CTQField*, std::unique_ptr<tqexchange::ExField>> m_views;
};
