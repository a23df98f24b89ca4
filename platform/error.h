// Errors raised by the core and the platform layer.
#pragma once

#include <stdexcept>
#include <string>

namespace mk {

/// An error that carries a message text, as the conversion step reports it
/// ("Error: " + message), and the name of its class, which the report of an
/// error that escapes the run names on standard error.
class Error : public std::runtime_error {
 public:
  Error(std::string class_name, const std::string& message)
      : std::runtime_error(message), class_name_(std::move(class_name)), message_(message) {}

  const std::string& ClassName() const { return class_name_; }
  /// The whole message. what() ends at its first zero byte, and a message
  /// that quotes a value of the settings file may hold one.
  const std::string& Message() const { return message_; }

 private:
  std::string class_name_;
  std::string message_;
};

}  // namespace mk
