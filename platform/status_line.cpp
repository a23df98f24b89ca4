#include "platform/status_line.h"

namespace mk::platform {
namespace {

constexpr int kDefaultColumns = 80;

// VT100: index (down one row, scrolling at the bottom), reverse index (up
// one row), save and restore the cursor, erase to the end of the row.
constexpr char kIndex[] = "\033D";
constexpr char kReverseIndex[] = "\033M";
constexpr char kSaveCursor[] = "\0337";
constexpr char kRestoreCursor[] = "\0338";
constexpr char kEraseToEnd[] = "\033[K";

}  // namespace

std::string StatusLine::Show(const std::string& text, int columns, bool mid_line) {
  const size_t room = static_cast<size_t>((columns > 0 ? columns : kDefaultColumns) - 1);
  const std::string line = text.substr(0, room);
  std::string bytes;
  if (!escapes_) {
    if (mid_line) return Lift();
    // Blanks over the rest of a longer line shown before.
    const size_t blanks = shown_ && width_ > line.size() ? width_ - line.size() : 0;
    shown_ = true;
    width_ = line.size();
    return "\r" + line + std::string(blanks, ' ');
  }
  if (shown_ && below_ != mid_line) bytes = Lift();
  if (mid_line) {
    // Index then reverse index makes sure there is a row below the cursor
    // (the screen scrolls if the cursor is on the last one) without moving
    // the cursor's column; after that nothing scrolls, so the saved cursor
    // is still right when it is restored.
    bytes += std::string(kIndex) + kReverseIndex + kSaveCursor + kIndex + "\r" + line +
             kEraseToEnd + kRestoreCursor;
  } else {
    bytes += "\r" + line + kEraseToEnd;
  }
  shown_ = true;
  below_ = mid_line;
  return bytes;
}

std::string StatusLine::Lift() {
  if (!shown_) return "";
  shown_ = false;
  if (!escapes_) return "\r" + std::string(width_, ' ') + "\r";
  if (below_) return std::string(kSaveCursor) + kIndex + "\r" + kEraseToEnd + kRestoreCursor;
  return std::string("\r") + kEraseToEnd;
}

}  // namespace mk::platform
