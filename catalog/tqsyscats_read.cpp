// The catalog session's readers: the incremental ones by change time and
// those of one job's dependants.
#include "catalog/tqsysaction.h"
#include "catalog/tqsyscats.h"
#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysmapping.h"
#include "catalog/tqsysrelation.h"
#include "catalog/tqsysreplica.h"
#include "catalog/tqsysstore.h"
#include "catalog/tqsysthreadcol.h"

namespace {

// The make function lets the shared Select create rows of type T without knowing that type;
// callers add watermark, search, sort and accept settings as they need them.
template <class T>
tqsysstore::SelectQuery QueryFor(const char* table) {
  tqsysstore::SelectQuery query;
  query.table = table;
  query.make = [] { return std::make_unique<T>(); };
  return query;
}

// Rows go into the collection through MergeInto as Select hands them over. A closed session gives
// -1 here, which is why ReadActions and ReadMappings do not test IsOpen themselves.
template <class T>
TQLong ReadInto(CTQSysCats* cats, const tqsysstore::SelectQuery& query, CTQCollection* collection) {
  if (!cats->IsOpen()) return -1;
  return tqsysstore::Select(cats, query, [&](std::unique_ptr<CTQSysCatObject> row) {
    tqsysstore::MergeInto<T>(collection, std::move(row));
  });
}

}  // namespace

// Does not use ReadInto, because each row's stored password has to be made clear before the row is
// merged into m_links.
TQLong CTQSysCats::ReadLinks() {
  if (!IsOpen()) return -1;
  auto query = QueryFor<CTQSysLink>(kSysLinkTable);
  query.watermark = &m_linkWatermark;
  bool unreadable = false;
  std::string error;
  TQLong rc = tqsysstore::Select(this, query, [&](std::unique_ptr<CTQSysCatObject> row) {
    auto* link = static_cast<CTQSysLink*>(row.get());
    std::string why;
    // This must come before the merge, which takes the row over. With several unreadable
    // passwords, the text of the last one is kept.
    if (!link->TakeStoredPassword(why)) {
      unreadable = true;
      error = "The password of connection <" + link->LinkName + "> cannot be read: " + why;
    }
    tqsysstore::MergeInto<CTQSysLink>(m_links, std::move(row));
  });
  // The connection is still read; only its password stays unknown.
  if (unreadable) SetNativeErrorText(error);
  // An unreadable password does not change rc, so a caller can get 0 together with a native error
  // text.
  return rc;
}

TQLong CTQSysCats::ReadActions() {
  auto query = QueryFor<CTQSysAction>(kSysActionTable);
  query.watermark = &m_actionWatermark;
  return ReadInto<CTQSysAction>(this, query, m_actions);
}

TQLong CTQSysCats::ReadMappings() {
  auto query = QueryFor<CTQSysMapping>(kSysMappingTable);
  query.watermark = &m_mappingWatermark;
  return ReadInto<CTQSysMapping>(this, query, m_mappings);
}

// Jobs come first, and a failed job read still goes on to the connections unless there is no job
// store. For example, a job result of 5 and a connection result of 0 return 5; 0 and -1 return -1.
TQLong CTQSysCats::ReadReplications() {
  if (!IsOpen()) return -1;
  auto query = QueryFor<CTQSysReplica>(kSysReplicationTable);
  query.watermark = &m_replicationWatermark;
  query.sortColumns = {"ReplicaName"};
  // Rows with an empty ReplicaName do not pass this test.
  query.accept = [](CTQSysCatObject& row) { return !static_cast<CTQSysReplica&>(row).ReplicaName.empty(); };
  TQLong rc = ReadInto<CTQSysReplica>(this, query, m_replications);
  if (rc == -1 && !m_replicationStore) return rc;
  // Saved now because ReadLinks may replace the text with its own.
  std::string text = GetNativeErrorText();
  TQLong links = ReadLinks();
  // A failed job read keeps its own text.
  if (rc != 0) SetNativeErrorText(text);
  return rc != 0 ? rc : links;
}

TQLong CTQSysCats::ReadRelations(const std::string& activity, const std::string& relation) {
  if (!IsOpen()) return -1;
  auto query = QueryFor<CTQSysRelation>(kSysRelationTable);
  // The search columns are built over local copies, not over the caller's const arguments, and the
  // copies live until Select has returned.
  std::string a = activity, r = relation;
  query.search = {SysText("ActivityName", a), SysText("RelationName", r)};
  query.sortColumns = {"ActivityName", "RelationName"};
  std::vector<std::pair<std::string, std::string>> read;
  TQLong rc = tqsysstore::Select(this, query, [&](std::unique_ptr<CTQSysCatObject> row) {
    auto* rel = static_cast<CTQSysRelation*>(row.get());
    // The names are copied before the row is moved away; afterwards rel may no longer be used.
    read.emplace_back(rel->ActivityName, rel->RelationName);
    tqsysstore::MergeInto<CTQSysRelation>(m_relations, std::move(row));
  });
  // The fields are read once the relation's own statement is closed.
  for (const auto& [act, rel] : read) {
    TQLong frc = ReadFields(act, rel);
    // The first non-zero code is kept while the remaining relations are still read: with rc 0 and
    // field results 0, -1 and 5, the method returns -1.
    if (rc == 0) rc = frc;
  }
  return rc;
}

// ReadRelations calls this once for each relation it read. The sort columns are the four parts of
// the field's key, in key order.
TQLong CTQSysCats::ReadFields(const std::string& activity, const std::string& relation) {
  if (!IsOpen()) return -1;
  auto query = QueryFor<CTQSysField>(kSysFieldTable);
  std::string a = activity, r = relation;
  query.search = {SysText("ActivityName", a), SysText("RelationName", r)};
  query.sortColumns = {"ActivityName", "RelationName", "FieldName", "TargetFieldName"};
  return ReadInto<CTQSysField>(this, query, m_fields);
}

// Searches by job alone, so source and target columns of the job are read together.
TQLong CTQSysCats::ReadIncrCols(const std::string& jobName) {
  if (!IsOpen()) return -1;
  auto query = QueryFor<CTQSysIncrCol>(kSysIncrColTable);
  std::string job = jobName;
  query.search = {SysText("ReplicaName", job)};
  query.sortColumns = {"ReplicaName", "IncrColName"};
  return ReadInto<CTQSysIncrCol>(this, query, m_incrCols);
}

// The job name is matched against ActivityName; ParentReplica takes part only in the sort order.
TQLong CTQSysCats::ReadThreadCols(const std::string& jobName) {
  if (!IsOpen()) return -1;
  auto query = QueryFor<CTQSysThreadCol>(kSysThreadColTable);
  std::string job = jobName;
  query.search = {SysText("ActivityName", job)};
  query.sortColumns = {"ActivityName", "RelationName", "FieldName", "TargetFieldName", "ParentReplica"};
  // An entry already in memory stays as it is until the job's dependants are
  // reloaded (which drops them first).
  return tqsysstore::Select(this, query, [&](std::unique_ptr<CTQSysCatObject> row) {
    std::string key = row->GetKey();
    // Ownership passes to the collection only when AddObject returns 0. Otherwise, or without a
    // collection, the unique_ptr destroys the row.
    if (m_threadCols && m_threadCols->AddObject(key.c_str(), row.get()) == 0) row.release();
  });
}
