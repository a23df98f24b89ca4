#include "formats/legacy_encryption.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <unordered_set>
#include <vector>

namespace mk::platform {
namespace {

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint64_t kHeaderSize = 512;
constexpr std::uint32_t kHeaderFatEntries = 109;
constexpr std::uint32_t kLastRegularSector = 0xFFFFFFF9;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
constexpr std::uint32_t kEntrySize = 128;
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr std::uint64_t kMiniStreamCutoff = 4096;

constexpr unsigned char kStorageEntry = 1;
constexpr unsigned char kStreamEntry = 2;
constexpr unsigned char kRootEntry = 5;

std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct DirectoryEntry {
  std::string name;  ///< ASCII letters upper-cased; other characters as 0xFF
  unsigned char type = 0;
  std::uint32_t left = kNoEntry;
  std::uint32_t right = kNoEntry;
  std::uint32_t child = kNoEntry;
  std::uint32_t start = kEndOfChain;
  std::uint64_t size = 0;
};

/// A compound file read through a callback. Every number taken from the
/// file is checked before use, and every chain is walked with its sectors
/// remembered, so that no file makes the reading run long or read outside
/// the file.
class CompoundFile {
 public:
  CompoundFile(const ReadAt& read, std::uint64_t file_size) : read_(read), file_size_(file_size) {}

  /// Reads the header, the list of the allocation table's sectors and the
  /// directory's chain; false when the file is not a compound file or they
  /// cannot be read.
  bool Open();
  /// The streams of the root storage.
  bool RootStreams(std::vector<DirectoryEntry>* streams);
  /// The first max bytes of stream, or all of it when it is shorter.
  bool ReadStream(const DirectoryEntry& stream, std::size_t max, std::vector<unsigned char>* out);

 private:
  bool ReadFatSectors(const unsigned char* header, std::uint32_t count);
  bool ReadSector(std::uint32_t sector, std::uint32_t offset, std::size_t size,
                  unsigned char* out);
  bool Next(std::uint32_t sector, std::uint32_t* next);
  /// The sectors of the chain from start, at most max of them.
  bool Chain(std::uint32_t start, std::uint64_t max, std::vector<std::uint32_t>* sectors);
  bool Entry(std::uint32_t id, DirectoryEntry* entry);
  bool ReadMiniStream(const DirectoryEntry& stream, std::size_t want,
                      std::vector<unsigned char>* out);

  const ReadAt& read_;
  const std::uint64_t file_size_;
  std::uint32_t sector_size_ = 0;
  std::uint32_t sector_count_ = 0;
  std::uint32_t first_mini_fat_ = kEndOfChain;
  std::vector<std::uint32_t> fat_sectors_;
  std::vector<std::uint32_t> directory_;
  DirectoryEntry root_;
  bool mini_read_ = false;
  std::vector<std::uint32_t> mini_fat_;
  std::vector<std::uint32_t> mini_stream_;
  std::uint32_t cached_fat_index_ = kNoEntry;
  std::vector<unsigned char> cached_fat_;
};

bool CompoundFile::Open() {
  unsigned char header[kHeaderSize];
  if (file_size_ < kHeaderSize || !read_(0, kHeaderSize, header)) return false;
  if (std::memcmp(header, kSignature, sizeof kSignature) != 0) return false;
  const std::uint16_t sector_shift = Le16(header + 0x1E);
  if (Le16(header + 0x1C) != 0xFFFE || (sector_shift != 9 && sector_shift != 12) ||
      Le16(header + 0x20) != 6) {
    return false;
  }
  sector_size_ = 1u << sector_shift;
  // Sector n lies at (n + 1) * sector size; the last one may be cut short.
  if (file_size_ <= sector_size_) return false;
  const std::uint64_t sectors = (file_size_ - 1) / sector_size_;
  sector_count_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, kLastRegularSector));
  first_mini_fat_ = Le32(header + 0x3C);
  const std::uint32_t fat_count = Le32(header + 0x2C);
  if (fat_count == 0 || fat_count > sector_count_ || !ReadFatSectors(header, fat_count)) {
    return false;
  }
  return Chain(Le32(header + 0x30), sector_count_, &directory_) && Entry(0, &root_) &&
         root_.type == kRootEntry;
}

bool CompoundFile::ReadFatSectors(const unsigned char* header, std::uint32_t count) {
  for (std::uint32_t i = 0; i < std::min(count, kHeaderFatEntries); ++i) {
    fat_sectors_.push_back(Le32(header + 0x4C + 4 * i));
  }
  // The rest stand in a chain of sectors of their own, each ending with the
  // number of the next.
  const std::uint32_t per_sector = sector_size_ / 4 - 1;
  std::vector<unsigned char> sector(sector_size_);
  std::unordered_set<std::uint32_t> seen;
  for (std::uint32_t at = Le32(header + 0x44); fat_sectors_.size() < count;) {
    if (at >= sector_count_ || !seen.insert(at).second) return false;
    if (!ReadSector(at, 0, sector_size_, sector.data())) return false;
    for (std::uint32_t i = 0; i < per_sector && fat_sectors_.size() < count; ++i) {
      fat_sectors_.push_back(Le32(sector.data() + 4 * i));
    }
    at = Le32(sector.data() + 4 * per_sector);
  }
  return true;
}

bool CompoundFile::ReadSector(std::uint32_t sector, std::uint32_t offset, std::size_t size,
                              unsigned char* out) {
  if (sector >= sector_count_ || offset > sector_size_ || size > sector_size_ - offset) {
    return false;
  }
  const std::uint64_t at = (static_cast<std::uint64_t>(sector) + 1) * sector_size_ + offset;
  return at + size <= file_size_ && read_(at, size, out);
}

bool CompoundFile::Next(std::uint32_t sector, std::uint32_t* next) {
  const std::uint32_t per_sector = sector_size_ / 4;
  const std::uint32_t index = sector / per_sector;
  if (index >= fat_sectors_.size()) return false;
  if (index != cached_fat_index_) {
    cached_fat_.resize(sector_size_);
    cached_fat_index_ = kNoEntry;
    if (!ReadSector(fat_sectors_[index], 0, sector_size_, cached_fat_.data())) return false;
    cached_fat_index_ = index;
  }
  *next = Le32(cached_fat_.data() + 4 * (sector % per_sector));
  return true;
}

bool CompoundFile::Chain(std::uint32_t start, std::uint64_t max,
                         std::vector<std::uint32_t>* sectors) {
  sectors->clear();
  std::unordered_set<std::uint32_t> seen;
  for (std::uint32_t at = start; at != kEndOfChain && sectors->size() < max;) {
    if (at >= sector_count_ || !seen.insert(at).second) return false;
    sectors->push_back(at);
    if (!Next(at, &at)) return false;
  }
  return true;
}

bool CompoundFile::Entry(std::uint32_t id, DirectoryEntry* entry) {
  const std::uint32_t per_sector = sector_size_ / kEntrySize;
  if (id / per_sector >= directory_.size()) return false;
  unsigned char raw[kEntrySize];
  if (!ReadSector(directory_[id / per_sector], (id % per_sector) * kEntrySize, kEntrySize, raw)) {
    return false;
  }
  entry->name.clear();
  const std::uint16_t name_bytes = Le16(raw + 64);
  if (name_bytes <= 64) {
    for (std::uint16_t i = 0; i + 2 < name_bytes; i += 2) {
      std::uint16_t c = Le16(raw + i);
      if (c >= 'a' && c <= 'z') c = static_cast<std::uint16_t>(c - 'a' + 'A');
      entry->name.push_back(c < 0x80 ? static_cast<char>(c) : '\xFF');
    }
  }
  entry->type = raw[66];
  entry->left = Le32(raw + 68);
  entry->right = Le32(raw + 72);
  entry->child = Le32(raw + 76);
  entry->start = Le32(raw + 116);
  // Files of 512-byte sectors may hold anything in the size's upper half.
  entry->size = Le32(raw + 120);
  if (sector_size_ != 512) entry->size |= static_cast<std::uint64_t>(Le32(raw + 124)) << 32;
  return true;
}

bool CompoundFile::RootStreams(std::vector<DirectoryEntry>* streams) {
  // The children of a storage form a tree through their left and right
  // siblings; an entry's own child leads into another storage.
  std::vector<std::uint32_t> pending{root_.child};
  std::unordered_set<std::uint32_t> seen{0};
  while (!pending.empty()) {
    const std::uint32_t id = pending.back();
    pending.pop_back();
    if (id == kNoEntry) continue;
    DirectoryEntry entry;
    if (!seen.insert(id).second || !Entry(id, &entry)) return false;
    if (entry.type == kStreamEntry) streams->push_back(entry);
    if (entry.type != kStreamEntry && entry.type != kStorageEntry) return false;
    pending.push_back(entry.left);
    pending.push_back(entry.right);
  }
  return true;
}

bool CompoundFile::ReadStream(const DirectoryEntry& stream, std::size_t max,
                              std::vector<unsigned char>* out) {
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(stream.size, max));
  out->clear();
  if (want == 0) return true;
  if (stream.size < kMiniStreamCutoff) return ReadMiniStream(stream, want, out);
  std::vector<std::uint32_t> sectors;
  if (!Chain(stream.start, (want + sector_size_ - 1) / sector_size_, &sectors)) return false;
  for (std::uint32_t sector : sectors) {
    const std::size_t size = std::min<std::size_t>(sector_size_, want - out->size());
    out->resize(out->size() + size);
    if (!ReadSector(sector, 0, size, out->data() + out->size() - size)) return false;
  }
  return out->size() == want;
}

/// Short streams lie in 64-byte sectors of the mini stream, which is the
/// root entry's own stream, chained by a table of their own.
bool CompoundFile::ReadMiniStream(const DirectoryEntry& stream, std::size_t want,
                                  std::vector<unsigned char>* out) {
  if (!mini_read_) {
    const std::uint64_t root_sectors = (root_.size + sector_size_ - 1) / sector_size_;
    if (!Chain(first_mini_fat_, sector_count_, &mini_fat_) ||
        !Chain(root_.start, std::min<std::uint64_t>(root_sectors, sector_count_), &mini_stream_)) {
      return false;
    }
    mini_read_ = true;
  }
  const std::uint64_t mini_count =
      static_cast<std::uint64_t>(mini_stream_.size()) * (sector_size_ / kMiniSectorSize);
  const std::uint32_t per_fat_sector = sector_size_ / 4;
  std::uint32_t at = stream.start;
  while (out->size() < want) {
    if (at >= mini_count) return false;
    const std::uint64_t offset = static_cast<std::uint64_t>(at) * kMiniSectorSize;
    const std::size_t size = std::min<std::size_t>(kMiniSectorSize, want - out->size());
    out->resize(out->size() + size);
    if (!ReadSector(mini_stream_[offset / sector_size_],
                    static_cast<std::uint32_t>(offset % sector_size_), size,
                    out->data() + out->size() - size)) {
      return false;
    }
    if (out->size() == want) break;
    // Each step adds a mini sector to out: a loop in the chain ends with want.
    unsigned char next[4];
    if (at / per_fat_sector >= mini_fat_.size() ||
        !ReadSector(mini_fat_[at / per_fat_sector], 4 * (at % per_fat_sector), 4, next)) {
      return false;
    }
    at = Le32(next);
  }
  return true;
}

/// Word (6 and later): the file information block opens the stream with
/// its identifier; fEncrypted is bit 8 of the flags at 0x0A.
bool WordDocumentEncrypted(CompoundFile& file, const DirectoryEntry& stream) {
  std::vector<unsigned char> fib;
  if (!file.ReadStream(stream, 12, &fib) || fib.size() < 12) return false;
  const std::uint16_t ident = Le16(fib.data());
  return (ident == 0xA5EC || ident == 0xA5DC) && (Le16(fib.data() + 0x0A) & 0x0100) != 0;
}

constexpr std::uint16_t kFilePass = 0x002F;
constexpr std::size_t kWorkbookHeadBytes = 8192;

bool IsBof(std::uint16_t type) {
  return type == 0x0809 || type == 0x0409 || type == 0x0209 || type == 0x0009;
}

/// The records that writers put between a workbook's BOF and its FILEPASS.
bool MayPrecedeFilePass(std::uint16_t type) {
  constexpr std::uint16_t kHeaderRecords[] = {
      0x0086,  // WriteProtect
      0x00E1,  // InterfaceHdr
      0x00C1,  // Mms
      0x00E2,  // InterfaceEnd
      0x005C,  // WriteAccess
      0x005B,  // FileSharing
      0x0042,  // CodePage
      0x0060,  // Template
  };
  return std::find(std::begin(kHeaderRecords), std::end(kHeaderRecords), type) !=
         std::end(kHeaderRecords);
}

/// Excel (5 and later): FILEPASS follows the workbook's BOF, before any
/// record of its content. Record headers stay readable in an encrypted file.
bool WorkbookEncrypted(CompoundFile& file, const DirectoryEntry& stream) {
  std::vector<unsigned char> head;
  if (!file.ReadStream(stream, kWorkbookHeadBytes, &head)) return false;
  for (std::size_t at = 0; at + 4 <= head.size(); at += 4 + Le16(head.data() + at + 2)) {
    const std::uint16_t type = Le16(head.data() + at);
    if (at == 0) {
      if (!IsBof(type)) return false;
    } else if (type == kFilePass) {
      return true;
    } else if (!MayPrecedeFilePass(type)) {
      return false;
    }
  }
  return false;
}

}  // namespace

bool HasLegacyEncryption(const ReadAt& read, std::uint64_t file_size) {
  CompoundFile file(read, file_size);
  std::vector<DirectoryEntry> streams;
  if (!file.Open() || !file.RootStreams(&streams)) return false;
  for (const DirectoryEntry& stream : streams) {
    if (stream.name == "ENCRYPTEDSUMMARY" || stream.name == "\tDRMCONTENT") return true;
    if (stream.name == "WORDDOCUMENT" && WordDocumentEncrypted(file, stream)) return true;
    if ((stream.name == "WORKBOOK" || stream.name == "BOOK") && WorkbookEncrypted(file, stream)) {
      return true;
    }
  }
  return false;
}

bool HasLegacyEncryptionInBytes(std::string_view bytes) {
  return HasLegacyEncryption(
      [bytes](std::uint64_t offset, std::size_t size, unsigned char* out) {
        if (offset > bytes.size() || size > bytes.size() - offset) return false;
        std::memcpy(out, bytes.data() + offset, size);
        return true;
      },
      bytes.size());
}

bool HasLegacyEncryption(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file.seekg(0, std::ios::end)) return false;
  const std::streamoff size = file.tellg();
  if (size < 0) return false;
  return HasLegacyEncryption(
      [&file](std::uint64_t offset, std::size_t count, unsigned char* out) {
        file.clear();
        if (!file.seekg(static_cast<std::streamoff>(offset))) return false;
        file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
        return file.gcount() == static_cast<std::streamsize>(count);
      },
      static_cast<std::uint64_t>(size));
}

}  // namespace mk::platform
