/*
 * Stands in for the office engines in tests: it records what the client asks (fresh-engine
 * choices, environments, stops) under mutex_ for later reading, and numbers staging folders below
 * a base the test sets. It reports an engine death only when the FakeAutomation server tells of
 * one; StopEngineOf ignores its thread and only counts.
 */
#include "testing/fake_engines.h"

#include <filesystem>

#include "testing/fake_automation.h"

namespace mk::testing {

void FakeEngines::SetFreshEnginePerDocument(bool fresh) {
  std::lock_guard<std::mutex> lock(mutex_);
  fresh_engine_choices_.push_back(fresh);
}

std::string FakeEngines::NewStagingFolder() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (staging_base_.empty()) return "";
  // Numbers start at 1 and rise with each call, even one whose folder cannot be made: a base "/s"
  // gives "/s/1", then "/s/2".
  const std::string folder = staging_base_ + "/" + std::to_string(++staging_folders_);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return error ? "" : folder;
}

automation::DocumentFacts FakeEngines::TakeDocumentFacts() {
  automation::DocumentFacts facts;
  if (server_->TakeDeath()) facts.death = automation::EngineDeath::kDied;
  return facts;
}

std::vector<bool> FakeEngines::fresh_engine_choices() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fresh_engine_choices_;
}

void FakeEngines::SetEngineEnvironment(std::vector<std::string> environment) {
  std::lock_guard<std::mutex> lock(mutex_);
  environments_.push_back(std::move(environment));
}

std::vector<std::vector<std::string>> FakeEngines::environments() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return environments_;
}

void FakeEngines::StopEngineOf(std::thread::id) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++stops_;
}

int FakeEngines::stops() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stops_;
}

}  // namespace mk::testing
