// CTQKMapping: applies the data transformations of a job's column mappings
// to one document as it passes in one direction. A transformation is a
// script over the document's fields or a lookup table that replaces one
// field's value; the values are rewritten in the document's live buffers,
// so what is written afterwards is the transformed value.
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>

#include "catalog/tqsyscats.h"
#include "kernel/actions/tqkfields.h"
#include "kernel/actions/tqkscript.h"
#include "kernel/errors/tqkerror.h"
#include "kernel/mapping/tqkmappingtable.h"

// Direction of a call: 1 into a data source (InMapping), 0 out of one
// (OutMapping).
using MAPPING_TYPE = short;
inline constexpr MAPPING_TYPE TQK_MAPPING_OUT = 0;
inline constexpr MAPPING_TYPE TQK_MAPPING_IN = 1;

inline constexpr const char* TQK_INVALID_MAPPING_TYPE = "Invalid Mapping Type";

class CTQKMapping {
 public:
  CTQKMapping();
  CTQKMapping(const CTQKMapping&) = delete;
  CTQKMapping& operator=(const CTQKMapping&) = delete;
  ~CTQKMapping();

  // 0, or -1 when a transformation failed (the remaining ones of the
  // document are then not applied).
  TQLong Execute(CTQSysCats* cats, MAPPING_TYPE direction, const std::string& activity,
                 const std::string& relation, TQKFieldArray& fields);
  const std::string& GetNativeErrorText();

  // The module's messages: 1 a failed transformation, 2 one applied.
  static std::string MessageText(unsigned id, const std::string& name);

  // Lookup tables parsed so far (one per transformation and field).
  std::size_t CachedTableCount() const { return m_tables.size(); }

 protected:
  TQLong ActionScript(TQKFieldArray& fields, const std::string& script, TQInOut role, int asCondition, int& holds);
  // Replaces the value of the field at position by its entry in the
  // transformation's table; a value without an entry, and a NULL, stay.
  TQLong MappingTable(TQKFieldArray& fields, int position, const std::string& mappingName,
                      const std::string& when, const std::string& to);

 private:
  CTQKScript m_script;
  CTQKError m_error;
  std::string m_result;
  // Keyed by transformation and field name: two transformations on one
  // field, or one transformation on two fields, each use their own table.
  std::map<std::string, std::unique_ptr<CTQKMappingTable>> m_tables;
  std::set<std::string> m_announced;
};
