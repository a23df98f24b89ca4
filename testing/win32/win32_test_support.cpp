/*
 * Starts Windows child processes for tests and switches the fake automation server's registration
 * on and off. RunProcess builds a quoted command line and sets the requested variables only while
 * CreateProcessA runs, so the child inherits them. It collects the child's standard output through
 * a pipe on a reader thread and terminates the child on timeout. IdleProcess copies the idle
 * program under a chosen name and owns the handle of the process started from it.
 * ScopedServerRegistration loads the server DLL to call its register or unregister entry, and
 * unregisters when it is destroyed.
 */
#include "testing/win32/win32_test_support.h"

#include <windows.h>

#include <stdexcept>
#include <thread>

namespace mk::testing::win32 {
namespace {

// The command-line quoting that the C runtime's argument parser undoes.
std::string Quote(const std::string& arg) {
  // An argument with no space, tab or quote passes bare; an empty one is still quoted so that it
  // survives as an argument.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote. For x\"y (one backslash, then a quote), 1*2+1 =
    // 3 backslashes go before the escaped quote; before any other character they are copied
    // unchanged.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = Quote(program);
  for (const auto& arg : args) line += " " + Quote(arg);
  return line;
}

// Sets variables for the children started while the object lives.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& vars) {
    for (const auto& var : vars) {
      char old[32768];
      // A return of 0 marks the variable as unset, which is what had records for the destructor.
      DWORD length = ::GetEnvironmentVariableA(var.first.c_str(), old, sizeof(old));
      saved_.push_back({var.first, length ? std::string(old, length) : std::string(), length != 0});
      ::SetEnvironmentVariableA(var.first.c_str(), var.second.c_str());
    }
  }
  ~ScopedEnvironment() {
    // Passing nullptr for a variable that did not exist before removes it again.
    for (const auto& s : saved_)
      ::SetEnvironmentVariableA(s.name.c_str(), s.had ? s.value.c_str() : nullptr);
  }

 private:
  struct Saved {
    std::string name;
    std::string value;
    bool had;
  };
  std::vector<Saved> saved_;
};

using ServerEntry = HRESULT(STDAPICALLTYPE*)();

HRESULT CallServerEntry(const char* name) {
  // The DLL is loaded and freed around each call, so the server's own registration code runs
  // inside this process.
  HMODULE module = ::LoadLibraryA(FakeServerDllPath().c_str());
  if (!module) throw std::runtime_error("cannot load " + FakeServerDllPath());
  auto entry =
      reinterpret_cast<ServerEntry>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
  HRESULT status = entry ? entry() : E_FAIL;
  ::FreeLibrary(module);
  return status;
}

}  // namespace

std::string NativePath(const std::string& build_path) {
  std::string path = build_path;
  // /src/x becomes Z:\src\x; C:/x only has its slashes turned into backslashes.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string MkExePath() { return NativePath(MK_EXE_PATH); }
std::string MkFakeExePath() { return NativePath(MK_FAKE_EXE_PATH); }
std::string FakeServerDllPath() { return NativePath(MK_FAKE_SERVER_DLL_PATH); }
std::string IdleExePath() { return NativePath(MK_IDLE_EXE_PATH); }
std::string RolesExePath() { return NativePath(MK_ROLES_EXE_PATH); }

ProcessResult RunProcess(const std::string& program, const ProcessOptions& options) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  // Only the write end is inherited (the read end's inherit flag is cleared next), so the pipe
  // reaches end of file once the child's copy of the write end is gone.
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) throw std::runtime_error("CreatePipe");
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info = {};
  std::string line = CommandLine(program, options.args);
  BOOL started;
  {
    // CreateProcessA gets no environment block, so the child copies ours; the change is undone
    // when this block ends.
    ScopedEnvironment env(options.env);
    started = ::CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                               options.working_dir.empty() ? nullptr : options.working_dir.c_str(),
                               &startup, &info);
  }
  ::CloseHandle(write_end);
  // The parent's write end is closed first, so the reader thread sees end of file when the child
  // ends.
  if (!started) {
    ::CloseHandle(read_end);
    throw std::runtime_error("cannot start " + program);
  }

  ProcessResult result;
  // Reading on its own thread keeps a child that fills the pipe from blocking while this thread
  // waits for it to end.
  std::thread reader([&] {
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr) && got > 0)
      result.out.append(buffer, got);
  });
  // After TerminateProcess, the wait lets the child end fully, so its handle to the pipe closes
  // and the reader can finish.
  if (::WaitForSingleObject(info.hProcess, options.timeout_ms) == WAIT_TIMEOUT) {
    result.timed_out = true;
    ::TerminateProcess(info.hProcess, 1);
    ::WaitForSingleObject(info.hProcess, INFINITE);
  }
  // The reader is joined before the exit code is read, so result.out is complete when it is
  // returned.
  reader.join();
  DWORD code = 0;
  ::GetExitCodeProcess(info.hProcess, &code);
  result.exit_code = code;
  ::CloseHandle(read_end);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return result;
}

IdleProcess::IdleProcess(const std::string& folder, const std::string& exe_name) {
  std::string path = folder + "\\" + exe_name;
  if (!::CopyFileA(IdleExePath().c_str(), path.c_str(), FALSE))
    throw std::runtime_error("cannot copy to " + path);
  // The argument 300 makes the idle program end by itself after 300 seconds if the destructor
  // never runs.
  std::string line = Quote(path) + " 300";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessA(path.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    throw std::runtime_error("cannot start " + path);
  }
  ::CloseHandle(info.hThread);
  process_ = info.hProcess;
  id_ = info.dwProcessId;
}

IdleProcess::~IdleProcess() {
  // The wait of up to ten seconds lets the termination take effect before the handle is closed.
  if (Running()) ::TerminateProcess(process_, 1);
  ::WaitForSingleObject(process_, 10000);
  ::CloseHandle(process_);
}

bool IdleProcess::Running() const { return ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

int64_t IdleProcess::WaitForExit(uint32_t timeout_ms) const {
  // Both a timeout and a failed wait give -1.
  if (::WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  ::GetExitCodeProcess(process_, &code);
  return code;
}

ScopedServerRegistration::ScopedServerRegistration(bool registered) {
  HRESULT status = CallServerEntry(registered ? "DllRegisterServer" : "DllUnregisterServer");
  if (FAILED(status)) throw std::runtime_error("cannot change the registration of the fake server");
}

// This unregisters even when the object was built with registered = true, so the class is left
// unregistered either way.
ScopedServerRegistration::~ScopedServerRegistration() { CallServerEntry("DllUnregisterServer"); }

}  // namespace mk::testing::win32
