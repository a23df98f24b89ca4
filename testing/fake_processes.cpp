/*
 * Holds a list of processes that Snapshot copies out and Terminate removes from, beside logs of
 * requests and a snapshot count that tests read back; each method locks mutex_.
 */
#include "testing/fake_processes.h"

#include <algorithm>

namespace mk::testing {

void FakeProcessTable::Add(uint32_t id, std::string exe_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back({id, std::move(exe_name)});
}

void FakeProcessTable::RefuseSnapshots(bool refuse) {
  std::lock_guard<std::mutex> lock(mutex_);
  refuse_snapshots_ = refuse;
}

void FakeProcessTable::RefuseTermination(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  refused_.push_back(id);
}

void FakeProcessTable::OnTerminate(std::function<void(uint32_t)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_terminate_ = std::move(hook);
}

std::vector<uint32_t> FakeProcessTable::terminate_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return terminate_requests_;
}

std::vector<platform::ProcessEntry> FakeProcessTable::entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

int FakeProcessTable::snapshot_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return snapshot_count_;
}

bool FakeProcessTable::Snapshot(std::vector<platform::ProcessEntry>* entries) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Refused snapshots are counted too.
  ++snapshot_count_;
  if (refuse_snapshots_) return false;
  *entries = entries_;
  return true;
}

bool FakeProcessTable::Terminate(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  terminate_requests_.push_back(id);
  // The hook runs while mutex_ is held, so a hook that calls a method of this table would block on
  // it.
  if (on_terminate_) on_terminate_(id);
  // Refusal is checked before the lookup, so a refused id stays listed and an unknown id is still
  // logged; only the first entry with id is erased.
  if (std::find(refused_.begin(), refused_.end(), id) != refused_.end()) return false;
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [id](const platform::ProcessEntry& e) { return e.id == id; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

}  // namespace mk::testing
