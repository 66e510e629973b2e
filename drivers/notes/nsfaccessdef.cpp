// The Notes access definition: preparation, the choice of a select's row
// source, searched updates and deletes, response threads, error texts.
#include "drivers/notes/nsfaccessdef.h"

#include <strings.h>

#include <map>

#include "drivers/notes/nsfdatabase.h"
#include "drivers/notes/nsferror.h"
#include "drivers/notes/nsfformula.h"
#include "drivers/notes/nsfindex.h"
#include "drivers/notes/nsfoptions.h"
#include "drivers/notes/nsfrecordset.h"
#include "drivers/notes/nsftable.h"
#include "drivers/notes/nsfthrow.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqsession.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/nsfsearch.h"

using namespace tqnotes;

// Runs selects, searched updates and deletes on Notes forms and views. Preparation builds the
// fixed part of the selection formula; ExecuteSelect adds the conditions and settles whether rows
// come from walking a view or from a formula search, recorded in m_searchMethod. OpenRecordSet
// relies on that choice and so must follow it: it opens the view, counts the rows and goes to the
// start. SearchedWrite goes through the same two steps and then writes row by row. FindThread and
// CreateThread work on the record set that is open at the time.
CTQAccessDefNotes::CTQAccessDefNotes(TQAccessDefType type, CTQTable* table, TQAccessType access, const char* sql)
    : CTQAccessDef(type, table, access, sql) {
  nsfdil::ComputeOptions options = nsfdil::ReadComputeOptions();
  m_computeWithForm = options.computeWithForm ? 1 : 0;
  m_ignoreErrors = options.ignoreErrors ? 1 : 0;
}

CTQAccessDefNotes::~CTQAccessDefNotes() {
  // The record set refers to the view and the database: it goes first.
  SetOpenRecordSet(nullptr);
  CloseViewFolder();
}

// This cast and the two below give null when nothing is associated or the object is of another
// class.
CTQTableNotes* CTQAccessDefNotes::GetNotesTable() const { return dynamic_cast<CTQTableNotes*>(GetAssociatedTable()); }
CTQDatabaseNotes* CTQAccessDefNotes::GetNotesDatabase() const {
  return dynamic_cast<CTQDatabaseNotes*>(GetAssociatedDB());
}
CTQRecordSetNotes* CTQAccessDefNotes::GetNotesRecordSet() const {
  return dynamic_cast<CTQRecordSetNotes*>(GetOpenRecordSet());
}

void CTQAccessDefNotes::SetError(std::uint32_t status, int stringId, const std::string& extra) {
  nsfdil::RecordNotesError(this, "AccessDef", status, stringId, extra);
}

// Assigns m_predicate anew instead of adding to it, which drops the conditions of an earlier
// execution. The form name goes in only for a real table; any other kind passes an empty one.
TQLong CTQAccessDefNotes::ConstructSearchPredicate() {
  CTQTableNotes* table = GetNotesTable();
  const bool form = table && table->GetTableType() == TQ_TABLE_TABLE;
  m_predicate = nsfdil::FixedFormulaPart(form, table ? table->GetName() : "", GetNativePredicate());
  m_searchOptions.SetNoteType(NOTE_CLASS_DOCUMENT);
  return TQ_SUCCESS;
}

TQLong CTQAccessDefNotes::RestrictSQL() {
  const TQAccessType a = GetAccessType();
  // Only inserts and the two kinds of update are held back from views; selects and deletes pass.
  if (a != TQ_ACCESS_INSERT && a != TQ_ACCESS_UPDATE && a != TQ_ACCESS_UPDATE_APPEND) return TQ_SUCCESS;
  CTQTableNotes* table = GetNotesTable();
  if (table && (table->GetNotesTableType() == kView || table->GetTableType() == TQ_TABLE_VIEW)) {
    SetError(0, nsfdil::kWriteToView, "");
    return TQ_FAILURE;
  }
  return TQ_SUCCESS;
}

TQLong CTQAccessDefNotes::PrepareSQL() {
  const TQAccessType a = GetAccessType();
  TQLong rc = TQ_SUCCESS;
  // An insert selects nothing and so needs no formula.
  if (a == TQ_ACCESS_DELETE || a == TQ_ACCESS_UPDATE || a == TQ_ACCESS_SELECT || a == TQ_ACCESS_UPDATE_APPEND)
    rc = ConstructSearchPredicate();
  if (rc == TQ_SUCCESS) rc = RestrictSQL();
  if (rc == TQ_SUCCESS && a == TQ_ACCESS_SELECT) KeyLookupItems();
  m_prepared = 1;
  return rc;
}

void CTQAccessDefNotes::KeyLookupItems() {
  // A look-up by key searches the form by its key items: with the database
  // keeping keys of them it reads only the documents they name. Asked for
  // while the form is empty (before an initial copy's first insert), the
  // keys cost nothing to build; later ones are kept by every save.
  if (m_itemsKeyed) return;
  // Raised before the checks, so a definition goes through its key fields at most once.
  m_itemsKeyed = true;
  CTQTableNotes* table = GetNotesTable();
  CTQDatabaseNotes* db = GetNotesDatabase();
  if (!table || !db || !db->IsConnected() || table->GetTableType() == TQ_TABLE_VIEW) return;
  for (int i = 0; i < GetSearchFieldSize(); ++i) {
    CTQField* f = GetFieldFromSearchFields(i);
    if (!f || f->Info().keyPosition <= 0) continue;
    const std::string& name = f->GetName();
    // UNID stands for the document's own ID, which FindSortColumns reads with @DocumentUniqueID,
    // and is no item that could be keyed.
    if (name.empty() || name[0] == '$' || strcasecmp(name.c_str(), "UNID") == 0) continue;
    const std::string item = Utf8ToLmbcs(name);
    // The status is dropped on purpose: the keys only spare reading, and the select goes on
    // without them.
    nsfdil::Quiet([&] { return LNSTATUS(NSFDbKeyItem(db->GetNotesDB().GetDatabaseHandle(), item.c_str())); });
  }
}

TQLong CTQAccessDefNotes::ExecuteSQL() {
  switch (GetAccessType()) {
    case TQ_ACCESS_INSERT: return ExecuteInsert();
    case TQ_ACCESS_DELETE: return ExecuteDelete();
    case TQ_ACCESS_UPDATE:
    case TQ_ACCESS_UPDATE_APPEND: return ExecuteUpdate();
    case TQ_ACCESS_SELECT: return ExecuteSelect();
    default: return TQ_SUCCESS;
  }
}

// A predicate text takes precedence, and the search fields are turned into conditions only when
// there is none. Both ways add to m_predicate, so ConstructSearchPredicate has to run first.
// m_keySearch is cleared here and handed to the builder; ExecuteSelect reads it afterwards to
// choose the row source.
TQLong CTQAccessDefNotes::AppendDynamicFieldsToPredicate() {
  std::vector<CTQField*> fields;
  for (int i = 0; i < GetSearchFieldSize(); ++i) fields.push_back(GetFieldFromSearchFields(i));
  nsfdil::ConditionBuilder builder(GetNotesTable(), fields, {this, "AccessDef"});
  m_keySearch = 0;
  if (!GetPredicate().empty()) {
    CTQNode* tree = GetExpressionTree();
    // A predicate that is only stored has no tree yet, so it is parsed here on first need.
    if (!tree && GetPredicateState() == kPredicateStored) {
      BuildPredicateTree();
      tree = GetExpressionTree();
    }
    if (!tree) return TQ_SUCCESS;  // a condition that does not parse adds nothing
    return builder.FromTree(tree, m_predicate, m_keySearch);
  }
  return builder.FromKeyFields(m_predicate, m_keySearch);
}

void CTQAccessDefNotes::CloseViewFolder() {
  if (m_viewOpen) m_view.Close();
  m_viewOpen = 0;
}

TQLong CTQAccessDefNotes::OpenViewFolder(CTQRecordSetNotes* rs) {
  // Every select sees the view as it is now: a collection is a snapshot of
  // the moment it was opened, so a view kept open would miss documents
  // written since.
  if (m_viewOpen) m_view.Close();
  LNSTATUS s = nsfdil::Quiet([&] { return m_view.Open(0); });
  if (s != LNNOERROR) {
    m_viewOpen = 0;
    SetError(s, nsfdil::kNoString, "");
    return TQ_FAILURE;
  }
  m_viewOpen = 1;
  // The record set gets the view only after a successful open, so it works on the fresh
  // collection.
  rs->SetView(m_view);
  return TQ_SUCCESS;
}

TQLong CTQAccessDefNotes::ExecuteSelect() {
  if (!m_prepared) {
    if (TQLong rc = PrepareSQL(); rc != TQ_SUCCESS) return rc;
  }
  // Each execution starts from the fixed part again, so a condition is never
  // appended twice.
  ConstructSearchPredicate();
  if (TQLong rc = AppendDynamicFieldsToPredicate(); rc != TQ_SUCCESS) return rc;
  CTQTableNotes* table = GetNotesTable();
  CTQDatabaseNotes* db = GetNotesDatabase();
  if (!table || !db || !db->IsConnected()) {
    SetError(0, nsfdil::kNoString, "The Notes database is not open");
    return TQ_FAILURE;
  }
  // Until SetOpenRecordSet takes it at the end, rs belongs to this method, so the failures below
  // delete it. They also clear the open record set, so that rows of an earlier execution are not
  // taken for this one's.
  auto* rs = new CTQRecordSetNotes(this);
  LNDatabase notesDb = db->GetNotesDB();
  // Any of the three sources counts as a condition; the flag matters only when a view is walked.
  const bool hasCondition = !GetPredicate().empty() || !GetNativePredicate().empty() || GetSearchFieldSize() > 0;
  std::string viewName;
  TQLong rc;
  if (table->GetTableType() == TQ_TABLE_VIEW) {
    // A view table is always walked: its own selection stays, and any key
    // comparisons filter its documents.
    viewName = table->GetName();
    m_keySearch = 0;
    rc = TQ_SUCCESS;
  } else if (m_keySearch) {
    rc = FindQualifiedViewForKeySearch(viewName, rs);
  } else {
    rc = FindViewToSearch(viewName);
  }
  if (rc == TQ_SUCCESS) {
    // The same view as last time keeps its handle here, and OpenViewFolder refreshes its contents
    // later. Another name needs a new handle, and the old view is closed before that.
    if (!m_viewOpen || LNStringCompare(m_viewName, viewName, 0) != 0) {
      CloseViewFolder();
      LNSTATUS s = nsfdil::Quiet([&] { return notesDb.GetViewFolder(viewName, &m_view); });
      if (s != LNNOERROR) {
        SetError(s, nsfdil::kNoString, "");
        delete rs;
        SetOpenRecordSet(nullptr);
        return TQ_FAILURE;
      }
      m_viewName = viewName;
    }
    m_searchMethod = kViewSearch;
    // A view chosen for its sort order or as the table itself also holds documents the condition
    // excludes, so they are filtered out during the walk. A key search goes without the filter.
    rs->SetFormulaFilter(hasCondition && !m_keySearch);
  } else if (rc == TQ_NAME_NOT_FOUND) {
    // A select of a few rows (the first document, a key's one document)
    // stops the search at them instead of reading the whole database.
    LNSearchOptions options = m_searchOptions;
    options.SetMaxNotes(GetRowLimit());
    LNSTATUS s = nsfdil::Quiet([&] { return notesDb.Search(LNFormula(m_predicate), &rs->NoteArray(), &options); });
    if (s != LNNOERROR) {
      char message[512] = {0};
      LNGetErrorMessage(s, message, sizeof message);
      // The search reports an empty result as an error, told apart here by its message text. It
      // counts as success with no rows, while any other message fails the select.
      if (strcasecmp(message, "No match found") != 0) {
        SetError(s, nsfdil::kNoString, "");
        delete rs;
        SetOpenRecordSet(nullptr);
        return TQ_FAILURE;
      }
      rs->NoteArray().Items().clear();
      rs->SetRowCount(0);
    }
    m_searchMethod = kFormulaSearch;
  } else {
    delete rs;
    SetOpenRecordSet(nullptr);
    return TQ_FAILURE;
  }
  SetOpenRecordSet(rs);
  return TQ_SUCCESS;
}

// Kind 1 collects the search fields by key position, any other kind the output fields by sort
// position. The map puts them in order: positions 2 and 1 come out as 1, 2, and of two fields with
// the same position the later one stays. The new columns belong to out and are released with
// RemoveSortArray; on failure out is already empty.
TQLong CTQAccessDefNotes::FindSortColumns(std::vector<CTQFieldNotes*>& out, int kind) {
  RemoveSortArray(out);
  CTQTableNotes* table = GetNotesTable();
  std::map<long, CTQField*> byPosition;
  if (kind == 1) {
    for (int i = 0; i < GetSearchFieldSize(); ++i) {
      CTQField* f = GetFieldFromSearchFields(i);
      if (f && f->Info().keyPosition > 0) byPosition[f->Info().keyPosition] = f;
    }
  } else {
    for (int i = 0; i < GetFieldSize(); ++i) {
      CTQField* f = GetFieldFromFields(i);
      if (f && f->Info().inOut == TQ_INOUT_OUT && f->Info().sortPosition > 0) byPosition[f->Info().sortPosition] = f;
    }
  }
  for (auto& [position, f] : byPosition) {
    (void)position;
    CTQFieldNotes* tf = table ? table->FindNotesField(f->GetName()) : nullptr;
    if (!tf) {
      std::string detail =
          nsfdil::Format("FieldName <%s> in Form <%s>", f->GetName().c_str(), table ? table->GetName().c_str() : "");
      SetError(0, nsfdil::kFieldNotInForm, table ? table->FieldMissingDetail(detail) : detail);
      RemoveSortArray(out);
      return TQ_FAILURE;
    }
    // The column is built from a copy of the field's description, so the new names below do not
    // reach the statement's own field.
    tagTQFieldInfo info;
    f->GetFieldInfo(info);
    info.tempFile.clear();  // the caller's spool file stays the caller's
    info.nativeType = tf->GetKind();
    info.nativeTypeName = tf->Info().nativeTypeName;
    auto* column = new CTQFieldNotes(table, info);
    const char* n = info.name.c_str();
    // These names are no stored items, so the column takes the formula that yields the value.
    // FindQualifiedView compares this formula with the index keys, and CreateViewOnTable receives
    // it as well.
    if (strcasecmp(n, "UNID") == 0) {
      column->Info().name = "@Text(@DocumentUniqueID)";
      column->SetFieldFlags(0);
    } else if (strcasecmp(n, "$Modified") == 0) {
      column->Info().name = "@Modified";
    } else if (strcasecmp(n, "$CREATION_DATE") == 0) {
      column->Info().name = "@Created";
    }
    out.push_back(column);
  }
  return TQ_SUCCESS;
}

void CTQAccessDefNotes::RemoveSortArray(std::vector<CTQFieldNotes*>& sort) {
  for (CTQFieldNotes* f : sort) delete f;
  sort.clear();
}

// Takes the first index whose leading keys are the sort columns in the same order and spelling.
// Columns A, B fit an index on A, B, C, but not one on B, A or on A alone. Without sort columns
// the first index will do.
TQLong CTQAccessDefNotes::FindQualifiedView(CTQTableNotes* table, const std::vector<CTQFieldNotes*>& sort,
                                            std::string& viewName) {
  POSITION pos = nullptr;
  if (table->GetStartIndexPosition(pos) != TQ_SUCCESS) return TQ_NAME_NOT_FOUND;
  const int n = int(sort.size());
  CTQIndexNotes* index = nullptr;
  while (pos && table->GetNextIndex(pos, index) == TQ_SUCCESS) {
    if (!index) continue;
    if (n == 0) {
      viewName = index->GetIndexViewName();
      return TQ_SUCCESS;
    }
    // An index with fewer keys cannot match, and skipping it keeps GetKeyName within its key
    // count.
    if (index->GetKeyCount() < n) continue;
    bool match = true;
    for (int i = 0; i < n && match; ++i) {
      std::string key;
      index->GetKeyName(i, key);
      match = key == sort[size_t(i)]->GetName();
    }
    if (match) {
      viewName = index->GetIndexViewName();
      return TQ_SUCCESS;
    }
  }
  return TQ_NAME_NOT_FOUND;
}

// TQ_NAME_NOT_FOUND is an answer here and no failure: it sends ExecuteSelect to the formula
// search. That happens when no order is asked for and the table has no index. With an order and no
// fitting index, a view is created for it.
TQLong CTQAccessDefNotes::FindViewToSearch(std::string& viewName) {
  CTQTableNotes* table = GetNotesTable();
  if (table->GetTableType() == TQ_TABLE_VIEW) {
    viewName = table->GetName();
    return TQ_SUCCESS;
  }
  CTQDatabaseNotes* db = GetNotesDatabase();
  // The indexes have to be built before the table's list is read below, and once is enough for the
  // database.
  if (!db->GetIsIndexBuilt()) {
    if (db->BuildIndices() != TQ_SUCCESS) return TQ_FAILURE;
  }
  std::vector<CTQFieldNotes*> sort;
  if (TQLong rc = FindSortColumns(sort, 2); rc != TQ_SUCCESS) return rc;
  TQLong rc;
  POSITION pos = nullptr;
  if (table->GetStartIndexPosition(pos) == TQ_SUCCESS) {
    rc = FindQualifiedView(table, sort, viewName);
    if (rc == TQ_NAME_NOT_FOUND && !sort.empty()) rc = db->CreateViewOnTable(table, sort, viewName);
  } else {
    rc = sort.empty() ? TQ_NAME_NOT_FOUND : db->CreateViewOnTable(table, sort, viewName);
  }
  // The columns were needed only to find or create the view. The early return above has nothing to
  // free, as FindSortColumns empties the array when it fails.
  RemoveSortArray(sort);
  return rc;
}

// The key columns go into the record set's own array because they must outlast this call. Unlike
// FindViewToSearch this creates no view: without a fitting index the caller searches by formula,
// which already holds the key conditions.
TQLong CTQAccessDefNotes::FindQualifiedViewForKeySearch(std::string& viewName, CTQRecordSetNotes* rs) {
  CTQDatabaseNotes* db = GetNotesDatabase();
  if (!db->GetIsIndexBuilt()) {
    if (db->BuildIndices() != TQ_SUCCESS) return TQ_FAILURE;
  }
  if (TQLong rc = FindSortColumns(rs->SortArray(), 1); rc != TQ_SUCCESS) return rc;
  return FindQualifiedView(GetNotesTable(), rs->SortArray(), viewName);
}

// Needs a record set left by a successful ExecuteSelect, or by other means for an insert, which
// gets it back as it is. out is set even when a later step fails.
TQLong CTQAccessDefNotes::OpenRecordSet(CTQRecordSet*& out) {
  CTQRecordSetNotes* rs = GetNotesRecordSet();
  out = rs;
  if (!rs) return TQ_FAILURE;
  if (GetAccessType() == TQ_ACCESS_INSERT) return TQ_SUCCESS;
  // The view must be open before a position in it can be set, and both come before the rows are
  // counted. A formula search has its documents already and skips this.
  if (m_searchMethod == kViewSearch) {
    if (OpenViewFolder(rs) != TQ_SUCCESS) return TQ_FAILURE;
    if (rs->InitViewPosition() != TQ_SUCCESS) return TQ_FAILURE;
  }
  rs->InitRowCount();
  SetRowCount(rs->GetRowCount());
  rs->SetCurrentRow(0);
  return rs->CreateRichTextBuffers();
}

TQLong CTQAccessDefNotes::CloseRecordSet() {
  // The rich text files are cleared while the record set is still at hand, before it is let go.
  if (CTQRecordSetNotes* rs = GetNotesRecordSet()) rs->ClearRichTextFiles();
  SetOpenRecordSet(nullptr);
  return TQ_SUCCESS;
}

// Serves update and delete alike: select, open, then fetch and write each row. m_loadValues is
// down during the select and the row loop, up while the record set is opened, and back at 1 on
// every way out.
TQLong CTQAccessDefNotes::SearchedWrite(bool update) {
  // Each execution selects again, through a view as through a search.
  m_loadValues = 0;
  TQLong rc = ExecuteSelect();
  m_loadValues = 1;
  if (rc != TQ_SUCCESS) return rc;
  CTQRecordSet* base = nullptr;
  rc = OpenRecordSet(base);
  auto* rs = GetNotesRecordSet();
  if (rc == TQ_SUCCESS && rs) {
    m_loadValues = 0;
    // The count is taken once, before the first write, and bounds the loop.
    const unsigned rows = rs->GetRowCount();
    for (unsigned i = 0; i < rows; ++i) {
      TQLong fetched = rs->FetchNextRecord();
      // Running out of rows early is no error: rc keeps the success of the row before.
      if (fetched == TQ_NO_MORE_ROWS) break;
      rc = fetched != TQ_SUCCESS ? fetched : update ? rs->CursorUpdate() : rs->CursorDelete();
      // A searched update hands out no cursor for further pieces: RTF bound
      // whole is stored with each document.
      if (rc == TQ_SUCCESS && update) rc = rs->StorePendingRichText();
      // The first failure ends the loop. If the second of three documents fails, the first stays
      // written and the third is not touched.
      if (rc != TQ_SUCCESS) break;
    }
    m_loadValues = 1;
  }
  // Closed after a failure too, since a searched write leaves no cursor to the caller.
  if (rs) CloseRecordSet();
  return rc;
}

TQLong CTQAccessDefNotes::ExecuteUpdate() { return SearchedWrite(true); }
TQLong CTQAccessDefNotes::ExecuteDelete() { return SearchedWrite(false); }

// Looks for the document to answer to, using the thread search fields. Having no such fields or no
// record set gives TQ_NO_MORE_ROWS.
TQLong CTQAccessDefNotes::FindThread() {
  if (GetThreadSearchSize() == 0) return TQ_NO_MORE_ROWS;
  CTQRecordSetNotes* rs = GetNotesRecordSet();
  if (!rs) return TQ_NO_MORE_ROWS;
  std::vector<CTQField*> fields;
  for (int i = 0; i < GetThreadSearchSize(); ++i) fields.push_back(GetFieldFromThreadSearch(i));
  CTQField* first = fields.front();
  // The fields may belong to another table than the one written to, so the form comes from the
  // first field's parent and only without one from this definition's table.
  auto* owner = first ? dynamic_cast<CTQTable*>(first->GetParent()) : nullptr;
  std::string form = owner ? owner->GetTableName() : GetNotesTable()->GetName();
  return rs->FindDocumentByFormula(nsfdil::ThreadSearchFormula(fields, form));
}

// Relies on the outcome the record set keeps in Found(), so the search has to come first. Where
// nothing was found this is still a success, and the current document is not made a response.
TQLong CTQAccessDefNotes::CreateThread() {
  CTQRecordSetNotes* rs = GetNotesRecordSet();
  if (!rs || !rs->Found()) return TQ_SUCCESS;
  return rs->MakeCurrentResponse();
}
