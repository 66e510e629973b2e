// CTQClientTask's copy assignment: the request members and the status.
#include "engine/client/tqclienttask.h"

CTQClientTask& CTQClientTask::operator=(const CTQClientTask& other) {
  if (this != &other) {
    m_name = other.m_name;
    m_startTime = other.m_startTime;
    m_endTime = other.m_endTime;
    m_type = other.m_type;
    m_priority = other.m_priority;
    m_status = other.m_status;
  }
  return *this;
}
