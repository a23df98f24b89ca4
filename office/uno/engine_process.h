// The process side of an engine, without UNO: starting the office program
// safely (a process group of its own, no descriptor of ours, an environment
// that names its private profile and gives it UTF-8 characters where ours
// are the C locale's), telling whether it has ended, stopping it, and who
// owns the sockets that it makes in /tmp. Private to the bridge's files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mk::automation::uno {

/// One start of the office program: its launcher, which leads a process
/// group of its own, and the processes it starts in that group.
/// Whether entry ("NAME=value") sets a variable that changes what the
/// office makes of a document: the locale (LANG, LANGUAGE, LC_*) or the
/// time zone (TZ).
bool IsPdfVariable(std::string_view entry);

class EngineProcess {
 public:
  using Clock = std::chrono::steady_clock;

  /// Starts program with the engine's arguments and extra_args, on the
  /// private profile in profile_dir, with no descriptor of ours and its
  /// output on /dev/null, and, with an overlay, its entries ("NAME=value")
  /// in place of our locale and time-zone variables (IsPdfVariable). False,
  /// with *error saying why in English, when it cannot be started.
  bool Start(const std::string& program, const std::vector<std::string>& extra_args,
             const std::string& profile_dir,
             const std::optional<std::vector<std::string>>& overlay, std::string* error);

  /// The process group, which the launcher leads; 0 before the start and
  /// once the group is forgotten.
  pid_t Group() const { return group_; }
  /// True once the launcher has ended. A query: it reaps nothing, so that
  /// any thread may ask.
  bool LauncherEnded() const;
  /// How the launcher ended, once LauncherEnded: "with exit code N" or
  /// "killed by signal N".
  std::string LauncherEnd() const;
  /// True when the launcher has ended by SIGKILL, or passing on its engine's
  /// end by SIGKILL; its end is waited for until end.
  bool LauncherKilled(Clock::time_point end) const;

  /// Reaps what of the group has ended; true once nothing of it is left.
  bool ReapGroup();
  /// Reaps the group until nothing of it is left or end comes; true when
  /// nothing is left.
  bool AwaitGroupGone(Clock::time_point end);
  /// Kills the whole group and reaps it for a few seconds at most; true when
  /// nothing of it is left.
  bool Kill();
  /// Forgets the group: the next Start begins anew.
  void Forget();

 private:
  /// Notes the launcher's end once it is reaped, also by a wait for the
  /// whole group.
  void NoteReaped(pid_t pid, int status);
  /// How the launcher ended: by a signal, and the signal or exit code; false
  /// while it has not.
  bool LauncherEndOf(bool* signaled, int* number) const;

  pid_t group_ = 0;
  bool launcher_reaped_ = false;
  int launcher_status_ = 0;
};

/// What stands at a name of an engine's socket in /tmp.
enum class SocketState {
  kNone,     // nothing yet
  kOurs,     // a socket of this user
  kForeign,  // anything else: another user's socket, a file, a link...
};

/// Looks at socket; for kForeign, *refusal says in English what stands
/// there and whose it is.
SocketState CheckSocket(const std::string& socket, std::string* refusal);

}  // namespace mk::automation::uno
