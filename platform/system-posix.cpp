#include "platform/system-posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mk::platform {
namespace {

/// The pointers of texts, ending with a null pointer.
std::vector<char*> NullTerminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

/// Standard streams on /dev/null and no descriptor of ours.
bool SetStreams(posix_spawn_file_actions_t* actions) {
  return posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
         posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
         posix_spawn_file_actions_adddup2(actions, 1, 2) == 0 &&
         posix_spawn_file_actions_addclosefrom_np(actions, 3) == 0;
}

/// A process group of its own (the engine must not see the console's Ctrl+C,
/// and it is killed as a whole), or a session of its own, no signal blocked
/// and the signals we handle back at their defaults.
bool SetGroupAndSignals(posix_spawnattr_t* attributes, Detach detach) {
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD}) sigaddset(&defaults, s);
  return posix_spawnattr_setsigmask(attributes, &none) == 0 &&
         posix_spawnattr_setsigdefault(attributes, &defaults) == 0 &&
         posix_spawnattr_setpgroup(attributes, 0) == 0 &&
         posix_spawnattr_setflags(
             attributes, (detach == Detach::kSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP) |
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
}

}  // namespace

std::string ErrorText(int error) {
  const char* text = strerrordesc_np(error);
  return text ? text : "error " + std::to_string(error);
}

std::string TempFolder() {
  const char* tmp = getenv("TMPDIR");
  return tmp && *tmp == '/' ? tmp : "/tmp";
}

pid_t SpawnDetached(std::vector<std::string> args, std::vector<std::string> env, Detach detach,
                    int* error) {
  std::vector<char*> argv = NullTerminated(args), envp = NullTerminated(env);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  *error = posix_spawn_file_actions_init(&actions);
  if (*error != 0) return 0;
  posix_spawnattr_t attributes;
  *error = posix_spawnattr_init(&attributes);
  if (*error == 0) {
    if (!SetStreams(&actions) || !SetGroupAndSignals(&attributes, detach)) {
      *error = errno;
    } else {
      // glibc reports a program that cannot be run here, not by an exit.
      *error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    }
    if (*error != 0) pid = 0;
    posix_spawnattr_destroy(&attributes);
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace mk::platform
