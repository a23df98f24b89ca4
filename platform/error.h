// Errors raised by the core and the platform layer.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace mk {

/// An error that carries a message text, as the conversion step reports it
/// ("Error: " + message), the name of its class, which the report of an
/// error that escapes the run names on standard error, and the code behind
/// it where there is one: the status of a failed automation call, or the
/// code of the exception the server raised (0 when none).
class Error : public std::runtime_error {
 public:
  Error(std::string class_name, const std::string& message, int32_t code = 0)
      : std::runtime_error(message),
        class_name_(std::move(class_name)),
        message_(message),
        code_(code) {}

  const std::string& ClassName() const { return class_name_; }
  int32_t Code() const { return code_; }
  /// The whole message. what() ends at its first zero byte, and a message
  /// that quotes a value of the settings file may hold one.
  const std::string& Message() const { return message_; }

 private:
  std::string class_name_;
  std::string message_;
  int32_t code_;
};

}  // namespace mk
