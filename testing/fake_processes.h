// A process list of the test's making, for the logic that finds and
// terminates processes by name.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/processes.h"

namespace mk::testing {

class FakeProcessTable : public platform::ProcessTable {
 public:
  FakeProcessTable() = default;
  explicit FakeProcessTable(std::vector<platform::ProcessEntry> entries)
      : entries_(std::move(entries)) {}

  /// Adds a process at the end of the list.
  void Add(uint32_t id, std::string exe_name);
  /// Snapshots fail from now on (or succeed again).
  void RefuseSnapshots(bool refuse);
  /// Terminate(id) fails for this process (it stays in the list).
  void RefuseTermination(uint32_t id);
  /// Called with the id of every Terminate request, before it is answered;
  /// lets a test see requests made by a process that then ends.
  void OnTerminate(std::function<void(uint32_t)> hook);

  /// Every Terminate request so far, in order, refused ones included.
  std::vector<uint32_t> terminate_requests() const;
  /// The processes still in the list.
  std::vector<platform::ProcessEntry> entries() const;
  int snapshot_count() const;

  bool Snapshot(std::vector<platform::ProcessEntry>* entries) override;
  /// Removes the process from the list unless it is unknown or refused.
  bool Terminate(uint32_t id) override;

 private:
  mutable std::mutex mutex_;
  std::vector<platform::ProcessEntry> entries_;
  std::vector<uint32_t> refused_;
  std::vector<uint32_t> terminate_requests_;
  std::function<void(uint32_t)> on_terminate_;
  bool refuse_snapshots_ = false;
  int snapshot_count_ = 0;
};

}  // namespace mk::testing
