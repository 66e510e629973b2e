// A stand-in engine for interface tests: each routine records what it was
// given and answers values a test can recognise; a test may change them.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine/rpc/tqengineif.h"

// Each routine passes through Note, which counts the call and records its input under the lock,
// and then answers from the public members. Those members are outside the lock, so a test sets
// them while no call is running.
class FakeEngine : public TQEngineServerRoutines {
 public:
  // What the last calls carried in.
  struct Seen {
    // A routine overwrites only the fields it uses, so the others keep values from earlier calls.
    // longIn is shared by the task count, ping, server OS and service routines.
    std::string linkName, textIn, taskName, startTime, taskKey;
    TQTaskRecord task;
    TQTaskStatus statusIn = TQ_TASK_NONE;
    TQLong longIn = 0, firstMessage = 0;
    TQServerConfigRecord config;
    std::vector<TQTaskRecord> submitted;  // every submission, in arrival order
  };
  // What the routines answer.
  std::string replyText = "Ping on selected datasource was succesful";
  std::vector<TQTaskRecord> tasks;
  std::vector<TQStringItem> messages, names;
  TQServerConfigRecord config;

  Seen seen() {
    // Returns a copy made under the lock, so a test can examine it while further calls arrive.
    std::lock_guard lock(mutex_);
    return seen_;
  }
  int calls() const { return calls_; }

  TQLong EngPingConnection(const std::string& linkName, std::string& text) override {
    // The incoming text must be noted before the next line replaces it. The same order holds in
    // the other routines with an in/out argument.
    Note([&](Seen& s) { s.linkName = linkName, s.textIn = text; });
    text = replyText;
    return linkName == "Orders" ? -1007 : -1008;
  }
  TQLong EngSubmitTask(const TQTaskRecord& task) override {
    Note([&](Seen& s) { s.task = task, s.submitted.push_back(task); });
    return 0;
  }
  // Note returns nothing, so the comma expression runs it first and then yields 0 as the routine's
  // result.
  TQLong EngKillTask(const TQTaskRecord& task) override { return Note([&](Seen& s) { s.task = task; }), 0; }
  TQLong EngRemoveTask(const std::string& name, const std::string& start) override {
    Note([&](Seen& s) { s.taskName = name, s.startTime = start; });
    return -1004;
  }
  TQLong EngReconfigureTask(const TQTaskRecord& task) override {
    return Note([&](Seen& s) { s.task = task; }), -1005;
  }
  TQLong EngQueryTaskStatus(const std::string& key, TQTaskStatus& status) override {
    Note([&](Seen& s) { s.taskKey = key, s.statusIn = status; });
    // One fixed key is known. For any other the status is left alone, which lets a test see its
    // own value come back.
    if (key != "06/30/98 14:05:09Sales sync") return -1001;
    status = TQ_TASK_RUNNING;
    return 0;
  }
  TQLong EngQueryTaskCount(TQLong& count) override {
    Note([&](Seen& s) { s.longIn = count; });
    count = static_cast<TQLong>(tasks.size());
    return 0;
  }
  TQLong EngQueryCurrentActivity(std::vector<TQTaskRecord>& out) override { return List(out, TQ_TASK_RUNNING); }
  TQLong EngQueryActivityHistory(std::vector<TQTaskRecord>& out) override { return List(out, TQ_TASK_FINISHED); }
  TQLong EngQueryPendingJobs(std::vector<TQTaskRecord>& out) override { return List(out, TQ_TASK_QUEUED); }
  TQLong EngQueryTaskDetails(const std::string& name, const std::string& start, TQLong first, TQTaskStatus& status,
                             std::vector<TQStringItem>& out) override {
    Note([&](Seen& s) { s.taskName = name, s.startTime = start, s.firstMessage = first; });
    status = TQ_TASK_RUNNING;
    // With three messages and first 1, items 1 and 2 are added. A first at or past the end adds
    // none, and a negative one becomes a huge unsigned number and adds none either.
    for (std::size_t i = static_cast<std::size_t>(first); i < messages.size(); ++i) out.push_back(messages[i]);
    return 0;
  }
  TQLong EngQueryServerConfig(std::vector<TQServerConfigRecord>& out) override {
    // Nothing is recorded, but the call must still be counted, as tests use the count to tell
    // whether a routine ran.
    Note([](Seen&) {});
    out = {config};
    return 0;
  }
  TQLong EngSetServerConfig(const TQServerConfigRecord& record) override {
    // The record goes to seen_ and not to config, so a later query still answers what the test
    // set.
    return Note([&](Seen& s) { s.config = record; }), 0;
  }
  TQLong EngPing(TQLong& answer) override {
    Note([&](Seen& s) { s.longIn = answer; });
    answer = -1007;
    return 0;
  }
  TQLong EngGetLastError(std::string& text) override {
    Note([&](Seen& s) { s.textIn = text; });
    text = replyText;
    return -1015;
  }
  TQLong EngGetServerOS(TQLong& kind) override { return Kind(kind, -1012); }
  TQLong EngIsService(TQLong& kind) override { return Kind(kind, -1018); }
  TQLong EngStopServer() override { return Note([](Seen&) {}), 0; }
  TQLong EngQueryAvailableTasks(std::vector<TQStringItem>& out) override { return Names(out); }
  TQLong EngQueryConnections(std::vector<TQStringItem>& out) override { return Names(out); }

 private:
  template <class F>
  void Note(F f) {
    // f runs with the lock held, so it must not call Note or seen(): the mutex is not recursive.
    std::lock_guard lock(mutex_);
    ++calls_;
    f(seen_);
  }
  TQLong List(std::vector<TQTaskRecord>& out, TQTaskStatus status) {
    Note([](Seen&) {});
    // Matches are appended in the order of tasks without clearing out first, and finished also
    // takes in tasks that ended with an error.
    for (const TQTaskRecord& t : tasks)
      if (t.status == status || (status == TQ_TASK_FINISHED && t.status == TQ_TASK_FINISHED_WITH_ERROR))
        out.push_back(t);
    return 0;
  }
  TQLong Kind(TQLong& kind, TQLong answer) {
    Note([&](Seen& s) { s.longIn = kind; });
    kind = answer;
    return answer;
  }
  TQLong Names(std::vector<TQStringItem>& out) {
    Note([](Seen&) {});
    out = names;
    return 0;
  }

  std::mutex mutex_;
  Seen seen_;
  // Raised under the lock but atomic, because calls() reads it without taking the mutex.
  std::atomic<int> calls_{0};
};
