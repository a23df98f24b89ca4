// The built mk with the real office suite, telling scripts what it did: the
// record of every document (--report), the exit status (--exit-status), and
// what a killed run leaves of the record.
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/office_test.h"

namespace mk::testing {
namespace {

using Json = nlohmann::json;

// Writes `lines` numbered lines of one sentence. At 40000 lines a document takes long enough to
// convert that a signal or a time-out lands during its conversion; at 3 or 30 lines the files are
// small and quick.
void WriteText(const std::string& path, int lines) {
  std::ofstream file(path);
  for (int i = 0; i < lines; ++i) file << "line " << i << ": the quick brown fox.\n";
}

/// The lines of the report, each parsed; a line that is no whole JSON object
/// fails the test.
std::vector<Json> ReadReport(const std::string& path) {
  // Parsing with allow_exceptions=false returns a discarded value instead of throwing on a cut-off
  // line. is_object() then fails for that line, and the loop goes on, so every bad line is
  // reported and not just the first.
  std::vector<Json> records;
  std::istringstream lines(ReadFileBytes(path));
  std::string line;
  // getline also returns a last line that has no newline, so a half-written final record is parsed
  // and fails like any other.
  while (std::getline(lines, line)) {
    Json record = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    EXPECT_TRUE(record.is_object()) << "not a whole record: " << line;
    records.push_back(record);
  }
  return records;
}

/// The real-world documents beside the project (or where MK_CORPUS_REAL
/// says); they may be missing.
std::string CorpusReal() {
  // When MK_CORPUS_REAL is unset, getenv gives null and the path is built from MK_SAMPLES_DIR
  // instead. The callers check that the folder exists before using it.
  const char* corpus = getenv("MK_CORPUS_REAL");
  return corpus ? std::string(corpus) : std::string(MK_SAMPLES_DIR) + "/../../shared/corpus-real";
}

/// A file system of size bytes at folder while it lives (tmpfs: mounting
/// takes root); error says why there is none.
class SmallFileSystem {
 public:
  // Mounting can fail, for instance without the rights to mount. The constructor does not throw:
  // it keeps strerror(errno) in error_, and the tests pass that text to GTEST_SKIP.
  SmallFileSystem(const std::string& folder, const std::string& size) : folder_(folder) {
    if (mount("mk-test", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0) {
      mounted_ = true;
    } else {
      error_ = std::string("cannot mount a small file system here: ") + std::strerror(errno);
    }
  }
  // Only a mount this object made is undone, so a failed mount never unmounts what was already at
  // folder_. MNT_DETACH lets the unmount succeed even while a process still has files open there.
  ~SmallFileSystem() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string error_;
};

// in_ and report_ are built from dir_ of the OfficeTest base, which exists before them. report_ is
// one path that every run in a test writes, so each check reads only the record of the latest run.
class RecordOfficeTest : public OfficeTest {
 protected:
  // Starts the built mk with args and blocks until it ends, returning its exit code and both
  // outputs.
  ChildResult Mk(std::vector<std::string> args) { return StartMk(std::move(args))->Wait(); }

  std::string in_ = dir_.MakeFolder("in");
  std::string report_ = dir_.path() + "/report.jsonl";
};

TEST_F(RecordOfficeTest, EveryConvertLineHasItsRecordWithItsCause) {
  CopySample("Report.docx", in_);
  CopySample("Budget.xlsx", in_);
  CopySample("Pitch.pptx", in_, "Bericht \xff.pptx");  // a name that is no UTF-8
  { std::ofstream empty(in_ + "/empty.docx"); }
  {
    std::ofstream damaged(in_ + "/damaged.doc");
    for (int i = 0; i < 3000; ++i) damaged.put(static_cast<char>((i * 7919) % 251));
  }
  {
    std::ofstream fonts(in_ + "/fonts.rtf");
    fonts << "{\\rtf1{\\fonttbl{\\f0 Nosuchfont Sans;}{\\f1 Calibri;}}\\f0 Hello \\f1 World\\par}";
  }
  SetSettings(Settings("ActivateTimeout=True\nTimeout=120000\n"));

  // With --exit-status, a run in which some documents failed ends with 2; the table in the next
  // test lists the other codes.
  ChildResult result = Mk({"--report=" + report_, "--exit-status", in_ + "/*.*"});

  EXPECT_EQ(result.exit_code, 2) << "some failed";
  std::vector<Json> records = ReadReport(report_);
  ASSERT_FALSE(records.empty());
  // The report's last line is the run's summary under "run". Popping it leaves one record per
  // document, and those records are checked against the console.
  const Json run = records.back()["run"];
  records.pop_back();
  // Each document prints exactly one "Convert " line, so this count must equal the number of
  // document records.
  size_t convert_lines = 0;
  for (size_t at = result.out.find("Convert "); at != std::string::npos;
       at = result.out.find("Convert ", at + 1)) {
    ++convert_lines;
  }
  ASSERT_EQ(records.size(), convert_lines) << result.out;
  EXPECT_EQ(run["documents"], 6);
  EXPECT_EQ(run["done"], 4);
  EXPECT_EQ(run["failed"], 2);
  EXPECT_EQ(run["ended"], "finished");

  std::map<std::string, Json> by_name;
  for (const Json& record : records) {
    // A source whose name is not UTF-8 is recorded as source_hex instead of source. The one such
    // name is therefore rebuilt from its known path.
    const std::string source = record.contains("source_hex")
                                   ? std::string(in_ + "/Bericht \xff.pptx")
                                   : record["source"].get<std::string>();
    by_name[source.substr(source.rfind('/') + 1)] = record;
    // Each record follows its lines in the console's order.
    EXPECT_NE(result.out.find("Convert " + source + " to PDF"), std::string::npos) << source;
  }
  // Each expected outcome, by file name. A done document has no cause and has a PDF. A failed one
  // has a cause, and its message also appears on the console as a line ending in "\r\n".
  const struct {
    const char* name;
    const char* status;
    const char* cause;
  } kCases[] = {
      {"Report.docx", "done", nullptr},       {"Budget.xlsx", "done", nullptr},
      {"Bericht \xff.pptx", "done", nullptr}, {"fonts.rtf", "done", nullptr},
      {"empty.docx", "failed", "empty"},      {"damaged.doc", "failed", "damaged"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(by_name.count(c.name));
    const Json& record = by_name[c.name];
    EXPECT_EQ(record["status"], c.status);
    // Each document, good or bad, is tried exactly once.
    EXPECT_EQ(record["attempts"], 1);
    if (c.cause) {
      EXPECT_EQ(record["cause"], c.cause);
      const std::string message = record["message"];
      EXPECT_NE(result.out.find(message + "\r\n"), std::string::npos) << message;
      EXPECT_TRUE(record["pdf"].is_null());
      continue;
    }
    EXPECT_TRUE(record["cause"].is_null());
    const std::string pdf =
        record.contains("pdf_hex") ? in_ + "/Bericht \xff.pdf" : record["pdf"].get<std::string>();
    // The record's page count and byte count must match the PDF actually written.
    EXPECT_EQ(record["pages"], PdfPages(pdf));
    EXPECT_EQ(record["bytes"], ReadFileBytes(pdf).size());
  }
  // Builds two lowercase hex digits for each byte of the whole path. For example, '/' (0x2f) gives
  // "2f" and the byte 0xff gives "ff". A buffer of 3 holds the two digits and snprintf's
  // terminator.
  EXPECT_EQ(by_name["Bericht \xff.pptx"]["source_hex"], [&] {
    std::string hex;
    for (unsigned char c : in_ + "/Bericht \xff.pptx") {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", c);
      hex += digits;
    }
    return hex;
  }());
  const Json fonts = by_name["fonts.rtf"]["fonts"];
  // Which font stands in for one that no machine has depends on the fonts
  // installed; that one does, with other metrics, is what counts.
  EXPECT_NE(std::find_if(fonts.begin(), fonts.end(),
                         [](const Json& font) {
                           return font["requested"] == "Nosuchfont Sans" &&
                                  !font["used"].get<std::string>().empty() &&
                                  font["same_metrics"] == false;
                         }),
            fonts.end())
      << fonts.dump();
  // This entry is compared as a whole object, so the Calibri entry must have exactly these three
  // keys and values.
  EXPECT_NE(std::find(fonts.begin(), fonts.end(),
                      Json{{"requested", "Calibri"}, {"used", "Carlito"}, {"same_metrics", true}}),
            fonts.end())
      << fonts.dump();
}

// Without --exit-status every case exits 0 except a bad settings value (1). With the option: 0
// when all converted, 2 when some failed, 3 when the time-out cut the run, 4 when nothing matched,
// and 1 for a missing single source.
TEST_F(RecordOfficeTest, TheExitStatusSaysHowTheRunWent) {
  const std::string slow = in_ + "/slow/slow.txt";
  dir_.MakeFolder("in/slow");
  WriteText(slow, 40000);
  dir_.MakeFolder("in/good");
  CopySample("Letter.rtf", in_ + "/good");
  dir_.MakeFolder("in/mixed");
  CopySample("Letter.rtf", in_ + "/mixed");
  { std::ofstream empty(in_ + "/mixed/empty.docx"); }
  dir_.MakeFolder("in/none");
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* morvik_settings;
    int with_option;
    int without;
  } kCases[] = {
      {"every document converted", {in_ + "/good/*.*"}, "ActivateTimeout=False\n", 0, 0},
      {"some failed", {in_ + "/mixed/*.*"}, "ActivateTimeout=False\n", 2, 0},
      {"the time-out cut the run", {in_ + "/slow/*.txt"}, "Timeout=2000\n", 3, 0},
      {"nothing matched", {in_ + "/none/*.docx"}, "ActivateTimeout=False\n", 4, 0},
      {"a missing single source", {in_ + "/none/gone.docx"}, "ActivateTimeout=False\n", 1, 0},
      {"a bad settings value", {in_ + "/good/*.*"}, "ActivateTimeout=maybe\n", 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetSettings(Settings(c.morvik_settings));
    std::vector<std::string> args = {"--exit-status"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Mk(args).exit_code, c.with_option);
    EXPECT_EQ(Mk(c.args).exit_code, c.without);
    // A PDF is written beside its source when no destination is given. Without this removal, a
    // later case's *.* would also pick up Letter.pdf as a source.
    for (const char* folder : {"/good", "/mixed"}) {
      std::remove((in_ + folder + "/Letter.pdf").c_str());
    }
  }
}

TEST_F(RecordOfficeTest, AReportThatCannotBeCreatedStopsTheRunBeforeItsFirstDocument) {
  CopySample("Letter.rtf", in_);
  // A folder that every user may write, as /tmp: what another user put
  // there beforehand must not turn the record against root, its writer.
  const std::string shared = dir_.MakeFolder("shared");
  // 01777 is a world-writable folder with the sticky bit, like /tmp.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string secret = dir_.WriteFile("secret", "root's own\n");
  // A symbolic link and a hard link both point at secret; the end of the test checks that secret
  // was not changed through either.
  ASSERT_EQ(symlink(secret.c_str(), (shared + "/link.jsonl").c_str()), 0);
  ASSERT_EQ(link(secret.c_str(), (shared + "/other-name.jsonl").c_str()), 0);
  ASSERT_EQ(mkfifo((shared + "/fifo.jsonl").c_str(), 0666), 0);
  const std::string others = dir_.WriteFile("shared/others.jsonl", "nobody's own\n");
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // Giving the file to nobody needs root, as this test's setup assumes.
  ASSERT_EQ(chown(others.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(chmod(others.c_str(), 0666), 0);
  const struct {
    std::string path;
    std::string reason;
  } kCases[] = {
      {dir_.MakeFolder("a folder"), "it is a folder"},
      {shared + "/link.jsonl", "it is a symbolic link, which is not followed"},
      {shared + "/other-name.jsonl", "it is a regular file with other names (hard links)"},
      {shared + "/fifo.jsonl", "it is a FIFO, not a regular file"},
      {others, "it belongs to another user (uid " + std::to_string(nobody->pw_uid) +
                   ") in a folder that others may write"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    // For every refused path the run must end with 1 before converting anything: nothing on
    // standard output, one line on standard error, and no Letter.pdf.
    ChildResult result = Mk({"--report=" + c.path, "--exit-status", in_ + "/*.*"});

    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "mk: The report file " + c.path + " cannot be created: " + c.reason + ".\r\n");
    EXPECT_FALSE(PathExists(in_ + "/Letter.pdf"));
  }
  EXPECT_EQ(ReadFileBytes(secret), "root's own\n");
  EXPECT_EQ(ReadFileBytes(others), "nobody's own\n");

  // A file of the writer's own there is emptied and holds the record.
  const std::string own = dir_.WriteFile("shared/own.jsonl", std::string(5000, 'x') + "\n");
  // Two records, one document and the run, with no trace of the 5000 x's: the writer's own file is
  // cut to nothing before the record is written.
  ChildResult result = Mk({"--report=" + own, "--exit-status", in_ + "/*.*"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::vector<Json> records = ReadReport(own);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["status"], "done");
}

TEST_F(RecordOfficeTest, AFullDiskUnderTheReportEndsTheRunAfterTheDocumentInHand) {
  // Names as long as a file system allows make long records: a few fill a
  // page.
  const std::string stem(200, 'n');
  // Suffixes 10 to 21 all have two digits, so every name has the same length and each record has
  // nearly the same size.
  for (int i = 0; i < 12; ++i) {
    WriteText(in_ + "/" + stem + std::to_string(10 + i) + ".txt", 3);
  }
  const std::string disk = dir_.MakeFolder("disk");
  // Two pages, one of them taken: the record has one page.
  const SmallFileSystem small(disk, "8k");
  if (!small.mounted()) GTEST_SKIP() << small.error();
  const std::string report = disk + "/report.jsonl";
  for (const char* engines : {"1", "2"}) {
    SCOPED_TRACE(engines);
    // Both files are removed at the start of each pass, so each engine count starts from the same
    // free space.
    std::remove(report.c_str());
    std::remove((disk + "/filler").c_str());
    // The unnamed stream is destroyed at the end of this statement, which flushes the 4096 bytes
    // before mk starts.
    std::ofstream(disk + "/filler") << std::string(4096, 'f');
    SetSettings(Settings(std::string("ActivateTimeout=False\nEngines=") + engines + "\n"));
    const std::string out = dir_.MakeFolder(std::string("out") + engines);

    ChildResult result = Mk({"--report=" + report, "--exit-status", in_ + "/*.txt", out});

    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "mk: The report file " + report + " cannot be written: the disk is full.\r\n");
    // The document whose line failed is the last one of the run; every line
    // before it is in the record, and nothing after it.
    const std::vector<Json> records = ReadReport(report);
    ASSERT_FALSE(records.empty());
    // The console must be the header followed only by Convert lines; a time-out or other line
    // would fail the prefix or per-line checks below.
    const std::string header = Header({"Destination for PDFs: " + out + "/"});
    ASSERT_EQ(result.out.rfind(header, 0), 0u) << result.out;
    std::istringstream lines(result.out.substr(header.size()));
    std::vector<std::string> sources;
    for (std::string line; std::getline(lines, line);) {
      ASSERT_EQ(line.rfind("Convert ", 0), 0u) << line;
      // getline strips the '\n' but keeps the '\r'. substr(8) skips the 8 characters of "Convert
      // ", which leaves the source path.
      const std::string done = " to PDF...done.\r";
      ASSERT_EQ(line.substr(line.size() - done.size()), done) << line;
      sources.push_back(line.substr(8, line.size() - 8 - done.size()));
    }
    // One console line more than records: the document whose record did not fit. Fewer than 12
    // lines shows that the run stopped early instead of going on.
    ASSERT_EQ(sources.size(), records.size() + 1) << result.out;
    ASSERT_LT(sources.size(), 12u);
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i]["source"], sources[i]);
      EXPECT_EQ(records[i]["status"], "done");
    }
    // The out folder also holds the last document's PDF, even though its record did not fit.
    EXPECT_EQ(FolderEntries(out).size(), records.size() + 1);
    EXPECT_TRUE(EngineProcesses(pid_).empty()) << "mk left an engine running";
    EXPECT_TRUE(FolderEntries(temp_dir_).empty()) << "mk left temporary files behind";
  }
}

TEST_F(RecordOfficeTest, AFullFileSystemWhereTheEngineWritesIsNamedAsSuch) {
  CopySample("Letter.rtf", in_);
  // Random digits: a PDF of megabytes, which the office cannot store.
  {
    std::ofstream big(in_ + "/big.txt");
    // A xorshift step: each line gets a new 64-bit value in hex, so the text hardly repeats.
    uint64_t bits = 88172645463325252u;
    for (int i = 0; i < 30000; ++i) {
      bits ^= bits << 13, bits ^= bits >> 7, bits ^= bits << 17;
      big << "line " << i << ": " << std::hex << bits << std::dec << "\n";
    }
  }
  SetSettings(Settings("ActivateTimeout=False\nEngines=1\n"));
  const struct {
    const char* name;
    const char* size;
    std::string source;
    std::string failure;  // the lines after the progress text
  } kCases[] = {
      // The office starts; the large PDF does not fit.
      {"no room for a PDF", "1m", in_ + "/big.txt",
       "...failed.\r\nError: The PDF file {out}/big.pdf was not written.\r\n"},
      // The office takes a long document with its pictures for damaged.
      {"no room for a document's parts", "1m", CorpusReal() + "/docs/text/bug59058.docx",
       "...failed.\r\nError: The office engine cannot write its files in {temp}: No space left "
       "on device\r\n"},
      // The office cannot write its profile, and ends without a word.
      {"no room for a profile", "256k", in_ + "/Letter.rtf",
       "...failed.\r\nError: Fehler bei der Serverausf\xC3\xBChrung, ClassID: "
       "{DC6F290F-60A5-4558-ABDB-79029FA613A8}\r\nthe office program "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A missing real-world document skips only its own case. A failed mount, below, skips the
    // whole test at its first case.
    if (!PathExists(c.source)) continue;  // a real-world document, not here
    // The engine's temporary files go to TMPDIR, set below to this small file system.
    const std::string temp = dir_.MakeFolder(std::string("temp-") + c.size);
    const SmallFileSystem small(temp, c.size);
    if (!small.mounted()) GTEST_SKIP() << small.error();

    const std::string out = dir_.MakeFolder(std::string("out-") + c.name);

    ChildResult result =
        StartMk({"--report=" + report_, c.source, out}, BuiltMkPath(), {{"TMPDIR", temp}})->Wait();

    // How the last line ends, whatever it begins with.
    const std::string no_room =
        "office engine cannot write its files in " + temp + ": No space left on device";
    std::string failure = c.failure;
    // Only the first {out} and the first {temp} in the expected text are replaced.
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"{out}", out}, {"{temp}", temp}}) {
      if (failure.find(name) != std::string::npos)
        failure.replace(failure.find(name), name.size(), value);
    }
    const std::string progress =
        Header({"Destination for PDFs: " + out + "/"}) + Progress(c.source);
    // The console must begin with the header, the progress text and the failure lines. In the
    // profile case that check covers only the start of the last line.
    EXPECT_EQ(result.out.substr(0, progress.size() + failure.size()), progress + failure);
    // However the last line begins, it must end with the no-space message and "\r\n".
    EXPECT_EQ(result.out.substr(result.out.size() - no_room.size() - 2), no_room + "\r\n");
    const std::vector<Json> records = ReadReport(report_);
    // One document record and the run's summary; its cause is no-space and no PDF is left in out.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["cause"], "no-space");
    const std::string message = records[0]["message"];
    EXPECT_EQ(message.substr(message.size() - no_room.size()), no_room);
    EXPECT_EQ(FolderEntries(out), std::vector<std::string>{});
  }
}

TEST_F(RecordOfficeTest, ARunCutShortRecordsItsEndAndHowLongTheDocumentRan) {
  WriteText(in_ + "/slow.txt", 40000);
  const struct {
    const char* name;
    const char* morvik_settings;
    int signal;  // sent 2 s after the progress text; 0 for none
    std::string_view message;
    const char* cause;
  } kCases[] = {
      {"Ctrl+C", "ActivateTimeout=False\n", SIGINT, supervision_messages::kConversionAborted,
       "interrupted"},
      {"the time-out", "ActivateTimeout=True\nTimeout=2000\n", 0,
       supervision_messages::kTimeoutReached, "timeout"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetSettings(Settings(c.morvik_settings));
    auto mk = StartMk({"--report=" + report_, "--exit-status", in_ + "/*.txt"});
    // Ctrl+C is sent 2 s after this line appears. For the time-out case the 2000 ms limit does the
    // cutting, so both kinds of end give at least 1.9 seconds.
    ASSERT_TRUE(mk->WaitForOutput("Convert " + in_ + "/slow.txt to PDF", std::chrono::seconds(60)));
    if (c.signal) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      mk->Signal(c.signal);
    }
    ChildResult result = mk->Wait();

    // Under --exit-status, an interrupted run and a timed-out run both end with 3.
    EXPECT_EQ(result.exit_code, 3);
    const std::vector<Json> records = ReadReport(report_);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["status"], "failed");
    EXPECT_EQ(records[0]["cause"], c.cause);
    // The message as its line prints it, after the line break before it.
    EXPECT_EQ("\r\n" + records[0]["message"].get<std::string>(), c.message);
    EXPECT_GE(records[0]["seconds"], 1.9);
    EXPECT_LT(records[0]["seconds"], 60);
    EXPECT_EQ(records[1]["run"]["ended"],
              c.cause == std::string("timeout") ? "timeout" : "interrupted");
    EXPECT_EQ(records[1]["run"]["failed"], 1);
  }
}

TEST_F(RecordOfficeTest, AKilledRunLeavesOnlyWholeLines) {
  for (int i = 0; i < 12; ++i) WriteText(in_ + "/d" + std::to_string(i) + ".txt", 30);
  SetSettings(Settings("ActivateTimeout=False\n"));
  // Four kill times, from the start of the run to well into the batch, to catch the report at
  // different points in its writing.
  for (int kill_after_ms : {300, 1500, 2500, 4000}) {
    SCOPED_TRACE(kill_after_ms);
    auto mk = StartMk({"--report=" + report_, in_ + "/*.txt",
                       dir_.MakeFolder("out" + std::to_string(kill_after_ms))});
    std::this_thread::sleep_for(std::chrono::milliseconds(kill_after_ms));
    mk->Signal(SIGKILL);
    mk->Wait();
    const std::string bytes = ReadFileBytes(report_);
    // Whatever moment the kill lands on, the file is either empty or ends in a newline.
    EXPECT_TRUE(bytes.empty() || bytes.back() == '\n') << bytes;
    // Parsing again fails the test for any line that is not a whole JSON object; the returned
    // records are not needed.
    ReadReport(report_);
  }
}

TEST_F(RecordOfficeTest, EveryBrokenOrProtectedRealWorldFileIsNamedWithItsCause) {
  // The real-world documents lie beside the project (or where MK_CORPUS_REAL
  // says).
  const std::string corpus = CorpusReal() + "/hard";
  if (!PathExists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  SetSettings(Settings("ActivateTimeout=True\nTimeout=120000\n"));
  for (const char* kind : {"corrupt", "empty", "encrypted"}) {
    SCOPED_TRACE(kind);
    const std::string out = dir_.MakeFolder(std::string("out-") + kind);
    ChildResult result = Mk({"--report=" + report_, corpus + "/" + kind + "/*.*", out});
    for (const Json& record : ReadReport(report_)) {
      // The run's summary line has no source and is skipped.
      if (record.contains("run")) continue;
      const std::string source = record["source"];
      SCOPED_TRACE(source);
      // Excel opens a workbook with its default password without asking; an
      // empty text is an empty page; the office reads what a fuzzer left of
      // a Word document.
      if (source.find("protect.xlsx") != std::string::npos ||
          source.find("empty.txt") != std::string::npos ||
          source.find("clusterfuzz-testcase") != std::string::npos) {
        EXPECT_EQ(record["status"], "done");
        continue;
      }
      EXPECT_EQ(record["status"], "failed");
      // A failed record whose cause is null becomes "" here, which fails the check below.
      const std::string cause = record["cause"].is_null() ? "" : record["cause"].get<std::string>();
      EXPECT_TRUE(cause == "empty" || cause == "damaged" || cause == "password" ||
                  cause == "unreadable")
          << cause << ": " << record["message"];
    }
  }
}

}  // namespace
}  // namespace mk::testing
