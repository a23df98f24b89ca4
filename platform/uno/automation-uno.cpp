// The automation model on POSIX: a bridge of ours over the office suite's
// UNO API serves the suite's service manager class id.
#include <strings.h>

#include <limits>

#include "platform/automation.h"
#include "platform/uno/documents.h"
#include "platform/uno/engine.h"
#include "platform/uno/engine_pool.h"
#include "platform/uno/objects.h"
#include "platform/uno/run_folder.h"

namespace mk::automation {

namespace {

class UnoObjectFactory : public ObjectFactory {
 public:
  void UninitializeThread() override { uno::EndAutomationUse(); }
  void SetFreshEnginePerDocument(bool fresh) override { uno::SetFreshEnginePerDocument(fresh); }
  std::string LastCreateFailure() override { return uno::Engine::LastStartFailure(); }
  std::string EngineWriteFailure() override { return uno::TempFolderWriteFailure(); }
  // Each engine is a process of its own with a private profile: the bridge
  // sets no bound of its own, the run sets one.
  int MaxEngines() override { return std::numeric_limits<int>::max(); }
  bool ObjectsOnAnyThread() override { return true; }
  void StopEngineOf(std::thread::id thread) override { uno::StopEngineOf(thread); }
  EngineDeath TakeEngineDeath() override { return uno::TakeEngineDeath(); }
  void RefuseEngines() override { uno::Engine::RefuseLaunches(); }
  std::string NewStagingFolder() override { return uno::NewStagingFolder(); }
  std::optional<std::vector<FontSubstitution>> TakeFontSubstitutions() override {
    std::optional<std::vector<FontSubstitution>> fonts = std::move(uno::DocumentFonts());
    uno::DocumentFonts().reset();
    return fonts;
  }

  HResult CreateObject(const std::string& class_id, ObjectRef* object) override {
    if (strcasecmp(class_id.c_str(), kServiceManagerClassId) != 0) return kClassNotRegistered;
    return uno::CreateServiceManagerObject(object);
  }
};

}  // namespace

std::unique_ptr<ObjectFactory> ObjectFactory::CreateReal() {
  return std::make_unique<UnoObjectFactory>();
}

}  // namespace mk::automation
