// Inserting a document from the bound values, and reading values back from
// the document just written.
#include <strings.h>

#include "drivers/notes/nsfaccessdef.h"
#include "drivers/notes/nsfdatabase.h"
#include "drivers/notes/nsferror.h"
#include "drivers/notes/nsfrecordset.h"
#include "drivers/notes/nsftable.h"
#include "drivers/notes/nsfthrow.h"
#include "drivers/notes/nsfvalues.h"
#include "foundation/ctqutils/tqresult.h"
#include "platform/notes/notesapi.h"

using namespace tqnotes;

// Inserts one document from the bound input columns and reads the output columns back from it.
// ExecuteInsert prepares the statement if needed, refuses a closed database or a view, fills a new
// document, optionally computes it with its form, and saves it. An LNSTATUS thrown on the way is
// recorded and turned into a failure result. On success the record set that holds the document
// becomes the open one, and CheckForReturnValues reads from it.
TQLong CTQAccessDefNotes::ExecuteInsert() {
  CTQTableNotes* table = GetNotesTable();
  CTQDatabaseNotes* db = GetNotesDatabase();
  if (!m_prepared) {
    if (TQLong rc = PrepareSQL(); rc != TQ_SUCCESS) return rc;
  }
  if (!table || !db || !db->IsConnected()) {
    SetError(0, nsfdil::kNoString, "The Notes database is not open");
    return TQ_FAILURE;
  }
  if (table->GetNotesTableType() == kView || table->GetTableType() == TQ_TABLE_VIEW) {
    SetError(0, nsfdil::kWriteToView, "");
    return TQ_FAILURE;
  }
  // Created outside the try block so that the failure exit below can still delete it.
  auto* rs = new CTQRecordSetNotes(this);
  LNDatabase notesDb = db->GetNotesDB();
  std::string writing, kindName;
  TQLong rc = TQ_SUCCESS;
  nsfdil::ThrowScope throwing;
  try {
    LNDocument& doc = rs->Document();
    notesDb.CreateDocument(&doc);
    rs->SetDocumentOpen(true);
    doc.SetForm(table->GetName());
    // The loop ends at the first nonzero rc, so a later column cannot overwrite an earlier error.
    for (int i = 0; i < GetFieldSize() && rc == TQ_SUCCESS; ++i) {
      CTQField* column = GetFieldFromFields(i);
      if (!column || column->Info().inOut != TQ_INOUT_IN) continue;
      // An empty column is passed over before its name is looked up, so it gets no item and needs
      // no field in the form.
      if (nsfdil::CallerEmpty(column->Info())) continue;
      if (CTQTableNotes::bIsImplicitField(column->Info())) continue;
      CTQFieldNotes* tf = table->FindNotesField(column->GetName());
      if (!tf) {
        SetError(0, nsfdil::kFieldNotInForm,
                 table->FieldMissingDetail(nsfdil::Format("FieldName <%s> in Form <%s>", column->GetName().c_str(), table->GetName().c_str())));
        rc = TQ_NAME_NOT_FOUND;
        break;
      }
      // Both names are declared outside the try block, where the catch handler can put them into
      // its message.
      writing = column->GetName();
      kindName = nsfdil::KindName(tf->GetKind());
      rc = rs->WriteColumn(column, tf, "Insert", TQ_ACCESS_INSERT);
    }
    // Past the loop no single field is at fault, so an error from computing or saving must not
    // name the last column.
    writing.clear();
    if (rc == TQ_SUCCESS) {
      if (IsComputeWithFormOn()) {
        STATUS s = NSFNoteComputeWithForm(doc.GetNoteHandle(), 0,
                                          ComputeWithFormIgnoreErrors() ? DWORD(CWF_CONTINUE_ON_ERROR) : DWORD(0), nullptr, nullptr);
        // The C call returns its status, which is thrown here to share the handler below. When
        // errors are ignored, the document is saved regardless.
        if (s != NOERROR && !ComputeWithFormIgnoreErrors()) throw LNSTATUS(s);
      }
      doc.Save(SaveFlags());
    }
  } catch (LNSTATUS s) {
    SetError(s, nsfdil::kNoString,
             writing.empty() ? std::string()
                             : nsfdil::Format("Insert Failed. Error occured while setting value for field %s, datatype %s",
                                              writing.c_str(), kindName.c_str()));
    rc = TQ_FAILURE;
  }
  // Every failure after the record set was created ends here: it is deleted and the access
  // definition is left without an open one.
  if (rc != TQ_SUCCESS) {
    delete rs;
    SetOpenRecordSet(nullptr);
    return rc;
  }
  rs->SetRowCount(1);
  rs->SetCurrentRow(1);
  // Has to come before CheckForReturnValues, which fetches the record set again and fails without
  // one.
  SetOpenRecordSet(rs);
  SetRowCount(1);
  return CheckForReturnValues();
}

// Checks every output column before anything is read, so an unknown name leaves all the output
// values untouched. The document is already saved by then, so an error here concerns only the
// values to be returned.
TQLong CTQAccessDefNotes::CheckForReturnValues() {
  CTQRecordSetNotes* rs = GetNotesRecordSet();
  if (!rs) return TQ_FAILURE;
  CTQTableNotes* table = GetNotesTable();
  for (int i = 0; i < GetFieldSize(); ++i) {
    CTQField* column = GetFieldFromFields(i);
    if (!column || column->Info().inOut != TQ_INOUT_OUT) continue;
    // An implicit field needs no counterpart in the form to be read back.
    if (!table->FindNotesField(column->GetName()) && !CTQTableNotes::bIsImplicitField(column->Info())) {
      SetError(0, nsfdil::kFieldNotInForm,
               table->FieldMissingDetail(nsfdil::Format("Field %s in table %s", column->GetName().c_str(), table->GetName().c_str())));
      return TQ_NAME_NOT_FOUND;
    }
  }
  // The output columns of a write read the written document the way a fetch does.
  return rs->ReadBack();
}
