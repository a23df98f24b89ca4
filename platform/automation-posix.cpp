// The automation model's system messages on POSIX, where no system has
// texts for its statuses: the texts a German Windows gives for the statuses
// the office bridge produces. Every other status has none.
#include "platform/automation.h"

namespace mk::automation {
namespace {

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

}  // namespace

std::string SystemMessageText(HResult status) {
  for (const auto& message : kSystemMessages) {
    if (message.status == status) return message.text;
  }
  return "";
}

}  // namespace mk::automation
