// The tree of processes as /proc shows it, read with system calls only: the
// end of the process walks it while the main thread may hold any lock, the
// allocator's included. Private to the POSIX platform files and the bridge.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace mk::platform::process_tree {

/// A process and its parent. Orphans of our engines are adopted by us (we are
/// their subreaper), so a parent chain up to us marks every process of ours.
struct ProcessLink {
  pid_t id;
  pid_t parent;
  pid_t group;
  long resident_pages;  ///< the memory it holds, in pages
  bool live;            ///< not a zombie
  bool stopped;         ///< stopped by a signal, or held by a tracer
};

/// The number that text holds up to its end or a blank; -1 when none.
long ReadNumber(const char* text);

/// Reads "pid (name) state parent group ... resident ..." from
/// /proc/PID/stat. False when the process is gone.
bool ReadProcessLink(pid_t id, ProcessLink* link);

/// Calls visit(pid) for every process in /proc, in the system's order. False
/// when /proc cannot be read.
template <typename Visit>
bool ForEachProcess(Visit visit) {
  int fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(dirent64) char buffer[16384];
  for (ssize_t n; (n = ::getdents64(fd, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      long number = ReadNumber(entry->d_name);
      if (number > 0) visit(static_cast<pid_t>(number));
    }
  }
  ::close(fd);
  return true;
}

}  // namespace mk::platform::process_tree
