#include "office/uno/engine_guard.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "office/uno/run_folder.h"

namespace mk::automation::uno {

namespace {

// The guard is made by _Fork, without exec, while other threads may hold any
// lock: from there on only system calls, the stack and static storage.

/// One order to the guard, written whole: a pipe never splits a write of at
/// most PIPE_BUF bytes, so writers need no lock and the guard reads orders
/// as they were written.
enum class OrderKind : int32_t { kGroupCame = 1, kGroupWent = 2, kRunFolder = 3 };
struct OrderHead {
  OrderKind kind;
  int32_t value;  // the group, or the length of the folder's path that follows
};
constexpr size_t kMaxFolderPath = PIPE_BUF - sizeof(OrderHead);

constexpr int kOrdersFd = 3;
constexpr size_t kMaxGuarded = 4096;
pid_t g_guarded[kMaxGuarded];  // the guard's own copy only
size_t g_guarded_count = 0;
char g_run_folder[kMaxFolderPath + 1];

bool ReadWhole(int fd, void* data, size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void TakeOrder(const OrderHead& head, int orders) {
  switch (head.kind) {
    case OrderKind::kGroupCame:
      if (head.value > 0 && g_guarded_count < kMaxGuarded) g_guarded[g_guarded_count++] = head.value;
      break;
    case OrderKind::kGroupWent:
      for (size_t i = 0; i < g_guarded_count; ++i) {
        if (g_guarded[i] == head.value) g_guarded[i] = g_guarded[--g_guarded_count];
      }
      break;
    case OrderKind::kRunFolder: {
      const size_t length = static_cast<size_t>(head.value);
      if (length <= kMaxFolderPath && ReadWhole(orders, g_run_folder, length)) {
        g_run_folder[length] = '\0';
      }
      break;
    }
  }
}

/// Waits, a few seconds at most, until the killed groups are gone, so that
/// none of their processes still makes a file when the folders go.
void AwaitGroupsGone() {
  const timespec pause = {0, 20 * 1000 * 1000};
  for (int round = 0; round < 100; ++round) {
    bool left = false;
    for (size_t i = 0; i < g_guarded_count; ++i) {
      if (kill(-g_guarded[i], 0) == 0) left = true;
    }
    if (!left) return;
    nanosleep(&pause, nullptr);
  }
}

/// A descriptor that polls readable once the process parent has ended,
/// all its threads included; -1 where the system offers none.
int WatchParent(pid_t parent) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, parent, 0));
  if (fd < 0) return -1;
  // The number is the parent's as long as the parent is ours.
  if (getppid() != parent) {
    close(fd);
    return -1;
  }
  return fd;
}

/// The orders end as the process ends, but its other descriptors may close
/// a moment later: the run folder's lock among them, which would make the
/// folder look like a live run's. Waits, a few seconds at most, until the
/// process is gone.
void AwaitParentGone(int parent) {
  if (parent < 0) return;
  pollfd gone = {parent, POLLIN, 0};
  while (poll(&gone, 1, 5000) < 0 && errno == EINTR) {
  }
}

/// Reads the orders until the last write end closes: this process has
/// ended, whatever ended it (SIGKILL included). Then kills what is left of
/// the engines and removes what they leave behind.
[[noreturn]] void RunGuard(int orders, pid_t parent) {
  setpgid(0, 0);  // out of the console's reach
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  int null_device = open("/dev/null", O_RDWR);
  for (int fd : {0, 1, 2}) dup2(null_device, fd);
  dup2(orders, kOrdersFd);
  // Also the run folder's lock goes: a copy of it here would keep the run
  // alive for the sweep of other runs.
  close_range(kOrdersFd + 1, ~0U, 0);
  const int parent_gone = WatchParent(parent);
  OrderHead head;
  while (ReadWhole(kOrdersFd, &head, sizeof head)) TakeOrder(head, kOrdersFd);
  for (size_t i = 0; i < g_guarded_count; ++i) kill(-g_guarded[i], SIGKILL);
  AwaitGroupsGone();
  AwaitParentGone(parent_gone);
  if (g_run_folder[0] != '\0') RemoveRunIfEnded(g_run_folder);
  _exit(0);
}

/// The write end of the guard's orders; -1 when the guard could not be
/// started.
int GuardOrders() {
  static const int orders = [] {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    const pid_t parent = getpid();
    pid_t guard = _Fork();
    if (guard == 0) RunGuard(ends[0], parent);
    close(ends[0]);
    if (guard < 0) {
      close(ends[1]);
      return -1;
    }
    return ends[1];
  }();
  return orders;
}

void SendOrder(const void* order, size_t size) {
  const int orders = GuardOrders();
  if (orders >= 0) {
    ssize_t written = write(orders, order, size);
    (void)written;  // a guard that is gone guards nothing
  }
}

}  // namespace

bool StartEngineGuard() { return GuardOrders() >= 0; }

void GuardEngineGroup(pid_t group) {
  const OrderHead head{OrderKind::kGroupCame, group};
  SendOrder(&head, sizeof head);
}

void ForgetEngineGroup(pid_t group) {
  const OrderHead head{OrderKind::kGroupWent, group};
  SendOrder(&head, sizeof head);
}

void GuardRunFolder(const std::string& run_folder) {
  if (run_folder.size() > kMaxFolderPath) return;
  char order[PIPE_BUF];
  const OrderHead head{OrderKind::kRunFolder, static_cast<int32_t>(run_folder.size())};
  memcpy(order, &head, sizeof head);
  memcpy(order + sizeof head, run_folder.data(), run_folder.size());
  SendOrder(order, sizeof head + run_folder.size());
}

}  // namespace mk::automation::uno
