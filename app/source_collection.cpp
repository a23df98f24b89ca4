#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/source_collection.h"
#include "app/supported_types.h"
#include "formats/path_parts.h"
#include "formats/paths.h"
#include "platform/files.h"
#include "platform/locale.h"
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
        list_.push_back({folder_path + entry.name, SourceTag::kFolder});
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
      list_.push_back({folder_path + name, SourceTag::kFile});
    }
  }

  FileList& list_;
  const std::string mask_;
  const bool recursive_;
  const bool include_folders_;
  const bool skip_folder_mask_;
};

// A name or mask as the characters the locale decodes, each one number: its
// bytes and their count packed together (a byte that decodes as none is a
// character of its own). Characters of more than seven bytes, which no
// common encoding has, are told apart by a hash.
using Characters = std::vector<uint64_t>;

constexpr uint64_t Pack(std::string_view bytes) {
  uint64_t code = uint64_t{bytes.size()} << 56;
  for (size_t i = 0; i < bytes.size(); ++i) {
    code |= uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  }
  return code;
}

constexpr uint64_t kStar = Pack("*");
constexpr uint64_t kAny = Pack("?");

Characters Decode(const std::string& text) {
  Characters characters;
  characters.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = std::max<size_t>(1, platform::locale().CharacterLength(text, at));
    const std::string_view bytes = std::string_view(text).substr(at, length);
    characters.push_back(
        bytes.size() < 8 ? Pack(bytes) : std::hash<std::string_view>()(bytes) | uint64_t{1} << 63);
    at += length;
  }
  return characters;
}

using Span = std::pair<const uint64_t*, size_t>;  // characters, and how many

// Whether run (no "*") matches the name's characters from position on; the
// name holds that many.
bool RunMatchesAt(Span run, const Characters& name, size_t position, size_t* steps) {
  *steps += run.second;
  for (size_t i = 0; i < run.second; ++i) {
    if (run.first[i] != kAny && run.first[i] != name[position + i]) return false;
  }
  return true;
}

// Finds runs of a mask (characters between two "*", "?" any character) in one
// name by shift-and: bit i of the state says that the run's first i + 1
// characters match the name's characters just read, so each name character
// costs one step per 64 characters of the run, and a run mismatched far into
// it is never compared again.
class RunSearch {
 public:
  RunSearch(const Characters& name, size_t end, size_t* steps)
      : name_(name), end_(end), steps_(steps) {}

  /// Where the leftmost place of run at or after from, before end, ends;
  /// npos when there is none.
  size_t FindFrom(size_t from, Span run) {
    const size_t words = (run.second + kBits - 1) / kBits;
    accepted_.clear();
    std::vector<uint64_t> any(words, 0);
    state_.assign(words, 0);
    for (size_t i = 0; i < run.second; ++i) {
      const uint64_t bit = uint64_t{1} << (i % kBits);
      if (run.first[i] == kAny) {
        any[i / kBits] |= bit;
      } else {
        auto& bits = accepted_[run.first[i]];
        bits.resize(words, 0);
        bits[i / kBits] |= bit;
      }
    }
    const size_t last_word = (run.second - 1) / kBits;
    const uint64_t last_bit = uint64_t{1} << ((run.second - 1) % kBits);
    for (size_t p = from; p < end_; ++p) {
      auto found = accepted_.find(name_[p]);
      const uint64_t* accepted = found == accepted_.end() ? nullptr : found->second.data();
      uint64_t carry = 1;  // a match may start at every character
      for (size_t w = 0; w < words; ++w) {
        const uint64_t next_carry = state_[w] >> (kBits - 1);
        state_[w] = (state_[w] << 1 | carry) & ((accepted ? accepted[w] : 0) | any[w]);
        carry = next_carry;
      }
      *steps_ += words;
      if (state_[last_word] & last_bit) return p + 1;
    }
    return std::string::npos;
  }

 private:
  static constexpr size_t kBits = 64;

  const Characters& name_;
  size_t end_;
  size_t* steps_;
  std::unordered_map<uint64_t, std::vector<uint64_t>> accepted_;  // the run places of a character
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

bool MatchesMask(const std::string& name_text, const std::string& mask_text, size_t* steps) {
  const Characters name = Decode(name_text);
  const Characters mask = Decode(mask_text);
  const auto first_star = std::find(mask.begin(), mask.end(), kStar);
  if (first_star == mask.end()) {
    return name.size() == mask.size() && RunMatchesAt({mask.data(), mask.size()}, name, 0, steps);
  }
  // The characters before the first "*" and after the last one are anchored
  // at the ends of the name; each run between two "*" then takes its leftmost
  // place after the one before it, which leaves the most room for those that
  // follow.
  const size_t head = first_star - mask.begin();
  const size_t last_star = mask.rend() - std::find(mask.rbegin(), mask.rend(), kStar) - 1;
  const size_t tail = mask.size() - last_star - 1;
  if (name.size() < head + tail) return false;
  const size_t end = name.size() - tail;
  if (!RunMatchesAt({mask.data(), head}, name, 0, steps) ||
      !RunMatchesAt({mask.data() + last_star + 1, tail}, name, end, steps)) {
    return false;
  }
  RunSearch search(name, end, steps);
  size_t position = head;
  for (size_t start = head + 1; start < last_star;) {
    const size_t star = std::find(mask.begin() + start, mask.end(), kStar) - mask.begin();
    const Span run{mask.data() + start, star - start};
    *steps += run.second + 1;
    start = star + 1;
    if (run.second == 0) continue;
    position = search.FindFrom(position, run);
    if (position == std::string::npos) return false;
  }
  return true;
}

}  // namespace mk
