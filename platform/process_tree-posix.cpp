#include "platform/process_tree-posix.h"

#include <cstring>

namespace mk::platform::process_tree {

long ReadNumber(const char* text) {
  if (*text < '0' || *text > '9') return -1;
  long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
  return *text == '\0' || *text == ' ' ? value : -1;
}

namespace {

/// The field of a stat line, counted as proc(5) does, from the end of the
/// name (3 is the state); empty past the last.
const char* StatField(const char* end_of_name, int number) {
  const char* at = end_of_name + 2;
  for (int field = 3; field < number; ++field) {
    at = ::strchr(at, ' ');
    if (!at) return "";
    ++at;
  }
  return at;
}

}  // namespace

// The name in the stat line may hold blanks and parentheses: the fields
// follow the last ')'.
bool ReadProcessLink(pid_t id, ProcessLink* link) {
  char path[32] = "/proc/";
  char digits[16];
  int count = 0;
  for (pid_t rest = id; rest > 0; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
  size_t at = 6;
  while (count > 0) path[at++] = digits[--count];
  ::memcpy(path + at, "/stat", 6);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char stat[512];
  ssize_t n = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (n <= 0) return false;
  stat[n] = '\0';
  const char* end_of_name = ::strrchr(stat, ')');
  if (!end_of_name || ::strlen(end_of_name) < 5) return false;
  link->id = id;
  link->live = end_of_name[2] != 'Z';
  link->stopped = end_of_name[2] == 'T' || end_of_name[2] == 't';
  link->parent = static_cast<pid_t>(ReadNumber(StatField(end_of_name, 4)));
  link->group = static_cast<pid_t>(ReadNumber(StatField(end_of_name, 5)));
  link->resident_pages = ReadNumber(StatField(end_of_name, 24));
  return link->parent >= 0;
}

}  // namespace mk::platform::process_tree
