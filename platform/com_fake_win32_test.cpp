// mk.exe against the fake office automation server as a registered COM
// in-process server: the calls cross real COM (CoCreateInstance, IDispatch,
// VARIANT, SAFEARRAY, BSTR). The same run of mk_fake.exe, which serves the
// same fake inside its own process, must print the same bytes and make the
// same calls, argument kinds and references included.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/automation.h"
#include "testing/file_bytes.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/win32/win32_test_support.h"

namespace mk {
namespace {

using testing::win32::ProcessOptions;
using testing::win32::ProcessResult;
using testing::win32::RunProcess;

// The class id that mk.exe asks the factory for; the first logged call must name it.
constexpr char kClassId[] = "{DC6F290F-60A5-4558-ABDB-79029FA613A8}";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A line counts only once its '\n' is found, so text after the last line end is dropped: "a\nb"
  // gives {"a"}.
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

/// The system's text for status, or the runtime's fallback.
std::string StatusText(automation::HResult status) {
  std::string text = automation::SystemMessageText(status);
  char fallback[32];
  // Eight upper-case hex digits with leading zeros, e.g. status 0x80020005 gives "OLE-Fehler
  // 80020005".
  std::snprintf(fallback, sizeof fallback, "OLE-Fehler %.8X", static_cast<unsigned>(status));
  return text.empty() ? fallback : text;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines) {
    if (l == line) return true;
  }
  return false;
}

class ComFakeTest : public ::testing::Test {
 protected:
  // config_ is declared before appdata_, so its path exists when appdata_ is built from it.
  ComFakeTest() : appdata_(config_.path()) {
    config_.WriteFile("MorvikMaker\\mk.ini", "[GENERAL]\r\nUseTaggedPDF=1\r\n");
    source_ = work_.WriteFile("Report #1.odt", "not a real document");
  }

  struct Run {
    ProcessResult result;
    std::vector<std::string> calls;
  };

  /// Runs program on the source with the fault script (a "log" line is added).
  Run Mk(const std::string& program, const std::string& script) {
    // A fresh log name on every run, so the second run of MkBothWays never reads or appends to the
    // first run's calls.
    static int runs = 0;
    std::string log = work_ / ("calls" + std::to_string(++runs) + ".log");
    std::string script_path = work_.WriteFile("script.txt", script + "\nlog " + log + "\n");
    ProcessOptions options;
    options.args = {source_};
    options.env = {{"MK_FAKE_AUTOMATION", script_path}};
    options.working_dir = work_.path();
    options.timeout_ms = 60000;
    Run run{RunProcess(program, options), {}};
    EXPECT_FALSE(run.result.timed_out);
    run.calls = Lines(testing::ReadFileBytes(log));
    ::DeleteFileA((work_ / "Report #1.pdf").c_str());
    return run;
  }

  /// mk.exe through COM, then mk_fake.exe in-process: the same bytes out,
  /// the same calls made. The COM run is returned.
  Run MkBothWays(const std::string& script) {
    // Both programs get the same script, source and environment, so any difference in output, exit
    // code or call log comes from the COM path.
    Run com = Mk(testing::win32::MkExePath(), script);
    Run direct = Mk(testing::win32::MkFakeExePath(), script);
    EXPECT_EQ(com.result.out, direct.result.out);
    EXPECT_EQ(com.result.exit_code, direct.result.exit_code);
    EXPECT_EQ(com.calls, direct.calls);
    return com;
  }

  testing::TempDir config_;
  testing::TempDir work_;
  testing::WithConfigHome appdata_;
  std::string source_;
};

TEST_F(ComFakeTest, AConversionMakesTheLateBoundCallsThroughCOM) {
  testing::win32::ScopedServerRegistration registered;
  Run run = MkBothWays("");
  EXPECT_NE(run.result.out.find("Convert " + source_ + " to PDF...done.\r\n"), std::string::npos)
      << run.result.out;
  EXPECT_EQ(run.result.exit_code, 0u);

  // The '#' of the file name appears as %23 in the URL, and backslashes of the temp path become
  // slashes.
  std::string url = "file:///" + work_.path() + "/Report %231";
  for (char& c : url) {
    if (c == '\\') c = '/';
  }
  ASSERT_FALSE(run.calls.empty());
  EXPECT_EQ(run.calls.front(), std::string("Factory.CreateObject create(text:") + kClassId + ")");
  for (const std::string& call : std::vector<std::string>{
           "ServiceManager.createInstance method(text:com.sun.star.frame.Desktop)",
           "ServiceManager.Bridge_GetStruct method(text:com.sun.star.beans.PropertyValue)",
           "Struct.Name put(ref(text):Hidden)",
           "Struct.Value put(ref(variant):bool:-1)",
           "Struct.Value put(ref(variant):bool:0)",
           "Desktop.loadComponentFromURL method(text:" + url +
               ".odt, text:_blank, i4:0, ref(variant):array[2])",
           "ServiceManager.Bridge_GetValueObject get()",
           "ValueObject.set method(text:[]com.sun.star.beans.PropertyValue, "
           "ref(variant):array[19])",
           "Struct.Value put(ref(variant):object:ValueObject)",
           "Document.StoreToURL method(text:" + url + ".pdf, ref(variant):array[2])",
       }) {
    EXPECT_TRUE(Contains(run.calls, call)) << call;
  }
  ASSERT_GE(run.calls.size(), 2u);
  // The document is closed before the desktop is terminated, and these are the last two calls
  // made.
  EXPECT_EQ(run.calls[run.calls.size() - 2], "Document.Close method(bool:0)");
  EXPECT_EQ(run.calls.back(), "Desktop.Terminate method()");
}

TEST_F(ComFakeTest, ServerFailuresGiveTheRuntimesTexts) {
  testing::win32::ScopedServerRegistration registered;
  const struct {
    const char* script;
    std::string error;
  } kCases[] = {
      {"status loadComponentFromURL 80020006",
       "Error: Die Methode 'loadComponentFromURL' wird vom Automatisierungsobjekt nicht "
       "unterstützt\r\n"},
      {"exception loadComponentFromURL 80004005 Die Datei ist beschädigt. ..\t",
       "Error: Die Datei ist beschädigt\r\n"},
      {"status createInstance 80020005",
       "Error: " + StatusText(automation::kDispTypeMismatch) + "\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.script);
    Run run = MkBothWays(c.script);
    // A server failure is reported on the output and still ends with exit code 0.
    EXPECT_NE(run.result.out.find("...failed.\r\n" + c.error), std::string::npos) << run.result.out;
    EXPECT_EQ(run.result.exit_code, 0u);
  }
}

TEST_F(ComFakeTest, AnUnregisteredServerNamesTheClassId) {
  testing::win32::ScopedServerRegistration unregistered(false);
  std::string status_text = StatusText(automation::kClassNotRegistered);
  // Only mk.exe is run, and no call may be logged because creating the object fails first.
  Run run = Mk(testing::win32::MkExePath(), "");
  // Where the system has no text (Wine), the runtime's fallback names the status.
  EXPECT_NE(run.result.out.find("...failed.\r\nError: " + status_text + ", ClassID: " + kClassId +
                                "\r\n"),
            std::string::npos)
      << run.result.out;
  EXPECT_EQ(run.result.exit_code, 0u);
  EXPECT_TRUE(run.calls.empty());
}

}  // namespace
}  // namespace mk
