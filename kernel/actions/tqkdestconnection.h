// CTQKDestConnection: the ODBC connection on which stored-procedure actions
// call their procedures. It keeps one prepared call per procedure and input
// column list, so every action calls its own procedure with the parameters
// its own call was prepared for.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dilcore/tqfield.h"
#include "foundation/dilmaker/tqclassfactory.h"
#include "foundation/tqserverutil/tqvalue.h"
#include "kernel/actions/tqkfields.h"
#include "kernel/actions/tqkscript.h"
#include "kernel/errors/tqkerror.h"

class CTQKDestConnection {
 public:
  // Opens the session and the database at once; a failure shows at the
  // first execution (and at every later one: it is not retried).
  CTQKDestConnection(TQODBCType odbcType, const std::string& dataSource, const std::string& server,
                     const std::string& database, const std::string& login, const std::string& password);
  CTQKDestConnection(const CTQKDestConnection&) = delete;
  CTQKDestConnection& operator=(const CTQKDestConnection&) = delete;
  ~CTQKDestConnection();

  // Binds each element of the ";"-separated input columns (a field name, a
  // quoted text or an expression) as a parameter and calls the procedure.
  // 0, or -1 with the reasons in GetNativeErrorText.
  TQLong ExecuteProcedure(TQKFieldArray& fields, const std::string& procedure, const std::string& inParams,
                          const std::string& inColumns, const std::string& outColumns);
  const std::string& GetNativeErrorText();
  bool IsConnected() const { return m_databaseOpen; }

 private:
  static constexpr std::size_t kParameterCapacity = 1024;

  struct Parameter {
    tagTQFieldInfo info;
    std::vector<char> buffer;
    TQLen indicator = TQ_NTS;
  };
  struct Call {
    CTQTable* table = nullptr;
    CTQAccessDef* def = nullptr;
    std::vector<std::unique_ptr<Parameter>> parameters;
    std::vector<std::unique_ptr<CTQField>> fields;
  };

  Call* PrepareCall(TQKFieldArray& fields, const std::string& procedure, const std::string& inColumns);

  CTQClassFactory m_factory;
  CTQSession* m_session = nullptr;
  CTQDatabase* m_database = nullptr;
  bool m_sessionOpen = false;
  bool m_databaseOpen = false;
  std::map<std::string, std::unique_ptr<Call>> m_calls;
  // What opening reported: repeated with every failure of the connection.
  std::string m_connectText;
  CTQKError m_error;
  std::string m_result;
  CTQKScript m_script;
};
