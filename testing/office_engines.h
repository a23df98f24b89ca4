// Helpers of the tests that run the real office suite: the engine processes
// a process started, and the PDF tools.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "testing/file_bytes.h"

namespace mk::testing {

/// The value of variable in the environment of process (which only its
/// user and root may read); empty when it has none.
inline std::string EnvironmentOf(pid_t process, const std::string& variable) {
  const std::string environ = ReadFileBytes("/proc/" + std::to_string(process) + "/environ");
  const std::string mark = variable + "=";
  for (size_t at = 0; at < environ.size();) {
    size_t end = environ.find('\0', at);
    if (end == std::string::npos) end = environ.size();
    if (environ.compare(at, mark.size(), mark) == 0) {
      return environ.substr(at + mark.size(), end - at - mark.size());
    }
    at = end + 1;
  }
  return "";
}

/// Processes of the engines that process pid started (each engine's
/// environment names its process and its serial number,
/// MK_ENGINE=<pid>_<serial>), zombies left out.
inline std::vector<pid_t> EngineProcesses(pid_t pid = getpid()) {
  std::vector<pid_t> found;
  const std::string mark = std::to_string(pid) + "_";
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    if (!isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    if (EnvironmentOf(atoi(entry->d_name), "MK_ENGINE").rfind(mark, 0) == 0) {
      found.push_back(atoi(entry->d_name));
    }
  }
  if (proc) closedir(proc);
  return found;
}

/// The folder of an engine's profile, from its environment; empty when it
/// cannot be read.
inline std::string ProfileOfEngine(pid_t process) {
  const std::string url = EnvironmentOf(process, "UserInstallation");
  if (url.rfind("file://", 0) != 0) return "";
  std::string path;
  for (size_t i = 7; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += url[i];
    }
  }
  return path;
}

/// The name of the pipe an engine process listens on, from the accept
/// string in its profile; empty when it cannot be read.
inline std::string PipeOfEngine(pid_t process) {
  const std::string profile = ProfileOfEngine(process);
  if (profile.empty()) return "";
  const std::string settings = ReadFileBytes(profile + "/user/registrymodifications.xcu");
  const std::string mark = "pipe,name=";
  size_t at = settings.find(mark);
  if (at == std::string::npos) return "";
  at += mark.size();
  return settings.substr(at, settings.find(';', at) - at);
}

/// The serial number of an engine process: the order in which its mk
/// started its engines; -1 when it cannot be read.
inline long SerialOfEngine(pid_t process) {
  const std::string mark = EnvironmentOf(process, "MK_ENGINE");
  size_t at = mark.find('_');
  return at == std::string::npos ? -1 : atol(mark.c_str() + at + 1);
}

/// The pipe names of the engines that process pid started and that still
/// run, oldest first.
inline std::vector<std::string> EnginePipes(pid_t pid = getpid()) {
  std::vector<std::pair<long, std::string>> numbered;
  for (pid_t process : EngineProcesses(pid)) {
    std::string name = PipeOfEngine(process);
    long serial = SerialOfEngine(process);
    if (name.empty()) continue;
    if (std::find(numbered.begin(), numbered.end(), std::make_pair(serial, name)) ==
        numbered.end()) {
      numbered.emplace_back(serial, name);
    }
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> names;
  for (const auto& entry : numbered) names.push_back(entry.second);
  return names;
}

/// The serial number of this process's engine that listens on pipe; -1 when
/// none runs.
inline long EngineSerial(const std::string& pipe) {
  for (pid_t process : EngineProcesses()) {
    if (PipeOfEngine(process) == pipe) return SerialOfEngine(process);
  }
  return -1;
}

/// The processes of this process's engine that listens on pipe.
inline std::vector<pid_t> ProcessesOfEngine(const std::string& pipe) {
  std::vector<pid_t> found;
  for (pid_t process : EngineProcesses()) {
    if (PipeOfEngine(process) == pipe) found.push_back(process);
  }
  return found;
}

/// The engine guards of process mk while it runs: its children that are
/// copies of it (the same command name), not engines.
inline std::vector<pid_t> EngineGuards(pid_t mk) {
  std::vector<pid_t> found;
  const std::string comm = ReadFileBytes("/proc/" + std::to_string(mk) + "/comm");
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    if (!isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    const std::string dir = std::string("/proc/") + entry->d_name;
    const std::string stat = ReadFileBytes(dir + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos || end + 4 >= stat.size()) continue;
    if (atoi(stat.c_str() + end + 4) == mk && ReadFileBytes(dir + "/comm") == comm) {
      found.push_back(atoi(entry->d_name));
    }
  }
  if (proc) closedir(proc);
  return found;
}

/// The sockets that the engines of the runs in temp_folder list (each
/// engine's folder in its run's folder lists them in "sockets").
inline std::vector<std::string> ListedEngineSockets(const std::string& temp_folder) {
  std::vector<std::string> sockets;
  DIR* temp = opendir(temp_folder.c_str());
  while (dirent* run = temp ? readdir(temp) : nullptr) {
    const std::string run_folder = temp_folder + "/" + run->d_name;
    DIR* folders = std::string(run->d_name).rfind("mk-run-", 0) == 0 ? opendir(run_folder.c_str())
                                                                      : nullptr;
    while (dirent* folder = folders ? readdir(folders) : nullptr) {
      const std::string list = ReadFileBytes(run_folder + "/" + folder->d_name + "/sockets");
      for (size_t at = 0; at < list.size();) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        if (end > at) sockets.push_back(list.substr(at, end - at));
        at = end + 1;
      }
    }
    if (folders) closedir(folders);
  }
  if (temp) closedir(temp);
  return sockets;
}

/// The socket in /tmp that the office makes for the pipe pipe.
inline std::string PipeSocketPath(const std::string& pipe) {
  return "/tmp/OSL_PIPE_" + std::to_string(getuid()) + "_" + pipe;
}

/// What a shell command writes to standard output (its standard error is
/// dropped).
inline std::string Shell(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  char buffer[4096];
  while (size_t n = pipe ? fread(buffer, 1, sizeof buffer, pipe) : 0) output.append(buffer, n);
  if (pipe) pclose(pipe);
  return output;
}

/// path in single quotes for the shell.
inline std::string Quoted(const std::string& path) {
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

/// The page count pdfinfo reads, -1 when it reads none.
inline int PdfPages(const std::string& pdf, const std::string& password = "") {
  std::string info =
      Shell("pdfinfo " + (password.empty() ? "" : "-upw " + Quoted(password) + " ") + Quoted(pdf));
  size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : atoi(info.c_str() + at + 6);
}

inline std::string PdfText(const std::string& pdf, const std::string& password = "") {
  return Shell("pdftotext " + (password.empty() ? "" : "-upw " + Quoted(password) + " ") +
               Quoted(pdf) + " -");
}

/// The entries of a folder in the file system's order, "." and ".." left out.
inline std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (dirent* entry = dir ? readdir(dir) : nullptr) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (dir) closedir(dir);
  return names;
}

}  // namespace mk::testing
