// The automation model on POSIX: a bridge of ours over the office suite's
// UNO API serves the suite's service manager class id.
#include <strings.h>

#include "platform/automation.h"
#include "platform/uno/engine_pool.h"
#include "platform/uno/objects.h"

namespace mk::automation {

namespace {

/// The texts a German Windows gives for the statuses this bridge produces.
const struct {
  HResult status;
  const char* text;
} kSystemMessages[] = {
    {kClassNotRegistered, "Klasse nicht registriert"},
    {kServerExecFailure, "Fehler bei der Serverausführung"},
    {kRpcDisconnected, "Das aufgerufene Objekt wurde von den Clients getrennt"},
    {kDispTypeMismatch, "Typkonflikt"},
    {kDispBadParamCount, "Ungültige Anzahl an Parametern"},
};

class UnoObjectFactory : public ObjectFactory {
 public:
  void UninitializeThread() override { uno::EndAutomationUse(); }
  void SetFreshEnginePerDocument(bool fresh) override { uno::SetFreshEnginePerDocument(fresh); }

  HResult CreateObject(const std::string& class_id, ObjectRef* object) override {
    if (strcasecmp(class_id.c_str(), kServiceManagerClassId) != 0) return kClassNotRegistered;
    return uno::CreateServiceManagerObject(object);
  }
};

}  // namespace

std::unique_ptr<ObjectFactory> ObjectFactory::CreateReal() {
  return std::make_unique<UnoObjectFactory>();
}

std::string SystemMessageText(HResult status) {
  for (const auto& message : kSystemMessages) {
    if (message.status == status) return message.text;
  }
  return "";
}

}  // namespace mk::automation
