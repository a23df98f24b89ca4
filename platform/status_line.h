// The bytes that keep one status line on a terminal clear of the lines that
// standard output writes to the same terminal. The console sends them to
// standard error; this file only makes them, the same way on every platform.
#pragma once

#include <string>

namespace mk::platform {

class StatusLine {
 public:
  /// escapes: the terminal takes the VT100 sequences that move the cursor
  /// and erase a line. Without them (the Windows console) the line is drawn
  /// with a carriage return and blanks alone.
  explicit StatusLine(bool escapes) : escapes_(escapes) {}

  /// The bytes that show text, cut to columns - 1 characters (80 columns
  /// when columns is 0), in place of the line shown before. mid_line tells
  /// that the cursor stands after text of a line that is not yet ended
  /// (standard output's progress text): the status line then goes on the
  /// row below and the cursor stays where it is, so the text goes on as
  /// if nothing had been drawn. Without escapes it is not drawn then (empty
  /// bytes, nothing shown) until the line has ended.
  std::string Show(const std::string& text, int columns, bool mid_line);

  /// The bytes that take the line down and leave the cursor where it was
  /// before it was shown; empty when none is shown.
  std::string Lift();

  bool shown() const { return shown_; }

 private:
  const bool escapes_;
  bool shown_ = false;
  /// Drawn on the row below the cursor (escapes only).
  bool below_ = false;
  /// The characters shown on the cursor's row (without escapes only).
  size_t width_ = 0;
};

}  // namespace mk::platform
