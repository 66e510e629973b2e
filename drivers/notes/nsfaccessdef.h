// CTQAccessDefNotes: one prepared operation on a form or view: a select
// (formula search over the database, a walk of the view that is the table,
// of an index view or of a hidden view made for the sort order, or a key
// lookup), an insert that creates a document, and searched updates and
// deletes; the response threads of inserted documents.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/dilcore/tqaccessdef.h"
#include "platform/notes/lnnotes.h"

class CTQDatabaseNotes;
class CTQFieldNotes;
class CTQRecordSetNotes;
class CTQTableNotes;

enum SearchMethod : int { kFormulaSearch = 0, kViewSearch = 1 };

class CTQAccessDefNotes : public CTQAccessDef {
 public:
  CTQAccessDefNotes(TQAccessDefType type, CTQTable* table, TQAccessType access, const char* sql);
  ~CTQAccessDefNotes() override;

  TQLong PrepareSQL() override;
  using CTQAccessDef::ExecuteSQL;
  TQLong ExecuteSQL() override;
  TQLong FindThread() override;
  TQLong CreateThread() override;
  TQLong OpenRecordSet(CTQRecordSet*& rs) override;
  TQLong CloseRecordSet() override;

  TQLong ExecuteSelect();
  TQLong ExecuteInsert();
  TQLong ExecuteUpdate();
  TQLong ExecuteDelete();
  TQLong CheckForReturnValues();

  // The choice of a view.
  TQLong FindViewToSearch(std::string& viewName);
  TQLong FindQualifiedViewForKeySearch(std::string& viewName, CTQRecordSetNotes* rs);
  TQLong FindQualifiedView(CTQTableNotes* table, const std::vector<CTQFieldNotes*>& sort, std::string& viewName);
  TQLong FindSortColumns(std::vector<CTQFieldNotes*>& out, int kind);
  static void RemoveSortArray(std::vector<CTQFieldNotes*>& sort);

  const std::string& GetNotesPredicate() const { return m_predicate; }
  SearchMethod GetSearchMethod() const { return m_searchMethod; }
  bool bIsKeySearch() const { return m_keySearch != 0; }
  bool LoadValues() const { return m_loadValues != 0; }
  bool IsComputeWithFormOn() const { return m_computeWithForm != 0; }
  bool ComputeWithFormIgnoreErrors() const { return m_ignoreErrors != 0; }
  bool GetViewFolderOpen() const { return m_viewOpen != 0; }
  const std::string& GetOpenViewName() const { return m_viewName; }
  std::uint32_t GetNextMVPosition() const { return m_nextMV; }
  void SetNextMVPosition(std::uint32_t p) { m_nextMV = p; }
  CTQTableNotes* GetNotesTable() const;
  CTQDatabaseNotes* GetNotesDatabase() const;
  CTQRecordSetNotes* GetNotesRecordSet() const;
  std::uint16_t SaveFlags() const { return IsCacheOn() ? 4 : 0; }

  void SetError(std::uint32_t status, int stringId, const std::string& extra);

 private:
  TQLong ConstructSearchPredicate();
  TQLong AppendDynamicFieldsToPredicate();
  TQLong RestrictSQL();
  TQLong OpenViewFolder(CTQRecordSetNotes* rs);
  void CloseViewFolder();
  TQLong SearchedWrite(bool update);
  // Asks the database to key the items a look-up by key compares, once.
  void KeyLookupItems();
  bool m_itemsKeyed = false;

  std::string m_predicate;
  tqnotes::LNSearchOptions m_searchOptions;
  tqnotes::LNViewFolder m_view;
  std::string m_viewName;
  TQLong m_viewOpen = 0;
  TQLong m_prepared = 0;
  SearchMethod m_searchMethod = kFormulaSearch;
  TQLong m_loadValues = 1;
  TQLong m_computeWithForm = 0;
  TQLong m_ignoreErrors = 0;
  std::uint32_t m_nextMV = 0xFFFFFFFFu;
  int m_keySearch = 0;
};
