// The README's recipes for GNU parallel, read from the README and run as they
// are written there (with the test's folders for /data/in and /data/out) on
// the built mk and the real office suite.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/office_test.h"

namespace mk::testing {
namespace {

/// text with its one from replaced by to; a failure when text has no from
/// (the README changed under the test).
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "no '" << from << "' in:\n" << text;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

/// The README's shell block that starts with first_lines, without its fences.
std::string ReadmeRecipe(const std::string& first_lines) {
  const std::string readme = ReadFileBytes(std::string(MK_SAMPLES_DIR) + "/../README.md");
  const size_t start = readme.find("```sh\n" + first_lines);
  EXPECT_NE(start, std::string::npos) << "the README has no recipe that starts with\n"
                                      << first_lines;
  if (start == std::string::npos) return "false";
  const size_t body = start + 6;
  return readme.substr(body, readme.find("```\n", body) - body);
}

/// The recipe across machines, without its first line of folders and
/// machines (the test sets them), and with the test's stand-in for ssh.
std::string MachinesRecipe() {
  const std::string kFirst =
      "in=/data/in out=/data/out shares=/data/shares machines=1/alice@host1,1/host2,1/:\n";
  const std::string recipe = Replace(ReadmeRecipe(kFirst), kFirst, "");
  return Replace(recipe, "parallel -S", "parallel --ssh \"$fake_ssh\" -S");
}

constexpr char kFakeSsh[] = R"sh(#!/bin/sh
# ssh [options] host [--] command: runs the command here, with the login
# shell in SHELL as sshd gives it (GNU parallel's remote wrapper runs the job
# with $SHELL, and the test's own environment may have none).
export SHELL=/bin/sh
while :; do
  case $1 in
    -[lpoiFJS]) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
shift
[ "${1-}" = "--" ] && shift
exec sh -c "$*"
)sh";

struct Document {
  const char* sample;
  const char* name;  // the copy's name
  const char* text;  // a text that only its PDF holds
};

const Document kDocuments[] = {
    {"Report.docx", "Annual report \xC3\xA4.docx", "Report second page"},
    {"Minutes.doc", "Minutes.doc", "Minutes second page"},
    {"Notes.odt", "Notes.odt", "Notes second page"},
    {"Letter.rtf", "Letter.rtf", "Letter second page"},
    {"Readme.txt", "Readme.txt", "Second line of the readme"},
    {"Page.html", "Page.html", "Page web text"},
    {"Budget.xlsx", "Budget.xlsx", "Budget sheet"},
    {"Sales.xls", "Sales.xls", "Sales sheet"},
    {"Stock.ods", "Stock.ods", "Stock sheet"},
    {"Pitch.pptx", "Pitch.pptx", "Pitch second slide"},
    {"Lecture.ppt", "Lecture.ppt", "Lecture second slide"},
    {"Overview.odp", "Overview.odp", "Overview second slide"},
};

std::string Stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

/// Every PDF below folder, by path.
std::vector<std::string> PdfsBelow(const std::string& folder) {
  std::vector<std::string> pdfs;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().extension() == ".pdf") pdfs.push_back(entry.path().string());
  }
  std::sort(pdfs.begin(), pdfs.end());
  return pdfs;
}

/// The job log's lines after its heading, split at tabs.
std::vector<std::vector<std::string>> JobLog(const std::string& path) {
  std::vector<std::vector<std::string>> jobs;
  std::istringstream in(ReadFileBytes(path));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    jobs.push_back(fields);
  }
  return jobs;
}

/// The processes whose command line mentions text.
std::vector<std::string> ProcessesMentioning(const std::string& text) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command_line = ReadFileBytes(entry.path().string() + "/cmdline");
    std::replace(command_line.begin(), command_line.end(), '\0', ' ');
    if (command_line.find(text) != std::string::npos) found.push_back(pid + " " + command_line);
  }
  return found;
}

class ParallelRecipeTest : public OfficeTest {
 protected:
  void SetUp() override {
    if (Shell("command -v parallel").empty()) GTEST_SKIP() << "GNU parallel is not installed";
    in_ = dir_.MakeFolder("in");
    out_ = dir_.MakeFolder("out");
    shares_ = dir_.path() + "/shares";
  }

  void CopyDocuments(size_t count) {
    for (size_t i = 0; i < count; ++i) CopySample(kDocuments[i].sample, in_, kDocuments[i].name);
  }

  /// Runs recipe with sh in the work folder, with mk of this build first on
  /// PATH and two jobs. GNU parallel's exit status is the number of jobs that
  /// failed.
  ChildResult RunRecipe(const std::string& recipe, int failed_jobs = 0) {
    ChildOptions options;
    options.args = {"-eu", "-c", recipe};
    const std::string mk_folder = BuiltMkPath().substr(0, BuiltMkPath().rfind('/'));
    const char* path = getenv("PATH");
    options.env = {{"PATH", mk_folder + ":" + (path ? path : "/usr/bin:/bin")},
                   {"HOME", dir_.MakeFolder("home")},
                   {"PARALLEL", "--will-cite"},
                   {"XDG_CONFIG_HOME", settings_dir_.path()},
                   {"TMPDIR", temp_dir_},
                   {"in", in_},
                   {"out", out_},
                   {"shares", shares_},
                   {"machines", "1/alice@host1,1/host2,1/:"},
                   {"fake_ssh", dir_.WriteFile("ssh", kFakeSsh)}};
    chmod((dir_ / "ssh").c_str(), 0755);
    options.working_dir = work_dir_;
    options.timeout = std::chrono::seconds(600);
    auto child = Child::Start("/bin/sh", options);
    const ChildResult result = child->Wait();
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, failed_jobs) << result.out << result.err;
    // The engines' profiles are in the test's temporary folder.
    EXPECT_EQ(ProcessesMentioning(temp_dir_), std::vector<std::string>{})
        << "an engine outlived its job";
    EXPECT_TRUE(FolderEntries(temp_dir_).empty()) << "a job left temporary files behind";
    return result;
  }

  std::vector<std::vector<std::string>> Jobs() const { return JobLog(work_dir_ + "/mk-jobs.log"); }

  /// Each of the first count documents has one PDF of its own name, with its
  /// own text, and there is no other PDF.
  void ExpectOnePdfEach(size_t count) {
    const std::vector<std::string> pdfs = PdfsBelow(out_);
    std::vector<std::string> names;
    for (const std::string& pdf : pdfs) names.push_back(pdf.substr(pdf.rfind('/') + 1));
    std::vector<std::string> expected;
    for (size_t i = 0; i < count; ++i) expected.push_back(Stem(kDocuments[i].name) + ".pdf");
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    for (size_t i = 0; i < count; ++i) {
      const std::string name = Stem(kDocuments[i].name) + ".pdf";
      SCOPED_TRACE(name);
      auto pdf = std::find_if(pdfs.begin(), pdfs.end(), [&](const std::string& path) {
        return path.size() > name.size() &&
               path.compare(path.size() - name.size() - 1, std::string::npos, "/" + name) == 0;
      });
      if (pdf == pdfs.end()) continue;
      EXPECT_GE(PdfPages(*pdf), 1);
      EXPECT_NE(PdfText(*pdf).find(kDocuments[i].text), std::string::npos);
    }
  }

  std::string in_;
  std::string out_;
  std::string shares_;
};

TEST_F(ParallelRecipeTest, EachMachineConvertsItsShareAsOneBatchAndTheRecordsTellTheFailures) {
  CopyDocuments(std::size(kDocuments));
  // A document the office cannot read: its job fails, and its record says
  // why.
  dir_.WriteFile("in/Broken.xlsx", std::string("PK\3\4 not a zip archive"));
  RunRecipe(MachinesRecipe(), 1);
  const auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 3u);
  std::vector<std::string> hosts;
  int failed = 0;
  for (const auto& job : jobs) {
    ASSERT_GE(job.size(), 8u);
    SCOPED_TRACE(job.back());
    EXPECT_TRUE(job[6] == "0" || job[6] == "2");
    failed += job[6] == "2";
    hosts.push_back(job[1]);
  }
  EXPECT_EQ(failed, 1);
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  EXPECT_GE(hosts.size(), 2u) << "the shares went to one machine only";
  ExpectOnePdfEach(std::size(kDocuments));
  // The documents are untouched.
  EXPECT_EQ(FolderEntries(in_).size(), std::size(kDocuments) + 1);

  // The README's way to list the failed documents, and to run them again.
  const std::string look = ReadmeRecipe("cat \"$shares\"/*.jsonl | jq");
  const size_t line_end = look.find('\n');
  const std::string listed = RunRecipe(look.substr(0, line_end)).out;
  EXPECT_EQ(listed.substr(0, listed.find('\t')), "damaged") << listed;
  EXPECT_NE(listed.find("/Broken.xlsx\n"), std::string::npos) << listed;
  CopySample("Budget.xlsx", in_, "Broken.xlsx");
  RunRecipe(look.substr(line_end + 1));
  EXPECT_NE(PdfText(out_ + "/Broken.pdf").find("Budget sheet"), std::string::npos);
}

}  // namespace
}  // namespace mk::testing
