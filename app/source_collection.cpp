#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/zed2eroFuncConsole.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/paths.h"
#include "platform/services.h"

namespace mk {
namespace {

using platform::FolderEntry;

/// What one FindFiles call shares with every level of its walk.
class FolderScan {
 public:
  FolderScan(FileList& list, std::string lower_mask, bool recursive, bool include_folders,
             bool skip_folder_mask)
      : list_(list),
        mask_(std::move(lower_mask)),
        recursive_(recursive),
        include_folders_(include_folders),
        skip_folder_mask_(skip_folder_mask) {}

  /// folder_path ends with the path separator.
  void ScanFolder(const std::string& folder_path) {
    std::vector<FolderEntry> entries;
    if (!platform::files().ListFolder(folder_path, &entries)) return;
    for (const FolderEntry& entry : entries) {
      if (entry.name == "." || entry.name == "..") continue;
      if (entry.kind == FolderEntry::Kind::kFile) {
        AddFileIfWanted(folder_path, entry.name);
        continue;
      }
      if (include_folders_ && FolderIsWanted(entry.name)) {
        list_.push_back({folder_path + entry.name, kFolderTag});
      }
      // A link to a folder carries the folder bit but is never entered, so
      // that a loop of links cannot recurse for ever.
      if (recursive_ && entry.kind == FolderEntry::Kind::kFolder) {
        ScanFolder(folder_path + entry.name + platform::kPathSeparator);
      }
    }
  }

 private:
  bool NameMatches(const std::string& name) const {
    return MatchesMask(platform::locale().ToLower(name), mask_);
  }

  bool FolderIsWanted(const std::string& name) const {
    return (skip_folder_mask_ || NameMatches(name)) && IsSupportedFileType(ExtensionOf(name));
  }

  void AddFileIfWanted(const std::string& folder_path, const std::string& name) {
    if (NameMatches(name) && IsSupportedFileType(ExtensionOf(name))) {
      list_.push_back({folder_path + name, kFileTag});
    }
  }

  FileList& list_;
  const std::string mask_;
  const bool recursive_;
  const bool include_folders_;
  const bool skip_folder_mask_;
};

// Whether run (no "*") matches the name's bytes from position on; the name
// holds that many.
bool RunMatchesAt(std::string_view run, std::string_view name, size_t position, size_t* steps) {
  *steps += run.size();
  for (size_t i = 0; i < run.size(); ++i) {
    if (run[i] != '?' && run[i] != name[position + i]) return false;
  }
  return true;
}

// Finds runs of a mask (bytes between two "*", "?" any byte) in one name by
// shift-and: bit i of the state says that the run's first i + 1 bytes match
// the name's bytes just read, so each name byte costs one step per 64 bytes of
// the run, and a run mismatched far into it is never compared again.
class RunSearch {
 public:
  RunSearch(std::string_view name, size_t end, size_t* steps)
      : name_(name), end_(end), steps_(steps) {}

  /// Where the leftmost place of run at or after from, before end, ends;
  /// npos when there is none.
  size_t FindFrom(size_t from, std::string_view run) {
    const size_t words = (run.size() + kBits - 1) / kBits;
    if (accepted_.size() < kBytes * words) accepted_.assign(kBytes * words, 0);
    any_byte_.assign(words, 0);
    state_.assign(words, 0);
    for (size_t i = 0; i < run.size(); ++i) {
      const uint64_t bit = uint64_t{1} << (i % kBits);
      if (run[i] == '?') {
        any_byte_[i / kBits] |= bit;
      } else {
        accepted_[Byte(run[i]) * words + i / kBits] |= bit;
      }
    }
    const size_t last_word = (run.size() - 1) / kBits;
    const uint64_t last_bit = uint64_t{1} << ((run.size() - 1) % kBits);
    size_t found = std::string::npos;
    for (size_t p = from; p < end_ && found == std::string::npos; ++p) {
      const uint64_t* accepted = &accepted_[Byte(name_[p]) * words];
      uint64_t carry = 1;  // a match may start at every byte
      for (size_t w = 0; w < words; ++w) {
        const uint64_t next_carry = state_[w] >> (kBits - 1);
        state_[w] = (state_[w] << 1 | carry) & (accepted[w] | any_byte_[w]);
        carry = next_carry;
      }
      *steps_ += words;
      if (state_[last_word] & last_bit) found = p + 1;
    }
    // Only the entries set above are cleared: the table stays all zero
    // between runs without costing its full size each time.
    for (size_t i = 0; i < run.size(); ++i) {
      if (run[i] != '?') accepted_[Byte(run[i]) * words + i / kBits] = 0;
    }
    return found;
  }

 private:
  static constexpr size_t kBits = 64;
  static constexpr size_t kBytes = 256;
  static size_t Byte(char c) { return static_cast<unsigned char>(c); }

  std::string_view name_;
  size_t end_;
  size_t* steps_;
  std::vector<uint64_t> accepted_;  // by name byte and word: the run bytes it equals
  std::vector<uint64_t> any_byte_;  // by word: the "?" of the run
  std::vector<uint64_t> state_;
};

}  // namespace

void FindFiles(FileList& list, const std::string& folder, const std::string& mask, bool recursive,
               bool include_folders, bool skip_folder_mask) {
  FolderScan scan(list, platform::locale().ToLower(mask), recursive, include_folders,
                  skip_folder_mask);
  std::string folder_path = folder;
  if (folder_path.empty() || folder_path.back() != platform::kPathSeparator) {
    folder_path += platform::kPathSeparator;
  }
  scan.ScanFolder(folder_path);
}

bool MatchesMask(const std::string& name, const std::string& mask) {
  size_t steps = 0;
  return MatchesMask(name, mask, &steps);
}

bool MatchesMask(const std::string& name, const std::string& mask, size_t* steps) {
  const size_t first_star = mask.find('*');
  if (first_star == std::string::npos) {
    return name.size() == mask.size() && RunMatchesAt(mask, name, 0, steps);
  }
  // The bytes before the first "*" and after the last one are anchored at the
  // ends of the name; each run between two "*" then takes its leftmost place
  // after the one before it, which leaves the most room for those that follow.
  const size_t last_star = mask.rfind('*');
  const std::string_view head(mask.data(), first_star);
  const std::string_view tail = std::string_view(mask).substr(last_star + 1);
  if (name.size() < head.size() + tail.size()) return false;
  const size_t end = name.size() - tail.size();
  if (!RunMatchesAt(head, name, 0, steps) || !RunMatchesAt(tail, name, end, steps)) return false;
  RunSearch search(name, end, steps);
  size_t position = head.size();
  for (size_t start = first_star + 1; start < last_star;) {
    const size_t star = mask.find('*', start);
    const std::string_view run(mask.data() + start, star - start);
    *steps += run.size() + 1;
    start = star + 1;
    if (run.empty()) continue;
    position = search.FindFrom(position, run);
    if (position == std::string::npos) return false;
  }
  return true;
}

}  // namespace mk
