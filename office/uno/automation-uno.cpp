// The automation model on POSIX: a bridge of ours over the office suite's
// UNO API serves the suite's service manager class id, and its pool of
// engines serves the run's engine controls.
#include "office/uno/automation-uno.h"

#include <strings.h>

#include <limits>

#include "office/uno/engine.h"
#include "office/uno/engine_pool.h"
#include "office/uno/objects.h"
#include "office/uno/run_folder.h"

namespace mk::automation {

namespace {

class UnoObjectFactory : public ObjectFactory {
 public:
  void InitializeThread() override { uno::BeginAutomationUse(); }
  void UninitializeThread() override { uno::EndAutomationUse(); }

  HResult CreateObject(const std::string& class_id, ObjectRef* object) override {
    if (strcasecmp(class_id.c_str(), kServiceManagerClassId) != 0) return kClassNotRegistered;
    return uno::CreateServiceManagerObject(object);
  }
};

class UnoEngines : public Engines {
 public:
  // Each engine is a process of its own with a private profile: the bridge
  // sets no bound of its own, the run sets one.
  int MaxEngines() override { return std::numeric_limits<int>::max(); }
  bool ObjectsOnAnyThread() override { return true; }
  void PlanEngines(int engines) override { uno::PlanEngines(engines); }
  void SetFreshEnginePerDocument(bool fresh) override { uno::SetFreshEnginePerDocument(fresh); }
  void SetEngineEnvironment(std::vector<std::string> environment) override {
    uno::SetEngineOverlay(std::move(environment));
  }
  std::string NewStagingFolder() override { return uno::MakeStagingFolder(); }
  void StopEngineOf(std::thread::id thread) override { uno::StopEngineOf(thread); }
  bool EngineStopped(std::thread::id thread) override { return uno::EngineOfStopped(thread); }
  void RefuseEngines() override { uno::Engine::RefuseLaunches(); }
  DocumentFacts TakeDocumentFacts() override { return uno::TakeDocumentFacts(); }
  void TellReplacements(EngineReplacements* listener) override {
    uno::TellEngineReplacements(listener);
  }
};

}  // namespace

}  // namespace mk::automation

namespace mk::automation::uno {

ObjectFactory& BridgeFactory() {
  static auto* factory = new UnoObjectFactory;
  return *factory;
}

Engines& BridgeEngines() {
  static auto* engines = new UnoEngines;
  return *engines;
}

}  // namespace mk::automation::uno
