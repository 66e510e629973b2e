// CTQClientTask: a client's copy of one engine task, as sent in requests
// and made from the task lists an engine returns.
#pragma once
#include <ctime>
#include <string>

#include "engine/rpc/tqengineif.h"
#include "foundation/ctqutils/tqobject.h"

class CTQClientTask : public CTQObject {
 public:
  CTQClientTask() = default;
  CTQClientTask(const std::string& name, TQTaskType type, TQTaskPriority priority)
      : m_name(name), m_type(type), m_priority(priority) {}
  CTQClientTask(const std::string& name, const std::string& startTime, const std::string& endTime, TQTaskType type,
                TQTaskPriority priority)
      : m_name(name), m_startTime(startTime), m_endTime(endTime), m_type(type), m_priority(priority) {}
  CTQClientTask(const CTQClientTask&) = default;
  // Copies name, both times, type, priority and status.
  CTQClientTask& operator=(const CTQClientTask& other);
  ~CTQClientTask() override = default;

  std::string& GetTaskName() { return m_name; }
  std::string& GetStartTime() { return m_startTime; }
  std::string& GetEndTime() { return m_endTime; }
  const std::string& GetTaskName() const { return m_name; }
  const std::string& GetStartTime() const { return m_startTime; }
  const std::string& GetEndTime() const { return m_endTime; }
  // Not set by the library; 0 until the caller sets it.
  std::time_t GetSubmittedTime() const { return m_submitted; }
  void SetSubmittedTime(std::time_t t) { m_submitted = t; }
  TQTaskType GetTaskType() const { return m_type; }
  TQTaskPriority GetTaskPriority() const { return m_priority; }
  TQTaskStatus GetTaskStatus() const { return m_status; }
  void SetStartTime(const std::string& t) { m_startTime = t; }
  void SetEndTime(const std::string& t) { m_endTime = t; }
  void SetTaskStatus(TQTaskStatus s) { m_status = s; }

 private:
  std::string m_name, m_startTime, m_endTime;
  TQTaskType m_type = TQ_TASK_TYPE_JOB;
  TQTaskPriority m_priority = TQ_TASK_PRIORITY_NORMAL;
  // Every constructor leaves a task queued.
  TQTaskStatus m_status = TQ_TASK_QUEUED;
  std::time_t m_submitted = 0;
};
