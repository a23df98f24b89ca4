/*
 * Takes every permission bit off a path and, when running as root on Linux, clears the thread's
 * effective power to override file permissions, then tries to open the path to set active_. The
 * destructor undoes both steps: it restores the capabilities only if they were dropped and the
 * mode only if chmod succeeded.
 */
#include "testing/unreadable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

namespace mk::testing {
namespace {

#ifdef __linux__
// Capabilities belong to a thread; the raw calls change only the caller's,
// which is the test's own thread.
bool SetFileAccessOverride(bool on) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    // The capability number picks a 32-bit word and a bit within it, so capability 33 would be bit
    // 1 of data[1].
    uint32_t bit = 1u << (cap % 32);
    if (on) {
      // Only a capability still in the permitted set can become effective again, so restoring
      // never grants more than the thread holds.
      data[cap / 32].effective |= data[cap / 32].permitted & bit;
    } else {
      data[cap / 32].effective &= ~bit;
    }
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}
#else
bool SetFileAccessOverride(bool) { return false; }
#endif

bool CanOpen(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

ScopedUnreadable::ScopedUnreadable(std::string path) : path_(std::move(path)) {
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0) return;
  mode_ = st.st_mode & 07777;
  changed_ = ::chmod(path_.c_str(), 0) == 0;
  if (::geteuid() == 0) capabilities_dropped_ = SetFileAccessOverride(false);
  // The real open attempt decides, so a system that still lets the thread open the path leaves
  // active_ false.
  active_ = !CanOpen(path_);
}

ScopedUnreadable::~ScopedUnreadable() {
  if (capabilities_dropped_) SetFileAccessOverride(true);
  if (changed_) ::chmod(path_.c_str(), mode_);
}

}  // namespace mk::testing
