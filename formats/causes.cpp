#include "formats/causes.h"

#include <initializer_list>

namespace mk {
namespace {

/// pattern with each "%s" replaced by the next of values, as it is: a value
/// that holds "%s" itself is not looked into.
std::string Fill(const char* pattern, std::initializer_list<const std::string*> values) {
  if (!pattern) return "";
  std::string text;
  auto value = values.begin();
  for (const char* at = pattern; *at; ++at) {
    if (at[0] == '%' && at[1] == 's') {
      if (value != values.end()) text += **value++;
      ++at;
      continue;
    }
    text += *at;
  }
  return text;
}

}  // namespace

const char* CauseName(FailureCause cause) {
  switch (cause) {
#define MK_CAUSE_WORD(name, word, code, text, why) \
  case FailureCause::name:                          \
    return word;
    MK_FAILURE_CAUSES(MK_CAUSE_WORD)
#undef MK_CAUSE_WORD
    case FailureCause::kNone:
      break;
  }
  return "";
}

std::string CauseText(FailureCause cause, const std::string& path, const std::string& reason) {
  return Fill(CausePattern(cause), {&path, &reason});
}

std::string CauseWhy(FailureCause cause, const std::string& path) {
  return Fill(CauseWhyPattern(cause), {&path});
}

FailureCause CauseOfCode(int32_t code) {
  for (const FailureCause cause : kEveryCause) {
    if (CauseCode(cause) != 0 && CauseCode(cause) == code) return cause;
  }
  return FailureCause::kOfficeError;
}

}  // namespace mk
