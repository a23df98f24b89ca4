/*
 * Builds compound files in memory with the testing helpers and checks HasLegacyEncryption against
 * them. It covers which root streams mark a protected document, that other formats give false, and
 * that the allocation table is followed past the header's list. Damaged or truncated files must
 * give false rather than an answer; each is made by patching one field of a good file. Last, it
 * reads files from disk, including real documents when a corpus is present.
 */
#include "formats/legacy_encryption.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/compound_file.h"
#include "testing/file_bytes.h"
#include "testing/temp_dir.h"

namespace mk::platform {
namespace {

using testing::CompoundStream;
using testing::MakeCompoundFile;
using namespace testing::compound_file;

/// A Word file information block: identifier, version and flags.
std::string Fib(std::uint16_t flags, size_t size = 1024, std::uint16_t ident = 0xA5EC) {
  // Builds a zero-filled block of size bytes and sets only the identifier, the value at 2 and the
  // flags at 0x0A. The detector reads just the first 12 bytes: it checks the identifier and bit
  // 0x0100 of the flags.
  std::string fib(size, '\0');
  PutLe16(&fib, 0, ident);
  PutLe16(&fib, 2, 0x00C1);
  PutLe16(&fib, 0x0A, flags);
  return fib;
}

struct Record {
  std::uint16_t type;
  std::string payload;
};

// Writes each record as a 4-byte little-endian header, type then payload length, followed by the
// payload. The detector steps from header to header by these lengths.
std::string Biff(const std::vector<Record>& records) {
  std::string bytes;
  for (const Record& record : records) {
    std::string header(4, '\0');
    PutLe16(&header, 0, record.type);
    PutLe16(&header, 2, static_cast<std::uint16_t>(record.payload.size()));
    bytes += header + record.payload;
  }
  return bytes;
}

const Record kBof{0x0809, std::string(16, '\x06')};
const Record kFilePass{0x002F, std::string(54, '\x01')};
const Record kWriteProtect{0x0086, ""};
const Record kWriteAccess{0x005C, std::string(112, ' ')};
const Record kCodePage{0x0042, "\xB0\x04"};
// 0x003D is not among the records the detector lets precede FILEPASS. Placing it before FILEPASS
// makes the search stop there as content.
const Record kWindow1{0x003D, std::string(18, '\0')};

// The detector reads streams under 4096 bytes through the mini stream, so these sizes exercise
// that path. The 9000-byte and 5000-byte cases below take the regular sector chain.
const std::string kPresentation = std::string(600, 'p');
const std::string kCurrentUser = std::string(40, 'u');

std::vector<CompoundStream> EncryptedPresentation() {
  return {{"Current User", kCurrentUser},
          {"PowerPoint Document", kPresentation},
          {"EncryptedSummary", std::string(900, 'e')}};
}

// Stream names are compared after ASCII letters are upper-cased, so any letter case matches. Only
// streams of the root storage are examined. Flags other than 0x0100 do not matter: 0xFEFF sets all
// the others and still gives false. A block of 11 bytes is too short to decide.
TEST(LegacyEncryptionTest, TellsProtectedDocumentsByTheirStreams) {
  const struct {
    const char* what;
    std::vector<CompoundStream> streams;
    // For workbooks, a BOF must come first, and FILEPASS must follow only the header records. Only
    // the first 8192 bytes are scanned, which the 20000-byte case shows is enough. A record header
    // left incomplete ends the scan with false. Encrypted XML packages are false because the
    // office asks for their passwords itself.
    bool encrypted;
  } kCases[] = {
      {"presentation with an encrypted summary", EncryptedPresentation(), true},
      {"presentation, names in other letter case",
       {{"POWERPOINT DOCUMENT", kPresentation}, {"encryptedsummary", "x"}},
       true},
      {"presentation without", {{"Current User", kCurrentUser}, {"PowerPoint Document", kPresentation}},
       false},
      {"encrypted summary of an embedded object only",
       {{"WordDocument", Fib(0)}, {"ObjectPool/EncryptedSummary", "x"}},
       false},
      {"text document, fEncrypted", {{"WordDocument", Fib(0x0100)}, {"1Table", "t"}}, true},
      {"text document, fEncrypted and obfuscated", {{"WordDocument", Fib(0x8100)}}, true},
      {"text document, fEncrypted, long stream", {{"WordDocument", Fib(0x0100, 9000)}}, true},
      {"text document of version 6", {{"WordDocument", Fib(0x0100, 800, 0xA5DC)}}, true},
      {"text document, other flags", {{"WordDocument", Fib(0xFEFF)}}, false},
      {"text document, other flags, long stream", {{"WordDocument", Fib(0xFEFF, 9000)}}, false},
      {"flag without a file information block", {{"WordDocument", Fib(0x0100, 1024, 0x1234)}},
       false},
      {"file information block cut short", {{"WordDocument", Fib(0x0100).substr(0, 11)}}, false},
      {"workbook with FILEPASS", {{"Workbook", Biff({kBof, kFilePass, kWindow1})}}, true},
      {"workbook with FILEPASS after the header records",
       {{"Workbook", Biff({kBof, kWriteProtect, kCodePage, kWriteAccess, kFilePass})}},
       true},
      {"long workbook with FILEPASS",
       {{"Workbook", Biff({kBof, kFilePass}) + std::string(20000, '\0')}},
       true},
      {"workbook of version 5", {{"Book", Biff({kBof, kFilePass})}}, true},
      {"workbook without", {{"Workbook", Biff({kBof, kWriteAccess, kWindow1})}}, false},
      {"FILEPASS after the content begins", {{"Workbook", Biff({kBof, kWindow1, kFilePass})}},
       false},
      {"FILEPASS without BOF", {{"Workbook", Biff({kFilePass, kBof})}}, false},
      {"FILEPASS in another stream", {{"Worksheet", Biff({kBof, kFilePass})}}, false},
      {"record running past the stream", {{"Workbook", Biff({kBof}) + "\x2F"}}, false},
      {"rights-managed document",
       {{"WordDocument", Fib(0)}, {"\tDRMContent", std::string(5000, 'r')}},
       true},
      // The XML formats' encrypted package: the office asks its password.
      {"encrypted package",
       {{"EncryptionInfo", std::string(224, 'i')}, {"EncryptedPackage", std::string(8000, 'k')}},
       false},
      {"no stream", {}, false},
  };
  // Each case builds a fresh file and checks the in-memory entry point.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HasLegacyEncryptionInBytes(MakeCompoundFile(c.streams)), c.encrypted);
  }
}

// Each input fails when the file is opened. The empty one is too short, the text and the other
// format's bytes lack the signature, and the real signature followed by zeros fails the header's
// byte-order and size checks.
TEST(LegacyEncryptionTest, FilesOfOtherFormatsAreNotProtected) {
  const std::string file = MakeCompoundFile(EncryptedPresentation());
  const std::string kFiles[] = {
      "",
      "Plain text that is long enough to be a header of a compound file.\n",
      std::string("PK\3\4") + std::string(2000, '\0'),
      file.substr(0, 8) + std::string(1000, '\0'),
  };
  for (const auto& bytes : kFiles) {
    SCOPED_TRACE(bytes.substr(0, 8));
    EXPECT_FALSE(HasLegacyEncryptionInBytes(bytes));
  }
}

// With 512-byte sectors, a table sector holds 128 entries. The header's 109 table sectors
// therefore reach 109 × 128 × 512 = 7,143,424 bytes, and 7,500,000 bytes of padding push the later
// streams past that reach.
TEST(LegacyEncryptionTest, ReadsTheAllocationTableBeyondTheHeadersList) {
  // Streams past the first 109 table sectors' reach (7 MB of 512-byte
  // sectors) are found through the extra list.
  const std::string file = MakeCompoundFile({{"Padding", std::string(7500000, 'x')},
                                             {"WordDocument", Fib(0x0100, 5000)},
                                             {"Workbook", Biff({kBof, kFilePass})}});
  // Guards that the built file really needs the extra list, so the test cannot pass without
  // reading it.
  ASSERT_GT(GetLe32(file, 0x48), 0u);
  EXPECT_TRUE(HasLegacyEncryptionInBytes(file));
}

TEST(LegacyEncryptionTest, DamagedFilesEndTheReadingWithoutAnAnswer) {
  // Entries: the root, "1Table", "WordDocument", "Data"; the file
  // information block lies in the mini stream.
  const std::string good = MakeCompoundFile({{"1Table", std::string(700, 't')},
                                             {"WordDocument", Fib(0x0100, 3000)},
                                             {"Data", std::string(2000, 'd')}});
  // The unpatched file must read as encrypted, so each false below can come only from its one
  // patch.
  ASSERT_TRUE(HasLegacyEncryptionInBytes(good));
  // Taken from the good file so that the loop cases can point a sector's table entry back at that
  // same sector.
  const std::uint32_t directory = GetLe32(good, 0x30);
  const std::uint32_t mini_stream = GetLe32(good, EntryOffset(good, 0) + 116);
  const struct {
    const char* what;
    size_t at;  // where the value goes
    std::uint32_t value;
    bool wide;  // 32 bits, else 16
  } kCases[] = {
      {"sector size of 128 bytes", 0x1E, 7, false},
      {"sector size of 64 KiB", 0x1E, 16, false},
      {"mini sector size of 128 bytes", 0x20, 7, false},
      {"big-endian byte order mark", 0x1C, 0xFEFF, false},
      {"no table sector", 0x2C, 0, true},
      {"more table sectors than the file has", 0x2C, 0xFFFFFFFF, true},
      {"table sector beyond the file", 0x4C, 0x00FFFFFF, true},
      {"directory beyond the file", 0x30, 0x7FFFFFFF, true},
      {"no directory", 0x30, kEndOfChain, true},
      {"directory chain in a loop", FatEntryOffset(good, directory), directory, true},
      {"directory chain into the beyond", FatEntryOffset(good, directory), 0x00FFFFFF, true},
      {"mini stream in a loop", FatEntryOffset(good, mini_stream), mini_stream, true},
      {"mini table beyond the file", 0x3C, 0x00FFFFFF, true},
      {"root entry not a root", EntryOffset(good, 0) + 66, 2, false},
      {"tree in a loop", EntryOffset(good, 1) + 72, 1, true},
      {"tree back to the root", EntryOffset(good, 2) + 68, 0, true},
      {"tree into the beyond", EntryOffset(good, 1) + 72, 1000000, true},
      {"entry of no type", EntryOffset(good, 2) + 66, 0, false},
  };
  // Sector shifts other than 9 or 12, a mini shift other than 6 and a wrong byte-order mark are
  // refused by the header checks. Chains and trees are walked with a set of seen ids, and the root
  // is pre-seeded in it, so loops and links back to the root end the walk. Sector or entry numbers
  // past the file fail their range checks. Type 0 is neither stream nor storage.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    if (c.wide) {
      PutLe32(&bad, c.at, c.value);
    } else {
      PutLe16(&bad, c.at, static_cast<std::uint16_t>(c.value));
    }
    EXPECT_FALSE(HasLegacyEncryptionInBytes(bad));
  }
  // Sizes below the header, the header alone (the file must exceed one sector), a partial file,
  // and a file one byte short of whole must all give false.
  for (size_t size : {size_t{7}, size_t{511}, size_t{512}, size_t{1500}, good.size() - 1}) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(HasLegacyEncryptionInBytes(good.substr(0, size)));
  }
}

TEST(LegacyEncryptionTest, AnExtraListInALoopOrBeyondTheFileEndsTheReading) {
  const std::string good = MakeCompoundFile(
      {{"Padding", std::string(7500000, 'x')}, {"WordDocument", Fib(0x0100, 5000)}});
  const std::uint32_t difat = GetLe32(good, 0x44);
  // With 512-byte sectors, a list sector holds 127 table sector numbers, followed at byte 508 by
  // the number of the next list sector.
  const size_t next = SectorOffset(difat) + 4 * 127;
  const struct {
    const char* what;
    size_t at;
    std::uint32_t value;
    std::uint32_t more_table_sectors;  // than the list names
  } kCases[] = {
      {"loop", next, difat, 200},
      {"beyond the file", 0x44, 0x00FFFFFF, 0},
      {"missing", 0x44, kEndOfChain, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    // Raising the table count by 200 makes the reader follow the list further, into the loop.
    // kEndOfChain as the first list sector is refused like any number at or past the sector count.
    PutLe32(&bad, 0x2C, GetLe32(good, 0x2C) + c.more_table_sectors);
    PutLe32(&bad, c.at, c.value);
    EXPECT_FALSE(HasLegacyEncryptionInBytes(bad));
  }
}

TEST(LegacyEncryptionTest, SizesAreReadAsTheFormatSaysAndHugeOnesReadOnlyWhatIsNeeded) {
  // Entries: the root, "1Table", "WordDocument", whose first mini sector is
  // not the mini stream's first.
  std::string small =
      MakeCompoundFile({{"1Table", std::string(200, 't')}, {"WordDocument", Fib(0x0100)}});
  // Files of 512-byte sectors may hold anything in a size's upper half.
  for (std::uint32_t id = 0; id <= 2; ++id) PutLe32(&small, EntryOffset(small, id) + 124, ~0u);
  // With 512-byte sectors, the size's upper half is ignored, so every stream keeps its real small
  // size. The block is still found in the mini stream, starting from a mini sector other than the
  // first.
  EXPECT_TRUE(HasLegacyEncryptionInBytes(small));

  std::string huge = MakeCompoundFile({{"WordDocument", Fib(0x0100, 5000)}, {"1Table", "t"}});
  for (std::uint32_t id = 0; id <= 2; ++id) PutLe32(&huge, EntryOffset(huge, id) + 120, ~0u - 15);
  // A size near 4 GiB still asks for only the 12 bytes the block needs. ReadStream caps both the
  // bytes and the length of the chain it walks at that need.
  EXPECT_TRUE(HasLegacyEncryptionInBytes(huge));
}

// A missing path and a directory path must both give false rather than an answer.
TEST(LegacyEncryptionTest, ReadsAFileByItsPath) {
  testing::TempDir dir;
  EXPECT_TRUE(HasLegacyEncryption(dir.WriteFile("a", MakeCompoundFile(EncryptedPresentation()))));
  EXPECT_FALSE(HasLegacyEncryption(dir.WriteFile("b", MakeCompoundFile({{"WordDocument", Fib(0)}}))));
  EXPECT_FALSE(HasLegacyEncryption(dir / "missing"));
  EXPECT_FALSE(HasLegacyEncryption(dir.path()));
}

// The unencrypted samples, an XML-format file among them, must read false. The ASSERT first
// ensures each sample exists, since a missing file would also give false.
TEST(LegacyEncryptionTest, TellsRealDocuments) {
  for (const char* sample : {"Lecture.ppt", "Minutes.doc", "Sales.xls", "Report.docx"}) {
    SCOPED_TRACE(sample);
    const std::string path = std::string(MK_SAMPLES_DIR) + "/" + sample;
    ASSERT_FALSE(testing::ReadFileBytes(path).empty());
    EXPECT_FALSE(HasLegacyEncryption(path));
  }
  // The real-world files, when the corpus lies beside the project (or where
  // MK_CORPUS_REAL says).
  const char* corpus_env = getenv("MK_CORPUS_REAL");
  // MK_CORPUS_REAL, when set, replaces the default location beside the samples. Either way, the
  // files are looked for under "hard/".
  const std::string corpus =
      (corpus_env ? std::string(corpus_env)
                  : std::string(MK_SAMPLES_DIR) + "/../../shared/corpus-real") +
      "/hard/";
  // Protected binary documents, the rights-managed one included, must read true. Encrypted XML
  // packages and damaged compound files must read false.
  const struct {
    const char* file;
    bool encrypted;
  } kCorpus[] = {
      {"encrypted/Password_Protected-hello.ppt", true},
      {"encrypted/password_password_cryptoapi.doc", true},
      {"encrypted/xor-encryption-abc.xls", true},
      {"encrypted/testWORD_protected_drm.doc", true},
      // Packages of the XML formats, the office's own questions name them.
      {"encrypted/protect.xlsx", false},
      {"encrypted/testEXCEL_protected_passtika.xlsx", false},
      {"encrypted/testWORD_protected_passtika.docx", false},
      // Damaged compound files tell nothing.
      {"corrupt/first-4KiB-only.doc", false},
      {"corrupt/clusterfuzz-testcase-minimized-POIHWPFFuzzer-5418937293340672.doc", false},
  };
  for (const auto& c : kCorpus) {
    SCOPED_TRACE(c.file);
    // Absent or empty corpus files are skipped, so the test also passes where the corpus is not
    // installed.
    if (testing::ReadFileBytes(corpus + c.file).empty()) continue;
    EXPECT_EQ(HasLegacyEncryption(corpus + c.file), c.encrypted);
  }
}

}  // namespace
}  // namespace mk::platform
