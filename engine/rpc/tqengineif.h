// The engine interface TQEngineTaskManager: its identity, the records and
// enumerations it carries, the bounds every text and list is held to, the
// server routines an engine implements (one virtual per operation, in
// operation order) and the registration of an implementation with the RPC
// run time.
//
// Every operation answers a 32-bit result; out-parameters travel after it in
// the reply. In/out parameters arrive holding what the client sent and leave
// holding the reply. The client side of the same operations is in
// engine/rpc/tqenginestub.h; both sides marshal through
// engine/rpc/tqenginemarshal.h, so their formats cannot drift apart.
#pragma once
#include <string>
#include <vector>
#include <utility>

#include "foundation/ctqutils/tqtypes.h"
#include "platform/rpc/tqrpc.h"

// Task type: the system's own clients always send 1; the engine stores and
// returns it without acting on it.
enum TQTaskType : TQLong { TQ_TASK_TYPE_JOB = 1 };
// Task priority: stored and returned; work is not ordered by it.
enum TQTaskPriority : TQLong { TQ_TASK_PRIORITY_NORMAL = 1 };
enum TQTaskStatus : TQLong {
  TQ_TASK_NONE = 0,  // a reply that names no status (a task that finished cleanly, in details)
  TQ_TASK_QUEUED = 1,
  TQ_TASK_RUNNING = 2,
  TQ_TASK_FINISHED = 3,
  TQ_TASK_FINISHED_WITH_ERROR = 4,
};

// The names under which the interface definition knows these types.
using __MIDL_TQEngineTaskManager_0002 = TQTaskType;
using __MIDL_TQEngineTaskManager_0003 = TQTaskPriority;
using __MIDL_TQEngineTaskManager_0004 = TQTaskStatus;

// One task. A member that carries nothing is the empty text.
struct TQTaskRecord {
  std::string name;       // the job's name
  std::string startTime;  // "%m/%d/%y %H:%M:%S" as the engine stamped it; "" in requests
  std::string endTime;    // same format; "" while running and in requests
  TQTaskType type = TQ_TASK_TYPE_JOB;
  TQTaskPriority priority = TQ_TASK_PRIORITY_NORMAL;
  TQTaskStatus status = TQ_TASK_QUEUED;  // ignored in requests
  bool operator==(const TQTaskRecord&) const = default;
};

struct TQStringItem {
  std::string text;
  bool operator==(const TQStringItem&) const = default;
};

// One engine configuration, its twenty cells in wire order (the cell number
// of each member is noted beside it). Connection and ODBC types travel as
// 32-bit numbers with the values of TQConnectionType and TQODBCType.
struct TQServerConfigRecord {
  std::string catalogSession;     // 0  "System Catalog Session"
  std::string catalogRoot;        // 1  "System Catalog Root"
  std::string catalogPath;        // 2  "System Catalog Path"
  std::string catalogDataSource;  // 3  "System Catalog Data Source"
  TQLong catalogConnectionType = 2;  // 4
  TQLong catalogOdbcType = 0;        // 5
  std::string catalogLogin;       // 6
  std::string catalogPassword;    // 7  plain on the wire, protected in the registry
  std::string logSession;         // 8
  std::string logRoot;            // 9
  std::string logPath;            // 10
  std::string logDataSource;      // 11
  TQLong logConnectionType = 2;   // 12
  TQLong logOdbcType = 0;         // 13
  std::string logLogin;           // 14
  std::string logPassword;        // 15
  TQLong maximumThreads = 0;              // 16 MaximumThreads
  TQLong schedulerPollInterval = 0;       // 17 SchedulerPollinterval, seconds
  TQLong generatePerformanceCounters = 0; // 18 GeneratePerformanceCounters
  TQLong errorCode = 0;                   // 19 0 in replies; ignored in requests
  bool operator==(const TQServerConfigRecord&) const = default;
};
using __MIDL_TQEngineTaskManager_0009 = TQServerConfigRecord;

namespace tqengine {

// "185b1f60-0bf8-11d0-8475-0020aff3065b", version 1.0.
inline constexpr const char* kInterfaceUuid = "185b1f60-0bf8-11d0-8475-0020aff3065b";
tqrpc::RpcInterfaceId InterfaceId();

// Bounds of what the interface carries, checked on both sides: a request or
// reply that breaks one is refused (RPC_X_BAD_STUB_DATA), never cut.
inline constexpr std::size_t kTaskNameMax = 255;    // task and job names
inline constexpr std::size_t kTaskTimeMax = 131;    // start and end times
inline constexpr std::size_t kTaskKeyMax = kTaskTimeMax + kTaskNameMax;  // start time then name
inline constexpr std::size_t kLinkNameMax = 255;
// The in/out texts of EngPingConnection and EngGetLastError: clients hold
// 1024 bytes, so a reply holds at most 1023. The server side cuts a longer
// reply text on a character boundary, as it has no more room to give.
inline constexpr std::size_t kReplyTextMax = 1023;
// Each text of a configuration record: the engine keeps it in a registry
// value read through a 1024-byte buffer.
inline constexpr std::size_t kConfigTextMax = 1023;
// One message of a task's log, one job or link name of a list.
inline constexpr std::size_t kItemTextMax = 1 << 20;
// The task lists hold at most this many tasks per call.
inline constexpr std::size_t kTaskListMax = 100;
// Messages and names per call.
inline constexpr std::size_t kItemListMax = 1 << 16;

// Result codes of the interface.
inline constexpr TQLong kTaskNotFound = -1001;
inline constexpr TQLong kTaskNotRemoved = -1003;
inline constexpr TQLong kTaskRunning = -1004;
inline constexpr TQLong kTaskFinished = -1005;
inline constexpr TQLong kEngineAnswered = -1007;    // also: the data source opened
inline constexpr TQLong kDataSourceFailed = -1008;  // also: the client's "no answer" preset
inline constexpr TQLong kTaskMapBusy = -1009;
inline constexpr TQLong kStopDelivered = -1010;
inline constexpr TQLong kServerOsNt = -1011;
inline constexpr TQLong kServerOsOther = -1012;
inline constexpr TQLong kNoAnswer = -1014;
inline constexpr TQLong kEngineInitFailed = -1015;
inline constexpr TQLong kServiceBuild = -1018;
inline constexpr TQLong kConsoleBuild = -1019;
inline constexpr TQLong kTaskGone = TQCode(0x80000102u);

// Operation numbers, in interface order.
enum Opnum : TQULong {
  kOpPingConnection = 0,
  kOpSubmitTask,
  kOpKillTask,
  kOpRemoveTask,
  kOpReconfigureTask,
  kOpQueryTaskStatus,
  kOpQueryTaskCount,
  kOpQueryCurrentActivity,
  kOpQueryActivityHistory,
  kOpQueryPendingJobs,
  kOpQueryTaskDetails,
  kOpQueryServerConfig,
  kOpSetServerConfig,
  kOpPing,
  kOpGetLastError,
  kOpGetServerOS,
  kOpIsService,
  kOpStopServer,
  kOpQueryAvailableTasks,
  kOpQueryConnections,
  kOperationCount
};

}  // namespace tqengine

// What an engine implements. Each routine runs on a call thread of the run
// time, possibly beside others, and only for a caller the run time has
// authenticated. Lists are returned whole; the count on the wire is their
// size. A routine may throw: the caller then sees RPC_S_CALL_FAILED.
class TQEngineServerRoutines {
 public:
  virtual ~TQEngineServerRoutines() = default;

  // 0: opens and closes the data source of one catalog connection;
  // kEngineAnswered or kDataSourceFailed with the store's text in text.
  virtual TQLong EngPingConnection(const std::string& linkName, std::string& text) = 0;
  // 1..4: the task requests (name, type and priority of the record count).
  virtual TQLong EngSubmitTask(const TQTaskRecord& task) = 0;
  virtual TQLong EngKillTask(const TQTaskRecord& task) = 0;
  virtual TQLong EngRemoveTask(const std::string& taskName, const std::string& startTime) = 0;
  virtual TQLong EngReconfigureTask(const TQTaskRecord& task) = 0;
  // 5: taskKey is the start time immediately followed by the name; status
  // keeps what the client sent unless the task is found.
  virtual TQLong EngQueryTaskStatus(const std::string& taskKey, TQTaskStatus& status) = 0;
  // 6: count arrives as sent.
  virtual TQLong EngQueryTaskCount(TQLong& count) = 0;
  // 7..9: running, finished and queued tasks; at most kTaskListMax are sent.
  virtual TQLong EngQueryCurrentActivity(std::vector<TQTaskRecord>& tasks) = 0;
  virtual TQLong EngQueryActivityHistory(std::vector<TQTaskRecord>& tasks) = 0;
  virtual TQLong EngQueryPendingJobs(std::vector<TQTaskRecord>& tasks) = 0;
  // 10: the task's messages from index firstMessage on, and its status.
  virtual TQLong EngQueryTaskDetails(const std::string& taskName, const std::string& startTime, TQLong firstMessage,
                                     TQTaskStatus& status, std::vector<TQStringItem>& messages) = 0;
  // 11, 12: the engine's configuration (one record in replies).
  virtual TQLong EngQueryServerConfig(std::vector<TQServerConfigRecord>& records) = 0;
  virtual TQLong EngSetServerConfig(const TQServerConfigRecord& record) = 0;
  // 13: answer arrives as sent (clients preset kDataSourceFailed).
  virtual TQLong EngPing(TQLong& answer) = 0;
  // 14: the engine's status code and text.
  virtual TQLong EngGetLastError(std::string& text) = 0;
  // 15, 16: kind arrives as sent (clients preset kNoAnswer).
  virtual TQLong EngGetServerOS(TQLong& kind) = 0;
  virtual TQLong EngIsService(TQLong& kind) = 0;
  // 17: stops the engine; the reply goes out before listening ends.
  virtual TQLong EngStopServer() = 0;
  // 18, 19: the catalog's job names and connection names.
  virtual TQLong EngQueryAvailableTasks(std::vector<TQStringItem>& jobNames) = 0;
  virtual TQLong EngQueryConnections(std::vector<TQStringItem>& linkNames) = 0;
};

namespace tqengine {

// The interface as the run time serves it, dispatching to routines, which
// must outlive every call.
tqrpc::RpcInterface MakeInterface(TQEngineServerRoutines& routines);

// Serves routines on server: dynamic endpoints over ncalrpc, ncacn_ip_tcp
// and ncacn_np (maxCalls each), the interface, the installation's
// authentication, and the endpoints recorded with the endpoint mapper.
// Listening is left to the caller. bindings receives the endpoints in use,
// for Unregister. Without the installation's network credentials the
// registration fails (RPC_S_INVALID_AUTH_IDENTITY) rather than serve TCP to
// unverified callers. ncadg_ip_udp is not offered by the run time (its calls
// could not be authenticated like the others).
//
// A protocol sequence that cannot be used (its address is not on this
// computer, its port is taken) is left out: registration fails only when
// none can be used, with the last status. protocols, when given, receives
// each protocol sequence tried and its status.
RPC_STATUS RegisterServer(tqrpc::RpcServer& server, TQEngineServerRoutines& routines, unsigned maxCalls,
                          std::vector<std::string>* bindings,
                          std::vector<std::pair<std::string, RPC_STATUS>>* protocols = nullptr);
// The same on the process's own server (ProcessRpcServer()).
RPC_STATUS RegisterServer(TQEngineServerRoutines& routines, unsigned maxCalls, std::vector<std::string>* bindings);
// Removes the endpoint-mapper entries of bindings and the interface.
RPC_STATUS UnregisterServer(tqrpc::RpcServer& server, const std::vector<std::string>& bindings);
RPC_STATUS UnregisterServer(const std::vector<std::string>& bindings);

}  // namespace tqengine
