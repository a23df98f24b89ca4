// The fixtures of the tests of many engines in one batch and of the engine
// service: a batch of text documents, the engines that mk runs, and a
// service in a runtime folder of the test's own with the calls that find it.
#pragma once

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "platform/machine.h"
#include "testing/memory_group-posix.h"
#include "tests/office_test.h"

namespace mk::testing {

using Clock = std::chrono::steady_clock;

inline void WriteEmpty(const std::string& path) { std::ofstream file(path); }

/// The office's engine processes (not their launchers) among processes.
inline int CountEngines(const std::vector<pid_t>& processes) {
  int engines = 0;
  for (pid_t process : processes) {
    if (ReadFileBytes("/proc/" + std::to_string(process) + "/comm") == "soffice.bin\n") ++engines;
  }
  return engines;
}

/// Waits, ten seconds at most, until folder is empty (a guard clears what
/// a process left a moment after it ends); whether it is.
inline bool AwaitEmptyFolder(const std::string& folder) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!FolderEntries(folder).empty() && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return FolderEntries(folder).empty();
}

/// Counts, while it lives, the most engines that mk runs at one moment.
class EngineCounter {
 public:
  explicit EngineCounter(pid_t mk)
      : thread_([this, mk] {
          while (!stop_) {
            peak_ = std::max(peak_.load(), CountEngines(EngineProcesses(mk)));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~EngineCounter() { Stop(); }
  int Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> peak_{0};
  std::thread thread_;
};

/// The PDFs of a folder, by name, with their pages; and whatever else is
/// there that is no source.
inline std::map<std::string, int> Pdfs(const std::string& folder) {
  std::map<std::string, int> pdfs;
  for (const std::string& name : FolderEntries(folder)) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) {
      pdfs[name] = PdfPages(folder + "/" + name);
    }
  }
  return pdfs;
}

class EnginesOfficeTest : public OfficeTest {
 protected:
  /// A text document of numbered lines: a thousand make some 30 pages.
  std::string WriteText(const std::string& folder, const std::string& name, int lines) {
    std::ofstream file(folder + "/" + name);
    for (int i = 0; i < lines; ++i) {
      file << name << " line " << i << ": the quick brown fox jumps over the lazy dog.\n";
    }
    return folder + "/" + name;
  }

  void ExpectNoEngineLeft() {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!EngineProcesses(pid_).empty() && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(EngineProcesses(pid_).empty()) << "engines of mk outlived it";
    for (pid_t engine : EngineProcesses(pid_)) kill(engine, SIGKILL);
  }

  /// The destination holds exactly the PDFs whose "...done." was printed,
  /// and nothing of mk's own: no claim, no temporary file.
  void ExpectPrintedPdfsOnly(const std::string& out, const std::string& in,
                             const std::string& destination) {
    std::set<std::string> printed;
    for (const std::string& name : FolderEntries(in)) {
      if (out.find(Done(in + "/" + name)) != std::string::npos) {
        printed.insert(name.substr(0, name.rfind('.')) + ".pdf");
      }
    }
    std::set<std::string> there;
    for (const std::string& name : FolderEntries(destination)) there.insert(name);
    EXPECT_EQ(there, printed) << out;
  }

  std::string in_ = dir_.MakeFolder("in");
};

/// The record of a run, line by line, without what differs between two runs
/// of the same documents (the seconds) and with folder named "OUT".
inline std::vector<nlohmann::json> RecordLines(const std::string& path, const std::string& folder) {
  std::vector<nlohmann::json> lines;
  std::string text = ReadFileBytes(path);
  for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
    text.replace(at, folder.size(), "OUT");
  }
  for (const std::string& line : LinesStartingWith(text, "{")) {
    nlohmann::json object = nlohmann::json::parse("{" + line);
    object.erase("seconds");
    if (object.contains("run")) object["run"].erase("seconds");
    lines.push_back(object);
  }
  return lines;
}

/// The user's engine service (mk --serve) in a runtime folder of the test's
/// own, with a settings file of its own; and calls that find it there.
class ServiceOfficeTest : public EnginesOfficeTest {
 protected:
  ServiceOfficeTest() { chmod(runtime_.path().c_str(), 0700); }

  std::unique_ptr<Child> StartService(
      const std::string& morvik_settings,
      std::vector<std::pair<std::string, std::string>> env = {}) {
    service_settings_.WriteFile("MorvikMaker/mk.ini", Settings(morvik_settings));
    ChildOptions options;
    options.args = {"--serve"};
    options.env = std::move(env);
    options.env.insert(options.env.end(), {{"XDG_CONFIG_HOME", service_settings_.path()},
                                           {"XDG_RUNTIME_DIR", runtime_.path()},
                                           {"TMPDIR", service_temp_}});
    options.timeout = std::chrono::seconds(600);
    auto service = Child::Start(BuiltMkPath(), options);
    EXPECT_TRUE(service->WaitForOutput("Listening at " + runtime_.path() + "/mk/service\n",
                                       std::chrono::seconds(60)));
    return service;
  }

  /// Starts a call that finds the service (unless own says otherwise).
  std::unique_ptr<Child> StartCall(std::vector<std::string> args, bool own = false,
                                   std::vector<std::pair<std::string, std::string>> env = {}) {
    env.emplace_back("XDG_RUNTIME_DIR", runtime_.path());
    if (own) env.emplace_back("MK_OWN_ENGINES", "1");
    return StartMk(std::move(args), BuiltMkPath(), std::move(env));
  }

  /// Ends the service as an operator does; none of its engines is left,
  /// nor anything of theirs in its temporary folder (or the sockets listed
  /// there) once its guard is done.
  ChildResult EndService(std::unique_ptr<Child> service) {
    const pid_t pid = service->pid();
    service->Signal(SIGTERM);
    ChildResult result = service->Wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("mk: the service ends\n"), std::string::npos) << result.err;
    ExpectNoEngineOf(pid);
    EXPECT_TRUE(AwaitEmptyFolder(service_temp_)) << "the service used its starter's folder";
    const std::string own_temp = runtime_.path() + "/mk/temp";
    if (PathExists(own_temp)) {
      EXPECT_TRUE(AwaitEmptyFolder(own_temp))
          << "the service left temporary files: "
          << ::testing::PrintToString(FolderEntries(own_temp));
    }
    return result;
  }

  void ExpectNoEngineOf(pid_t pid) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!EngineProcesses(pid).empty() && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(EngineProcesses(pid).empty()) << "engines of the service outlived it";
    for (pid_t engine : EngineProcesses(pid)) kill(engine, SIGKILL);
  }

  /// What a call prints for the documents of folder, all done.
  std::string AllDone(const std::string& folder, const std::string& destination) {
    std::string expected = Header({"Destination for PDFs: " + destination + "/"});
    for (const std::string& name : FolderEntries(folder)) expected += Done(folder + "/" + name);
    return expected;
  }

  /// The process of the service that answers at the user's socket, once
  /// one does within patience; -1 when none does.
  pid_t ServicePid(std::chrono::seconds patience) {
    const std::string socket_path = runtime_.path() + "/mk/service";
    const auto end = Clock::now() + patience;
    do {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
      ucred peer = {};
      socklen_t size = sizeof peer;
      const bool answered =
          connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
      close(fd);
      if (answered) return peer.pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return -1;
  }

  /// The services that calls started for the test's user: processes with
  /// an idle time and the test's runtime folder, neither an engine nor the
  /// guard of another.
  std::vector<pid_t> Services() {
    auto is_service = [this](pid_t process) {
      return !EnvironmentOf(process, "MK_SERVICE_IDLE_SECONDS").empty() &&
             EnvironmentOf(process, "XDG_RUNTIME_DIR") == runtime_.path() &&
             EnvironmentOf(process, "MK_ENGINE").empty() &&
             ReadFileBytes("/proc/" + std::to_string(process) + "/stat").find(" Z ") ==
                 std::string::npos;
    };
    std::vector<pid_t> found;
    for (const std::string& name : FolderEntries("/proc")) {
      const pid_t process = atoi(name.c_str());
      if (process <= 0 || !is_service(process)) continue;
      const std::string stat = ReadFileBytes("/proc/" + name + "/stat");
      const size_t after_name = stat.rfind(')');
      pid_t parent = 0;
      if (after_name != std::string::npos) sscanf(stat.c_str() + after_name + 2, "%*c %d", &parent);
      if (!is_service(parent)) found.push_back(process);
    }
    return found;
  }

  TempDir runtime_;
  TempDir service_settings_;
  std::string service_temp_ = service_settings_.MakeFolder("temp");
};

}  // namespace mk::testing
