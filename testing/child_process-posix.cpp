/*
 * Starts a program as a child process with a filtered environment, its standard output and error
 * going to pipes or to a pseudo-terminal, and collects what it writes on a reader thread. Start
 * forks and execs, then hands the read ends to ReadStreams, which appends to the buffers in the
 * shared State under its mutex and signals changed. WaitForOutput and OutputSoFar read those
 * buffers while the child runs. Wait reaps the child, killing it once the deadline passes, then
 * joins the reader and copies the buffers into the result, which it keeps for later calls. The
 * destructor moves the deadline to now so that an unfinished child and reader stop at once.
 */
#include "testing/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

// The test process's own environment, which the child's environment is built from.
extern char** environ;

namespace mk::testing {

struct Child::State {
  pid_t pid = -1;
  // Read by the reader thread, moved to now by the destructor.
  std::atomic<std::chrono::steady_clock::time_point> deadline;
  // Runs ReadStreams; Wait joins it before reading the buffers for the result.
  std::thread reader;
  // Guards the three buffers and streams_closed; it is mutable so that the const OutputSoFar can
  // lock it.
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::string out, err, terminal;
  // Set once the reader has stopped, whether at end of file or at the deadline; WaitForOutput
  // stops waiting when it is set.
  bool streams_closed = false;
  // Read and written only by the thread that owns the Child, without the mutex; once it is set,
  // Wait returns result and Signal sends nothing.
  bool reaped = false;
  // Kept so that a second Wait gives the same outcome as the first.
  ChildResult result;
};

namespace {

// Copies the test's environment, leaving out each name listed in unset_env or set in env, then
// appends the env pairs in order. For PATH=/bin and HOME=/h with env {HOME, /t}, the result is
// PATH=/bin, HOME=/t.
std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    // An entry without "=" is taken whole as its name.
    std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& u : options.unset_env) drop |= (u == name);
    for (const auto& kv : options.env) drop |= (kv.first == name);
    if (!drop) env.push_back(entry);
  }
  for (const auto& kv : options.env) env.push_back(kv.first + "=" + kv.second);
  return env;
}

// Declared ahead because Start, which comes before its definition, runs it on the reader thread.
void ReadStreams(int out_fd, int err_fd, int terminal_fd, Child::State* state);

/// A pseudo-terminal in raw mode, 80 columns wide: its controlling side
/// (kept by the test) and the side the child writes to.
void OpenTerminal(int* controller, int* device) {
  *controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // grantpt and unlockpt must succeed before the device side named by ptsname can be opened.
  if (*controller < 0 || grantpt(*controller) != 0 || unlockpt(*controller) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  *device = open(ptsname(*controller), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode{};
  if (*device < 0 || tcgetattr(*device, &mode) != 0) throw std::runtime_error("no pseudo-terminal");
  // Raw mode on the device side passes the child's bytes to the controller unchanged, with no
  // newline translation.
  cfmakeraw(&mode);
  tcsetattr(*device, TCSANOW, &mode);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  // The size is set through the controller and holds for the device the child writes to.
  ioctl(*controller, TIOCSWINSZ, &size);
}

}  // namespace

std::unique_ptr<Child> Child::Start(const std::string& program, const ChildOptions& options) {
  int out_pipe[2], err_pipe[2];
  // Every end is close-on-exec, so the child keeps only the descriptors that dup2 installs on its
  // standard streams.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // argv and envp are built before fork, so the child does no allocation between fork and execve.
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = ChildEnvironment(options);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  using Terminal = ChildOptions::Terminal;
  int controller = -1, device = -1;
  // A pseudo-terminal that cannot be opened throws here, before any fork.
  if (options.terminal != Terminal::kNone) OpenTerminal(&controller, &device);
  const bool out_on_terminal =
      options.terminal == Terminal::kStdout || options.terminal == Terminal::kBoth;
  const bool err_on_terminal =
      options.terminal == Terminal::kStderr || options.terminal == Terminal::kBoth;

  // Both pipes exist even when the terminal takes a stream; the child's copy of an unused write
  // end closes at execve, so the matching read end reaches end of file.
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out_on_terminal ? device : out_pipe[1], STDOUT_FILENO);
    dup2(err_on_terminal ? device : err_pipe[1], STDERR_FILENO);
    // Standard input reads as empty from /dev/null; if /dev/null cannot be opened, the child keeps
    // the test's own input.
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    // The test runner may block signals in its threads; the child starts clean.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Exit code 126 means the working folder could not be entered and 127 means the program could
    // not be executed; Wait reads both back as exit_code.
    if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent drops its write ends and the device, so end of file, or EIO on the terminal, comes
  // once the child and anything it started have closed theirs.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (device >= 0) close(device);
  std::unique_ptr<Child> child(new Child());
  child->state_ = std::make_unique<State>();
  State* state = child->state_.get();
  state->pid = pid;
  // The deadline counts from the start, both for the reader and for Wait.
  state->deadline.store(std::chrono::steady_clock::now() + options.timeout);
  // The reader owns the three read descriptors and closes them.
  state->reader = std::thread(ReadStreams, out_pipe[0], err_pipe[0], controller, state);
  return child;
}

namespace {

// Polls the pipes and the terminal and appends each read to its buffer, until all have closed or
// the deadline has passed. poll ignores a descriptor of -1, so without a terminal only two count
// as open, and a stream that closes is set to -1 to drop out.
void ReadStreams(int out_fd, int err_fd, int terminal_fd, Child::State* state) {
  pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {terminal_fd, POLLIN, 0}};
  std::string* const texts[3] = {&state->out, &state->err, &state->terminal};
  int open_count = terminal_fd >= 0 ? 3 : 2;
  char buffer[4096];
  while (open_count > 0) {
    // The 100 ms timeout lets the deadline be checked even when nothing arrives; an interrupted
    // poll simply goes round again.
    if (poll(fds, 3, 100) < 0 && errno != EINTR) break;
    for (int i = 0; i < 3; ++i) {
      pollfd& fd = fds[i];
      if (fd.fd < 0 || fd.revents == 0) continue;
      // One read of at most 4096 bytes per ready stream per round, and the rest is read in later
      // rounds; a read interrupted with EINTR leaves the stream open.
      ssize_t n = read(fd.fd, buffer, sizeof buffer);
      if (n > 0) {
        std::lock_guard<std::mutex> lock(state->mutex);
        texts[i]->append(buffer, static_cast<size_t>(n));
        // Each append wakes WaitForOutput to look for its text again.
        state->changed.notify_all();
      } else if (n == 0 || errno != EINTR) {
        // A pseudo-terminal that no process holds any more reads as EIO.
        close(fd.fd);
        fd.fd = -1;
        --open_count;
      }
    }
    if (std::chrono::steady_clock::now() > state->deadline.load()) {
      // Children of the child may hold the pipes open; give up on them.
      break;
    }
  }
  // Closes whatever the deadline left open, unread.
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  std::lock_guard<std::mutex> lock(state->mutex);
  state->streams_closed = true;
  state->changed.notify_all();
}

}  // namespace

int Child::pid() const { return state_->pid; }

// The predicate also ends the wait when the streams close, so the last check tells a found text
// apart from a child that ended without writing it, or from a timeout.
bool Child::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] {
    return state_->out.find(text) != std::string::npos || state_->streams_closed;
  }) && state_->out.find(text) != std::string::npos;
}

std::string Child::OutputSoFar() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->out;
}

// After reaping, the pid may belong to another process, so no signal is sent.
void Child::Signal(int signal_number) {
  if (!state_->reaped) kill(state_->pid, signal_number);
}

// Polls waitpid every 10 ms instead of blocking, so the deadline can be checked; past the deadline
// the child gets SIGKILL and a blocking waitpid. A child ended by a signal gives exit_code -1 and
// that signal in term_signal; after a kill, for example, term_signal is 9.
ChildResult Child::Wait() {
  if (state_->reaped) return state_->result;
  ChildResult& result = state_->result;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(state_->pid, &status, WNOHANG);
    if (done == state_->pid) break;
    if (std::chrono::steady_clock::now() > state_->deadline.load()) {
      result.timed_out = true;
      kill(state_->pid, SIGKILL);
      waitpid(state_->pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  state_->reaped = true;
  // The reader is joined before the buffers are copied, so the result holds all output read up to
  // the end or the deadline.
  if (state_->reader.joinable()) state_->reader.join();
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  std::lock_guard<std::mutex> lock(state_->mutex);
  result.out = state_->out;
  result.err = state_->err;
  result.terminal = state_->terminal;
  return result;
}

// Moving the deadline to now makes Wait and the reader give up at once instead of running to the
// options' timeout.
Child::~Child() {
  if (state_ && !state_->reaped) {
    kill(state_->pid, SIGKILL);
    state_->deadline.store(std::chrono::steady_clock::now());
    Wait();
  }
}

// The Child is destroyed after Wait, when the child has already been reaped.
ChildResult RunChild(const std::string& program, const ChildOptions& options) {
  return Child::Start(program, options)->Wait();
}

}  // namespace mk::testing
