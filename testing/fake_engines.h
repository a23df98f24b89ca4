// The engines of the fake automation server: as many as a test says, a
// staging folder below a folder of the test's, and the death of a thread's
// engine when a kDeath fault of the server acted on one of its calls.
// Each FakeAutomation has its own (FakeAutomation::engines()); install them
// with ScopedService<FakeEngines> (testing/scoped_services.h) beside it.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/engines.h"

namespace mk::testing {

class FakeAutomation;

class FakeEngines : public automation::Engines {
 public:
  /// The engines of server, whose kDeath faults tell of their deaths.
  explicit FakeEngines(FakeAutomation* server) : server_(server) {}

  /// As many engines as set_engines says (1 at start): the server of one
  /// engine per user.
  int MaxEngines() override { return engines_; }
  /// Its objects serve any thread when it offers several engines, as the
  /// office's own bridge does; one engine stands for COM's rule.
  bool ObjectsOnAnyThread() override { return engines_ > 1; }
  void SetFreshEnginePerDocument(bool fresh) override;
  /// Recorded (environments()).
  void SetEngineEnvironment(std::vector<std::string> environment) override;
  /// Counted (stops()).
  void StopEngineOf(std::thread::id thread) override;
  /// A new folder below the staging base (set_staging_base); none without
  /// one.
  std::string NewStagingFolder() override;
  /// Death kDied once after a kDeath fault of the server acted on a call of
  /// the calling thread; nothing else is told.
  automation::DocumentFacts TakeDocumentFacts() override;

  /// The engines that the server offers to convert side by side.
  void set_engines(int engines) { engines_ = engines; }
  /// The folder in which NewStagingFolder makes its folders.
  void set_staging_base(const std::string& folder) { staging_base_ = folder; }
  /// What the client asked with each SetFreshEnginePerDocument, in order.
  std::vector<bool> fresh_engine_choices() const;
  /// What the client asked with each SetEngineEnvironment, in order.
  std::vector<std::vector<std::string>> environments() const;
  /// How often an engine was stopped.
  int stops() const;

 private:
  FakeAutomation* server_;
  int engines_ = 1;
  std::string staging_base_;
  mutable std::mutex mutex_;
  int staging_folders_ = 0;
  std::vector<bool> fresh_engine_choices_;
  std::vector<std::vector<std::string>> environments_;
  int stops_ = 0;
};

}  // namespace mk::testing
