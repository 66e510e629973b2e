// CTQDatabaseNotes: one Notes database file, opened through both the class
// library (forms, documents, views) and the C-style core (design notes and
// items). Its tables are its forms and views; views that select one form and
// sort it serve as that form's indices, and hidden views are made when none
// fits.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/dilcore/tqdatabase.h"
#include "platform/notes/lnnotes.h"

class CTQSessionNotes;
class CTQTableNotes;
class CTQFieldNotes;

class CTQDatabaseNotes : public CTQDatabase {
 public:
  CTQDatabaseNotes(CTQSession* session, const char* server, const char* dataSource, const char* database);
  CTQDatabaseNotes(const CTQDatabaseNotes&) = delete;
  CTQDatabaseNotes& operator=(const CTQDatabaseNotes&) = delete;
  ~CTQDatabaseNotes() override;

  TQLong BuildTableCollection() override;
  TQLong CreateTQTableObject(const char* name, const char* includeName) override;
  TQLong Open() override;
  TQLong Close() override;

  tqnotes::LNDatabase GetNotesDB() const { return m_notesDb; }
  tqnotes::DBHANDLE GetDBHandle() const { return m_handle; }
  bool IsInitialized() const;
  CTQSessionNotes* GetNotesSession() const;
  bool GetIsIndexBuilt() const { return m_indexBuilt != 0; }
  void SetIsIndexBuilt(bool built) { m_indexBuilt = built ? 1 : 0; }

  TQLong ReadDesignInfo();
  TQLong ReadFormNames();
  TQLong ReadViewNames();
  // The whole title of a view's design note, alias part included.
  TQLong GetViewName(std::uint32_t noteId, std::string& name);

  // Views as indices.
  TQLong BuildIndices();
  TQLong IsIndex(tqnotes::DBHANDLE db, std::uint32_t noteId, std::vector<std::string>& keys, std::string& form);
  // 1 when the selection formula selects exactly one form (named into form).
  int bIsIndexOnRelation(const std::string& formula, std::string& form);
  // Creates a hidden view of the form sorted by the columns; 0 or -1.
  TQLong CreateViewOnTable(CTQTableNotes* table, std::vector<CTQFieldNotes*>& columns, std::string& viewName);

  void SetError(std::uint32_t status, int stringId);
  void SetCError(std::uint16_t status, const std::string& extra);

 private:
  void DeleteTables();
  TQLong OpenNotesDB(tqnotes::DBHANDLE& handle);
  void CloseNotesDB(tqnotes::DBHANDLE handle);

  tqnotes::LNDatabase m_notesDb;
  tqnotes::DBHANDLE m_handle = 0;
  TQLong m_indexBuilt = 0;
};
