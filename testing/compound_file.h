// Compound files (OLE2) made by tests: the container of the binary office
// formats, with the streams a test gives, laid out as writers lay them out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mk::testing {

/// A stream of a compound file. A name with a "/" puts the stream into the
/// storage named before it, under the root storage.
struct CompoundStream {
  std::string name;
  std::string bytes;
};

namespace compound_file {

constexpr std::uint32_t kSectorSize = 512;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
constexpr std::uint32_t kEntriesPerSector = kSectorSize / 128;
constexpr std::uint32_t kHeaderFatEntries = 109;

inline void PutLe16(std::string* bytes, size_t at, std::uint16_t value) {
  (*bytes)[at] = static_cast<char>(value & 0xFF);
  (*bytes)[at + 1] = static_cast<char>(value >> 8);
}

inline void PutLe32(std::string* bytes, size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::uint32_t GetLe32(const std::string& bytes, size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

/// The file's order of names within a storage: shorter first, then by
/// upper-cased characters.
inline bool NameBefore(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return s;
  };
  return upper(a) < upper(b);
}

struct Entry {
  std::string name;
  unsigned char type;  // 1 storage, 2 stream, 5 root
  std::uint32_t child = kNoEntry;
  std::uint32_t right = kNoEntry;
  std::uint32_t start = kEndOfChain;
  std::uint64_t size = 0;
};

inline std::string EntryBytes(const Entry& entry) {
  std::string bytes(128, '\0');
  for (size_t i = 0; i < entry.name.size(); ++i) PutLe16(&bytes, 2 * i, entry.name[i]);
  if (entry.type != 0) PutLe16(&bytes, 64, static_cast<std::uint16_t>(2 * (entry.name.size() + 1)));
  bytes[66] = static_cast<char>(entry.type);
  bytes[67] = 1;  // black
  PutLe32(&bytes, 68, kNoEntry);
  PutLe32(&bytes, 72, entry.right);
  PutLe32(&bytes, 76, entry.child);
  PutLe32(&bytes, 116, entry.start);
  PutLe32(&bytes, 120, static_cast<std::uint32_t>(entry.size));
  PutLe32(&bytes, 124, static_cast<std::uint32_t>(entry.size >> 32));
  return bytes;
}

/// The sectors of a file being laid out and their allocation table.
struct Sectors {
  std::vector<std::string> data;
  std::vector<std::uint32_t> fat;

  /// Appends bytes as a chain of sectors; the first, or end of chain for
  /// none.
  std::uint32_t AddChain(const std::string& bytes) {
    if (bytes.empty()) return kEndOfChain;
    const auto first = static_cast<std::uint32_t>(data.size());
    for (size_t at = 0; at < bytes.size(); at += kSectorSize) {
      std::string sector = bytes.substr(at, kSectorSize);
      sector.resize(kSectorSize, '\0');
      data.push_back(sector);
      fat.push_back(at + kSectorSize < bytes.size() ? static_cast<std::uint32_t>(data.size())
                                                    : kEndOfChain);
    }
    return first;
  }
};

}  // namespace compound_file

/// A compound file of 512-byte sectors (version 3) whose root storage holds
/// streams, laid out as writers do: streams under 4096 bytes in the mini
/// stream, the others in sectors of their own in the order given, then the
/// mini stream, its table, the directory, and the allocation table with its
/// extra list (DIFAT) at the end. The directory's trees are valid: each
/// storage's children in name order, chained to the right.
inline std::string MakeCompoundFile(const std::vector<CompoundStream>& streams) {
  using namespace compound_file;
  Sectors sectors;
  std::string mini_stream;
  std::string mini_fat;
  std::vector<Entry> entries{{"Root Entry", 5}};
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> storages{{"", {}}};
  auto children_of = [&](const std::string& storage) -> std::vector<std::uint32_t>& {
    for (auto& known : storages) {
      if (known.first == storage) return known.second;
    }
    entries.push_back({storage, 1});
    storages.front().second.push_back(static_cast<std::uint32_t>(entries.size() - 1));
    storages.push_back({storage, {}});
    return storages.back().second;
  };
  for (const CompoundStream& stream : streams) {
    const size_t slash = stream.name.find('/');
    const std::string storage = slash == std::string::npos ? "" : stream.name.substr(0, slash);
    Entry entry{stream.name.substr(slash == std::string::npos ? 0 : slash + 1), 2};
    entry.size = stream.bytes.size();
    if (stream.bytes.size() >= 4096) {
      entry.start = sectors.AddChain(stream.bytes);
    } else if (!stream.bytes.empty()) {
      entry.start = static_cast<std::uint32_t>(mini_stream.size() / 64);
      for (size_t at = 0; at < stream.bytes.size(); at += 64) {
        std::string mini_sector = stream.bytes.substr(at, 64);
        mini_sector.resize(64, '\0');
        mini_stream += mini_sector;
        mini_fat += std::string(4, '\0');
        PutLe32(&mini_fat, mini_fat.size() - 4,
                at + 64 < stream.bytes.size() ? static_cast<std::uint32_t>(mini_stream.size() / 64)
                                              : kEndOfChain);
      }
    }
    entries.push_back(entry);
    children_of(storage).push_back(static_cast<std::uint32_t>(entries.size() - 1));
  }
  for (auto& [storage, children] : storages) {
    std::sort(children.begin(), children.end(), [&](std::uint32_t a, std::uint32_t b) {
      return NameBefore(entries[a].name, entries[b].name);
    });
    std::uint32_t parent = 0;
    for (std::uint32_t id = 0; id < entries.size(); ++id) {
      if (!storage.empty() && entries[id].type == 1 && entries[id].name == storage) parent = id;
    }
    if (!children.empty()) entries[parent].child = children.front();
    for (size_t i = 0; i + 1 < children.size(); ++i) entries[children[i]].right = children[i + 1];
  }
  entries[0].start = sectors.AddChain(mini_stream);
  entries[0].size = mini_stream.size();
  const std::uint32_t first_mini_fat = sectors.AddChain(mini_fat);
  std::string directory;
  for (const Entry& entry : entries) directory += EntryBytes(entry);
  while (directory.size() % kSectorSize != 0) directory += EntryBytes(Entry{"", 0});
  const std::uint32_t directory_start = sectors.AddChain(directory);

  // The table covers its own sectors and those of the extra list.
  const auto data_count = static_cast<std::uint32_t>(sectors.data.size());
  std::uint32_t fat_count = 1, difat_count = 0;
  for (;;) {
    const std::uint32_t total = data_count + fat_count + difat_count;
    const std::uint32_t need_fat = (total + kSectorSize / 4 - 1) / (kSectorSize / 4);
    const std::uint32_t need_difat =
        need_fat > kHeaderFatEntries ? (need_fat - kHeaderFatEntries + 126) / 127 : 0;
    if (need_fat == fat_count && need_difat == difat_count) break;
    fat_count = need_fat;
    difat_count = need_difat;
  }
  std::vector<std::uint32_t> fat = sectors.fat;
  fat.resize(data_count, kEndOfChain);
  fat.insert(fat.end(), fat_count, 0xFFFFFFFD);
  fat.insert(fat.end(), difat_count, 0xFFFFFFFC);
  fat.resize(static_cast<size_t>(fat_count) * kSectorSize / 4, kFree);

  std::string header(kSectorSize, '\0');
  header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  PutLe16(&header, 0x18, 0x3E);
  PutLe16(&header, 0x1A, 3);
  PutLe16(&header, 0x1C, 0xFFFE);
  PutLe16(&header, 0x1E, 9);
  PutLe16(&header, 0x20, 6);
  PutLe32(&header, 0x2C, fat_count);
  PutLe32(&header, 0x30, directory_start);
  PutLe32(&header, 0x38, 4096);
  PutLe32(&header, 0x3C, first_mini_fat);
  PutLe32(&header, 0x40, static_cast<std::uint32_t>((mini_fat.size() + kSectorSize - 1) / kSectorSize));
  PutLe32(&header, 0x44, difat_count ? data_count + fat_count : kEndOfChain);
  PutLe32(&header, 0x48, difat_count);
  for (std::uint32_t i = 0; i < kHeaderFatEntries; ++i) {
    PutLe32(&header, 0x4C + 4 * i, i < fat_count ? data_count + i : kFree);
  }

  std::string file = header;
  for (const std::string& sector : sectors.data) file += sector;
  for (std::uint32_t i = 0; i < fat_count; ++i) {
    std::string sector(kSectorSize, '\0');
    for (std::uint32_t j = 0; j < kSectorSize / 4; ++j) {
      PutLe32(&sector, 4 * j, fat[i * (kSectorSize / 4) + j]);
    }
    file += sector;
  }
  for (std::uint32_t d = 0; d < difat_count; ++d) {
    std::string sector(kSectorSize, '\0');
    for (std::uint32_t j = 0; j < 127; ++j) {
      const std::uint32_t index = kHeaderFatEntries + d * 127 + j;
      PutLe32(&sector, 4 * j, index < fat_count ? data_count + index : kFree);
    }
    PutLe32(&sector, 4 * 127, d + 1 < difat_count ? data_count + fat_count + d + 1 : kEndOfChain);
    file += sector;
  }
  return file;
}

/// The parts of a file made by MakeCompoundFile that tests of damaged files
/// change.
namespace compound_file {

inline size_t SectorOffset(std::uint32_t sector) {
  return (static_cast<size_t>(sector) + 1) * kSectorSize;
}

/// The offset of the allocation table's entry for sector.
inline size_t FatEntryOffset(const std::string& file, std::uint32_t sector) {
  const std::uint32_t index = sector / (kSectorSize / 4);
  std::uint32_t fat_sector;
  if (index < kHeaderFatEntries) {
    fat_sector = GetLe32(file, 0x4C + 4 * index);
  } else {
    fat_sector = GetLe32(file, SectorOffset(GetLe32(file, 0x44)) + 4 * (index - kHeaderFatEntries));
  }
  return SectorOffset(fat_sector) + 4 * (sector % (kSectorSize / 4));
}

/// The offset of directory entry id (the directory lies in consecutive
/// sectors).
inline size_t EntryOffset(const std::string& file, std::uint32_t id) {
  return SectorOffset(GetLe32(file, 0x30)) + 128 * static_cast<size_t>(id);
}

}  // namespace compound_file

}  // namespace mk::testing
