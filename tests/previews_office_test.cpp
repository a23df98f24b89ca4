// The built mk with the real office suite, showing what it converted: a
// preview of every PDF (--previews) and the sheet of the run (--sheet), the
// sheet opened in a real headless browser; and what a run cut short or
// killed leaves of them.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "formats/file_url.h"
#include "testing/png_pixels.h"
#include "tests/office_test.h"

namespace mk::testing {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char kChromium[] = "/usr/bin/chromium";

std::vector<Json> ReadReport(const std::string& path) {
  std::vector<Json> records;
  std::istringstream lines(ReadFileBytes(path));
  for (std::string line; std::getline(lines, line);) {
    records.push_back(Json::parse(line, nullptr, /*allow_exceptions=*/false));
    EXPECT_TRUE(records.back().is_object()) << "not a whole record: " << line;
  }
  return records;
}

/// What a headless browser made of a page: its DOM or nothing, and the
/// messages of the page's console, which Chromium logs on standard error.
struct Browsed {
  bool ended = false;
  std::string dom;
  std::string console;
};

/// Opens url in Chromium, on a profile and a home of its own, with args
/// before it (--dump-dom, --screenshot=...).
Browsed Browse(const std::string& url, const std::vector<std::string>& args) {
  TempDir home;
  ChildOptions options;
  options.args = {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                  "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync",
                  "--user-data-dir=" + home.MakeFolder("profile"), "--enable-logging=stderr",
                  "--v=0"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.args.push_back(url);
  options.env = {{"HOME", home.path()}};
  options.timeout = std::chrono::seconds(120);
  const ChildResult result = RunChild(kChromium, options);
  Browsed browsed;
  browsed.ended = !result.timed_out && result.exit_code == 0;
  browsed.dom = result.out;
  for (const std::string& line : LinesStartingWith(result.err, "")) {
    if (line.find(":CONSOLE") != std::string::npos) browsed.console += line + "\n";
  }
  return browsed;
}

/// The values of attribute name in html, in order.
std::vector<std::string> AttributeValues(const std::string& html, const std::string& name) {
  std::vector<std::string> values;
  const std::string start = " " + name + "=\"";
  for (size_t at = html.find(start); at != std::string::npos; at = html.find(start, at + 1)) {
    const size_t from = at + start.size();
    values.push_back(html.substr(from, html.find('"', from) - from));
  }
  return values;
}

class PreviewsOfficeTest : public OfficeTest {
 protected:
  ChildResult Mk(std::vector<std::string> args) { return StartMk(std::move(args))->Wait(); }

  static bool HasChromium() { return access(kChromium, X_OK) == 0; }

  /// The picture at path: a whole PNG, 512 pixels on its longer side, with
  /// ink on it.
  static void ExpectPreview(const std::string& path) {
    SCOPED_TRACE(path);
    const PngPixels png = ReadPngPixels(path);
    ASSERT_TRUE(png.read);
    EXPECT_EQ(std::max(png.width, png.height), 512);
    EXPECT_GT(std::min(png.width, png.height), 100);
    EXPECT_GT(png.inked, 0.0001) << "a blank picture of a page that is not";
  }

  std::string in_ = dir_.MakeFolder("in");
  std::string report_ = dir_.path() + "/report.jsonl";
};

TEST_F(PreviewsOfficeTest, EveryDoneDocumentHasItsPreviewAndTheSheetShowsEveryDocument) {
  const std::vector<std::string> names = {
      "Report <b>&amp; \"quoted\" 'single'.docx", "Budget \xff.xlsx",
      "<img src=x onerror=alert(1)>.pptx"};
  CopySample("Report.docx", in_, names[0]);
  CopySample("Budget.xlsx", in_, names[1]);
  CopySample("Pitch.pptx", in_, names[2]);
  std::ofstream(in_ + "/fonts.rtf")
      << "{\\rtf1{\\fonttbl{\\f0 Nosuchfont Sans;}{\\f1 Calibri;}}\\f0 Hello \\f1 World\\par}";
  {
    std::ofstream damaged(in_ + "/damaged.doc");
    for (int i = 0; i < 3000; ++i) damaged.put(static_cast<char>((i * 7919) % 251));
  }
  // Overwrite: every run writes the same PDF names, so that its lines are
  // the same.
  const std::vector<std::string> sources = {in_ + "/*.*", "false", "true"};
  SetSettings(Settings("ActivateTimeout=False\n"));
  const ChildResult plain = Mk(sources);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  const struct {
    const char* name;
    const char* settings;
  } kCases[] = {
      {"plain PDFs", "ActivateTimeout=False\n"},
      {"PDFs that open with the settings' password",
       "ActivateTimeout=False\n[SECURITY]\nDocEncryption=True\nDocumentOpenPassword=s3cret\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetSettings(Settings(c.settings));
    chmod((settings_dir_ / "MorvikMaker/mk.ini").c_str(), 0600);  // it may hold a password
    const std::string previews = dir_.MakeFolder(std::string("previews ") + c.name);
    const std::string sheet = dir_.path() + "/" + c.name + ".html";
    std::vector<std::string> args = {"--previews=" + previews, "--sheet=" + sheet,
                                     "--report=" + report_};
    args.insert(args.end(), sources.begin(), sources.end());

    const ChildResult result = Mk(args);

    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, plain.out) << "the console is the same with and without the options";
    EXPECT_EQ(result.err, "");
    std::vector<Json> records = ReadReport(report_);
    ASSERT_EQ(records.size(), 6u);
    records.pop_back();
    std::map<std::string, std::string> preview_of;  // by the PDF's stem
    for (const Json& record : records) {
      SCOPED_TRACE(record.dump());
      ASSERT_TRUE(record.contains("preview"));
      if (record["status"] == "failed") {
        EXPECT_TRUE(record["preview"].is_null());
        EXPECT_FALSE(record.contains("preview_error"));
        continue;
      }
      const std::string pdf = record.contains("pdf_hex") ? in_ + "/Budget \xff.pdf"
                                                         : record["pdf"].get<std::string>();
      const std::string preview = record.contains("preview_hex")
                                      ? previews + "/Budget \xff.png"
                                      : record["preview"].get<std::string>();
      const std::string stem = pdf.substr(pdf.rfind('/') + 1, pdf.size() - pdf.rfind('/') - 5);
      EXPECT_EQ(preview, previews + "/" + stem + ".png");
      preview_of[stem] = preview;
      ExpectPreview(preview);
    }
    EXPECT_EQ(preview_of.size(), 4u);
    EXPECT_EQ(FolderEntries(previews).size(), 4u) << "one picture for each PDF, and nothing else";
  }

  if (!HasChromium()) GTEST_SKIP() << "no browser at " << kChromium;
  const std::string sheet = dir_.path() + "/plain PDFs.html";
  const std::string url = platform::PosixFileUrl(sheet);
  const Browsed page = Browse(url, {"--dump-dom"});
  ASSERT_TRUE(page.ended);
  EXPECT_EQ(page.console, "");
  const std::string& dom = page.dom;
  EXPECT_EQ(Count(dom, "<article "), 5u) << "a tile for each document";
  // No name made an element: the only images are the four pictures, each of
  // a preview file, and nothing else of a name's markup is there.
  const std::vector<std::string> pictures = AttributeValues(dom, "src");
  ASSERT_EQ(pictures.size(), 4u) << dom;
  for (const std::string& picture : pictures) {
    EXPECT_TRUE(ReadPngPixels(platform::PathOfFileUrl(picture)).read) << picture;
  }
  EXPECT_EQ(Count(dom, "<img "), 4u);
  EXPECT_EQ(Count(dom, "<b>"), 0u);
  EXPECT_EQ(Count(dom, "<script"), 0u);
  EXPECT_NE(dom.find("&lt;img src=x onerror=alert(1)&gt;.pptx"), std::string::npos);
  EXPECT_NE(dom.find("Report &lt;b&gt;&amp;amp; \"quoted\" 'single'.docx"), std::string::npos);
  EXPECT_NE(dom.find("Budget \\xff.xlsx"), std::string::npos);
  // The failure is marked and listed before the tiles, the substituted font
  // named.
  EXPECT_EQ(Count(dom, "class=\"tile failed\""), 1u);
  EXPECT_EQ(Count(dom, "class=\"tile done fonts\""), 1u);
  const size_t failure = dom.find("damaged.doc</a>: damaged</li>");
  EXPECT_LT(failure, dom.find("<article "));
  EXPECT_NE(dom.find("Nosuchfont Sans \xe2\x86\x92 "), std::string::npos);
  EXPECT_NE(dom.find("Finished in "), std::string::npos);

  TempDir shots;
  const std::string shot = shots.path() + "/sheet.png";
  const Browsed screenshot =
      Browse(url, {"--screenshot=" + shot, "--window-size=1280,1400", "--hide-scrollbars"});
  ASSERT_TRUE(screenshot.ended);
  EXPECT_EQ(screenshot.console, "") << "the page's console";
  const PngPixels picture = ReadPngPixels(shot);
  ASSERT_TRUE(picture.read);
  EXPECT_EQ(picture.width, 1280);
  EXPECT_GT(picture.inked, 0.01);
}

TEST_F(PreviewsOfficeTest, ARunCutShortOrKilledLeavesAWholeSheet) {
  for (int i = 0; i < 4; ++i) CopySample("Letter.rtf", in_, "letter" + std::to_string(i) + ".rtf");
  {
    std::ofstream slow(in_ + "/slow.txt");
    for (int i = 0; i < 40000; ++i) slow << "line " << i << ": the quick brown fox.\n";
  }
  SetSettings(Settings("ActivateTimeout=False\nEngines=1\n"));
  for (const int signal : {SIGINT, SIGKILL}) {
    SCOPED_TRACE(signal);
    const std::string folder = dir_.MakeFolder("sheet" + std::to_string(signal));
    const std::string previews = dir_.MakeFolder("previews" + std::to_string(signal));
    const std::string sheet = folder + "/run.html";
    auto mk = StartMk({"--sheet=" + sheet, "--previews=" + previews, in_ + "/*.*",
                       dir_.MakeFolder("out" + std::to_string(signal))});
    if (signal == SIGINT) {
      ASSERT_TRUE(mk->WaitForOutput(Progress(in_ + "/slow.txt"), std::chrono::seconds(120)));
    } else {
      // Killed once a version of the sheet with a tile is out, while it
      // goes on writing the next ones.
      const auto until = Clock::now() + std::chrono::seconds(120);
      while (ReadFileBytes(sheet).find("<article ") == std::string::npos && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    mk->Signal(signal);
    const ChildResult result = mk->Wait();

    const std::string page = ReadFileBytes(sheet);
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    ASSERT_GE(page.size(), 15u);
    EXPECT_EQ(page.substr(page.size() - 15), "</body></html>\n") << "a whole page";
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"run.html"});
    for (const std::string& name : FolderEntries(previews)) {
      EXPECT_TRUE(ReadPngPixels(previews + "/" + name).read) << name << " is no whole picture";
    }
    if (signal == SIGKILL) {
      EXPECT_GE(Count(page, "<article "), 1u);
      // Its guard ends its engines: none is left for the tests after this one.
      const auto gone = Clock::now() + std::chrono::seconds(20);
      while (!EngineProcesses(pid_).empty() && Clock::now() < gone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      continue;
    }
    // Ctrl+C: its last version tells every document told, the one in turn
    // among them, and how the run ended.
    EXPECT_TRUE(result.out.size() >= kAborted.size() &&
                result.out.substr(result.out.size() - kAborted.size()) == kAborted);
    EXPECT_EQ(Count(page, "<article "), Count(result.out, "Convert "));
    EXPECT_NE(page.find("Cut short by Ctrl+C or a signal"), std::string::npos);
    EXPECT_EQ(Count(page, "class=\"tile failed\""), 1u) << "the document in turn";
  }
}

}  // namespace
}  // namespace mk::testing
