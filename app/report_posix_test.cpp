// The report file of a real process: a path that is not UTF-8, a process
// killed while it writes, a write cut short by the file size limit.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/report.h"
#include "testing/child_roles.h"
#include "testing/file_bytes.h"
#include "testing/temp_dir.h"

namespace mk {
namespace {

using nlohmann::json;
using testing::ChildOptions;
using testing::ChildRole;
using testing::ReadFileBytes;
using testing::TempDir;

constexpr const char kReportVariable[] = "MK_TEST_REPORT";

/// Records of many lengths up to most of a page: a line may cross a page
/// boundary of the file where it would start, or not.
DocumentRecord SomeRecord(int i) {
  DocumentRecord record;
  record.source = "/in/" + std::string(static_cast<size_t>(i % 41) * 43, 'd') + ".doc";
  record.done = i % 3 != 0;
  if (!record.done) {
    record.cause = FailureCause::kDamaged;
    record.message = "Error: The document " + record.source + " is damaged.";
  }
  record.pages = i;
  return record;
}

int WriteRecordsForEver() {
  auto report = ReportFile::Create(std::getenv(kReportVariable), nullptr);
  if (!report) return 2;
  for (int i = 0;; ++i) {
    if (!report->Write(SomeRecord(i))) return 3;
  }
}
const ChildRole kWritesForEver("report_writes_for_ever", WriteRecordsForEver);

/// Writes until the file size limit cuts a line short, then a short line
/// that would still fit; 0 when the writer said why the line did not fit
/// and refused the short line after it.
int WriteUntilTheLimit() {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{10000, 10000};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
  const std::string path = std::getenv(kReportVariable);
  auto report = ReportFile::Create(path, nullptr);
  if (!report) return 3;
  for (int i = 0; i < 1000; ++i) {
    std::string error;
    if (!report->Write(SomeRecord(i), &error)) {
      if (error !=
          "The report file " + path + " cannot be written: the file is as large as it may grow.")
        return 6;
      return report->Write(RunRecord{}) ? 7 : 0;
    }
  }
  return 5;
}
const ChildRole kWritesToTheLimit("report_writes_to_the_limit", WriteUntilTheLimit);

/// Every line of text is whole JSON with its line end. After the last one,
/// blanks may stand that were to carry a line onto the next page.
void ExpectOnlyWholeLines(const std::string& text) {
  const size_t end = text.find_last_not_of(' ');
  ASSERT_TRUE(end == std::string::npos || text[end] == '\n') << "a line without its end";
  std::istringstream in(text.substr(0, end + 1));
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(json::accept(line)) << line.substr(0, 200);
  }
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(ReportPosixTest, PathThatIsNotUtf8KeepsItsBytes) {
  DocumentRecord record;
  record.source = "/in/caf\xE9.doc";    // Latin-1
  record.pdf = "/out/caf\xC3\xA9.pdf";  // UTF-8
  const json object = json::parse(ReportLine(record));
  EXPECT_EQ(object["source"], "/in/caf\xEF\xBF\xBD.doc");
  EXPECT_EQ(object["source_hex"], "2f696e2f636166e92e646f63");
  EXPECT_EQ(object["pdf"], "/out/caf\xC3\xA9.pdf");
  EXPECT_FALSE(object.contains("pdf_hex"));
}

TEST(ReportPosixTest, KilledWriterLeavesOnlyWholeLines) {
  TempDir dir;
  const std::string path = dir / "report.jsonl";
  for (int64_t bytes : {0, 1, 3000, 20000, 100000, 300000, 1000000, 2000000, 4000000}) {
    SCOPED_TRACE(bytes);
    ChildOptions options;
    options.env = {{kReportVariable, path}};
    auto child = kWritesForEver.Start(options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (FileSize(path) < bytes && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    child->Signal(SIGKILL);
    const testing::ChildResult result = child->Wait();
    EXPECT_EQ(result.term_signal, SIGKILL) << result.err;
    ExpectOnlyWholeLines(ReadFileBytes(path));
  }
}

TEST(ReportPosixTest, LineCutShortIsTakenBack) {
  TempDir dir;
  const std::string path = dir / "report.jsonl";
  ChildOptions options;
  options.env = {{kReportVariable, path}};
  const testing::ChildResult result = kWritesToTheLimit.Run(options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string text = ReadFileBytes(path);
  EXPECT_FALSE(text.empty());
  ExpectOnlyWholeLines(text);
}

}  // namespace
}  // namespace mk
