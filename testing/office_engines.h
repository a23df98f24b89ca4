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

/// Processes of the engines that process pid started (the pipe names carry
/// its pid), zombies left out.
inline std::vector<pid_t> EngineProcesses(pid_t pid = getpid()) {
  std::vector<pid_t> found;
  const std::string mark = "--accept=pipe,name=mk_" + std::to_string(pid) + "_";
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    if (!isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    std::string cmdline = ReadFileBytes(std::string("/proc/") + entry->d_name + "/cmdline");
    if (cmdline.find(mark) != std::string::npos) found.push_back(atoi(entry->d_name));
  }
  if (proc) closedir(proc);
  return found;
}

/// The serial number in an engine's pipe name (mk_<pid>_<serial>_<random>):
/// the order in which the process started its engines.
inline long EngineSerial(const std::string& pipe) {
  size_t at = pipe.find('_', 3);
  return at == std::string::npos ? -1 : atol(pipe.c_str() + at + 1);
}

/// The pipe names of the engines that process pid started and that still
/// run, oldest first.
inline std::vector<std::string> EnginePipes(pid_t pid = getpid()) {
  const std::string mark = "--accept=pipe,name=";
  std::vector<std::pair<long, std::string>> numbered;
  for (pid_t process : EngineProcesses(pid)) {
    std::string cmdline = ReadFileBytes("/proc/" + std::to_string(process) + "/cmdline");
    size_t at = cmdline.find(mark);
    if (at == std::string::npos) continue;
    std::string name = cmdline.substr(at + mark.size());
    name = name.substr(0, name.find(';'));
    long serial = EngineSerial(name);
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

/// The processes of the engine that listens on pipe.
inline std::vector<pid_t> ProcessesOfEngine(const std::string& pipe) {
  std::vector<pid_t> found;
  for (pid_t process : EngineProcesses()) {
    std::string cmdline = ReadFileBytes("/proc/" + std::to_string(process) + "/cmdline");
    if (cmdline.find("name=" + pipe + ";") != std::string::npos) found.push_back(process);
  }
  return found;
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
