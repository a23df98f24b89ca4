#include "platform/control_group-posix.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <vector>

namespace mk::platform::control_group {

namespace {

/// A limit at or above this is no limit: version 1 writes "none" as the
/// largest page count in bytes.
constexpr int64_t kNoLimit = int64_t{1} << 60;

std::optional<std::string> ReadSmallFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "re");
  if (!file) return std::nullopt;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < (1 << 20)) {
    text.append(buffer, n);
  }
  std::fclose(file);
  return text;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// The whole number that text holds, blanks around it allowed.
std::optional<int64_t> ParseNumber(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  if (end == begin || errno != 0) return std::nullopt;
  while (*end == ' ' || *end == '\n' || *end == '\t') ++end;
  if (*end != '\0') return std::nullopt;
  return value;
}

std::optional<int64_t> ReadNumber(const std::string& path) {
  const std::optional<std::string> text = ReadSmallFile(path);
  return text ? ParseNumber(*text) : std::nullopt;
}

/// The value of key in a file of "key value" lines (memory.stat,
/// memory.events, memory.oom_control).
std::optional<int64_t> ReadKeyedNumber(const std::string& path, const std::string& key) {
  const std::optional<std::string> text = ReadSmallFile(path);
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string name;
  long long value;
  while (lines >> name >> value) {
    if (name == key) return value;
  }
  return std::nullopt;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

bool Lists(const std::string& comma_list, const std::string& name) {
  const std::vector<std::string> names = Split(comma_list, ',');
  return std::find(names.begin(), names.end(), name) != names.end();
}

/// The mount table writes a blank, a tab, a line break and a backslash in a
/// path as three octal digits after a backslash.
std::string Unescape(const std::string& field) {
  std::string path;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        path += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
        i += 3;
        continue;
      }
    }
    path += field[i];
  }
  return path;
}

/// A mounted control-group hierarchy.
struct Mount {
  bool unified = false;  ///< version 2
  std::string root;      ///< the group that the mount shows at its top
  std::string point;     ///< where it is mounted
  std::string options;   ///< version 1: the controllers among its options
};

std::vector<Mount> ReadMounts(const std::string& root) {
  std::vector<Mount> mounts;
  const std::optional<std::string> table = ReadSmallFile(root + "/proc/self/mountinfo");
  if (!table) return mounts;
  for (const std::string& line : Split(*table, '\n')) {
    // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    std::vector<std::string> fields;
    for (const std::string& field : Split(line, ' ')) {
      if (!field.empty()) fields.push_back(field);
    }
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
    const std::string& type = dash[1];
    if (type != "cgroup2" && type != "cgroup") continue;
    mounts.push_back({type == "cgroup2", Unescape(fields[3]), Unescape(fields[4]), dash[3]});
  }
  return mounts;
}

/// A line of /proc/self/cgroup: "ID:CONTROLLERS:PATH"; version 2's has ID 0
/// and no controllers.
struct Membership {
  std::string controllers;
  std::string path;
};

std::vector<Membership> ReadMemberships(const std::string& root) {
  std::vector<Membership> groups;
  const std::optional<std::string> table = ReadSmallFile(root + "/proc/self/cgroup");
  if (!table) return groups;
  for (const std::string& line : Split(*table, '\n')) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    groups.push_back({line.substr(first + 1, second - first - 1), line.substr(second + 1)});
  }
  return groups;
}

/// The folders of this process's group in one hierarchy, its own first,
/// then each group above it up to the top of the mount.
struct Hierarchy {
  bool unified = false;
  std::vector<std::string> folders;
};

Hierarchy Locate(const std::string& root, const Mount& mount, const std::string& path) {
  // Inside a container the mount may show the container's own group at its
  // top, and the process's path starts with that group's.
  std::string relative;
  if (mount.root == "/") {
    relative = path;
  } else if (path.compare(0, mount.root.size(), mount.root) == 0 &&
             (path.size() == mount.root.size() || path[mount.root.size()] == '/')) {
    relative = path.substr(mount.root.size());
  }
  if (relative == "/") relative.clear();
  const std::string top = root + mount.point;
  std::string folder = top + relative;
  // A group that the mount does not show: its top is the best that can be read.
  if (relative.find("/..") != std::string::npos || !IsFolder(folder)) folder = top;
  Hierarchy hierarchy{mount.unified, {}};
  for (;;) {
    hierarchy.folders.push_back(folder);
    if (folder.size() <= top.size()) break;
    folder.resize(folder.rfind('/'));
  }
  return hierarchy;
}

/// The hierarchy that serves controller for this process: version 2 where its
/// mount offers the controller, else the version 1 mount of that controller.
std::optional<Hierarchy> FindHierarchy(const std::string& root, const std::string& controller) {
  const std::vector<Mount> mounts = ReadMounts(root);
  const std::vector<Membership> groups = ReadMemberships(root);
  for (const Membership& group : groups) {
    if (!group.controllers.empty()) continue;
    for (const Mount& mount : mounts) {
      if (!mount.unified) continue;
      const std::optional<std::string> offered =
          ReadSmallFile(root + mount.point + "/cgroup.controllers");
      if (!offered) continue;
      std::istringstream names(*offered);
      for (std::string name; names >> name;) {
        if (name == controller) return Locate(root, mount, group.path);
      }
    }
  }
  for (const Membership& group : groups) {
    if (!Lists(group.controllers, controller)) continue;
    for (const Mount& mount : mounts) {
      if (!mount.unified && Lists(mount.options, controller))
        return Locate(root, mount, group.path);
    }
  }
  return std::nullopt;
}

/// What one group's memory limit leaves free; none when it sets none.
std::optional<int64_t> FreeUnderLimit(const std::string& folder, bool unified) {
  const std::optional<std::string> limit_text =
      ReadSmallFile(folder + (unified ? "/memory.max" : "/memory.limit_in_bytes"));
  if (!limit_text) return std::nullopt;
  const std::optional<int64_t> limit = ParseNumber(*limit_text);  // "max" is none
  if (!limit || *limit >= kNoLimit) return std::nullopt;
  int64_t used =
      ReadNumber(folder + (unified ? "/memory.current" : "/memory.usage_in_bytes")).value_or(0);
  // The file cache that the group has not touched lately is given back when
  // the group needs it, as MemAvailable counts it free on the host.
  const std::string stat = folder + "/memory.stat";
  used -= (unified ? ReadKeyedNumber(stat, "inactive_file")
                   : ReadKeyedNumber(stat, "total_inactive_file"))
              .value_or(0);
  return std::max<int64_t>(0, *limit - std::max<int64_t>(0, used));
}

/// One group's CPU quota in cores; none when it sets none.
std::optional<double> QuotaCores(const std::string& folder, bool unified) {
  int64_t quota = 0;
  int64_t period = 0;
  if (unified) {
    const std::optional<std::string> text = ReadSmallFile(folder + "/cpu.max");
    if (!text) return std::nullopt;
    std::istringstream fields(*text);
    std::string quota_text;
    if (!(fields >> quota_text >> period)) return std::nullopt;
    quota = ParseNumber(quota_text).value_or(0);  // "max" is none
  } else {
    quota = ReadNumber(folder + "/cpu.cfs_quota_us").value_or(0);
    period = ReadNumber(folder + "/cpu.cfs_period_us").value_or(0);
  }
  if (quota <= 0 || period <= 0) return std::nullopt;
  return static_cast<double>(quota) / static_cast<double>(period);
}

}  // namespace

int CountCpuList(const std::string& list) {
  int count = 0;
  std::string trimmed = list;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' ')) trimmed.pop_back();
  if (trimmed.empty()) return 0;
  for (const std::string& range : Split(trimmed, ',')) {
    const size_t dash = range.find('-');
    const std::optional<int64_t> first = ParseNumber(range.substr(0, dash));
    const std::optional<int64_t> last =
        dash == std::string::npos ? first : ParseNumber(range.substr(dash + 1));
    if (!first || !last || *first < 0 || *last < *first) return 0;
    count += static_cast<int>(*last - *first + 1);
  }
  return count;
}

Limits ReadLimits(const std::string& root_path) {
  const std::string root = root_path == "/" ? "" : root_path;
  Limits limits;
  if (const std::optional<Hierarchy> memory = FindHierarchy(root, "memory")) {
    for (const std::string& folder : memory->folders) {
      const std::optional<int64_t> free = FreeUnderLimit(folder, memory->unified);
      if (free && (limits.free_memory_bytes < 0 || *free < limits.free_memory_bytes)) {
        limits.free_memory_bytes = *free;
      }
    }
  }
  if (const std::optional<Hierarchy> cpu = FindHierarchy(root, "cpu")) {
    for (const std::string& folder : cpu->folders) {
      const std::optional<double> cores = QuotaCores(folder, cpu->unified);
      if (cores && (limits.cpu_quota_cores == 0 || *cores < limits.cpu_quota_cores)) {
        limits.cpu_quota_cores = *cores;
      }
    }
  }
  if (const std::optional<Hierarchy> cpuset = FindHierarchy(root, "cpuset")) {
    const std::string& own = cpuset->folders.front();
    std::optional<std::string> list = ReadSmallFile(
        own + (cpuset->unified ? "/cpuset.cpus.effective" : "/cpuset.effective_cpus"));
    if (!list && !cpuset->unified) list = ReadSmallFile(own + "/cpuset.cpus");
    if (list) limits.cpuset_cpus = CountCpuList(*list);
  }
  return limits;
}

MemoryGroupPlace LocateMemoryGroup(const std::string& root_path) {
  const std::optional<Hierarchy> memory =
      FindHierarchy(root_path == "/" ? "" : root_path, "memory");
  if (!memory) return {};
  return {memory->folders.front(), memory->folders.back(), memory->unified};
}

int64_t ReadMemoryKills(const std::string& root_path) {
  const std::string root = root_path == "/" ? "" : root_path;
  const std::optional<Hierarchy> memory = FindHierarchy(root, "memory");
  if (!memory) return -1;
  // Version 2 counts the kills of a group's whole subtree, so the first group
  // up the tree that has the memory controller counts the engines' too.
  for (const std::string& folder : memory->folders) {
    const std::optional<int64_t> kills = ReadKeyedNumber(
        folder + (memory->unified ? "/memory.events" : "/memory.oom_control"), "oom_kill");
    if (kills) return *kills;
  }
  return -1;
}

}  // namespace mk::platform::control_group
