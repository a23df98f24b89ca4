/*
 * Checks the JSON lines that ReportLine makes and the file that ReportFile writes. Most tests
 * parse a line and compare it as JSON, where field order does not matter. A few compare exact
 * strings to pin the field order, the compact spacing and the trailing line end. The file tests
 * either write many records through one ReportFile and read the bytes back, or try paths that
 * cannot be created and check the English sentence.
 */
#include "app/report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "app/messages.h"
#include "platform/automation_call.h"
#include "testing/file_bytes.h"
#include "testing/temp_dir.h"

namespace mk {
namespace {

using nlohmann::json;
using testing::ReadFileBytes;
using testing::TempDir;

// Parses a single report line, failing the test unless its first line end is also its last
// character.
json Parsed(const std::string& line) {
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line, ended by its line end";
  return json::parse(line);
}

// Splits text at line ends. getline drops each "\n", and a final line end adds no empty entry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ReportTest, DoneDocumentHasEveryField) {
  DocumentRecord record;
  record.source = "/in/Letter.docx";
  record.pdf = "/out/Letter.pdf";
  record.done = true;
  record.pages = 3;
  record.bytes = 5000000000;  // more than 32 bits hold
  // Appears as 1.234 in the line, since seconds are kept to whole milliseconds.
  record.seconds = 1.23449;
  record.attempts = 2;
  record.fonts = std::vector<FontSubstitution>{{"Calibri", "Carlito", true},
                                               {"Frutiger;Arial", "DejaVu Sans", false}};
  // Compared as parsed JSON, so this checks the values but not their order.
  EXPECT_EQ(Parsed(ReportLine(record)), json::parse(R"({
    "source": "/in/Letter.docx", "pdf": "/out/Letter.pdf", "status": "done",
    "cause": null, "message": null, "pages": 3, "bytes": 5000000000, "seconds": 1.234,
    "attempts": 2, "fonts": [
      {"requested": "Calibri", "used": "Carlito", "same_metrics": true},
      {"requested": "Frutiger;Arial", "used": "DejaVu Sans", "same_metrics": false}]})"));
}

// With --previews a line ends with the preview's path, or null and why there
// is none; the fields before it are those of a line without.
TEST(ReportTest, APreviewIsAFieldOfItsOwnAfterTheOthers) {
  DocumentRecord record;
  record.source = "/in/a.docx";
  record.pdf = "/out/a.pdf";
  record.done = true;
  const std::string without = ReportLine(record);
  const struct {
    std::string preview;
    std::string error;
    std::string fields;
  } kCases[] = {
      {"/previews/a.png", "", R"("preview":"/previews/a.png"})"},
      {"", "the PDF has no page", R"("preview":null,"preview_error":"the PDF has no page"})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fields);
    record.preview = c.preview;
    record.preview_error = c.error;
    // Drops the last two characters, "}\n", of the line without a preview, then closes it again
    // with the case's fields. This proves everything before those fields is unchanged.
    EXPECT_EQ(ReportLine(record), without.substr(0, without.size() - 2) + "," + c.fields + "\n");
  }
}

// What is unknown is null, and nothing substituted is an empty list: a
// script tells "no font replaced" from "not known".
TEST(ReportTest, FailedDocumentHasNullsForWhatIsUnknown) {
  DocumentRecord record;
  record.source = "/in/Broken.doc";
  record.cause = FailureCause::kDamaged;
  record.message = "Error: The document /in/Broken.doc is damaged.";
  // An exact string, which pins the field order, the absence of spaces and the "0.0" written for
  // zero seconds.
  EXPECT_EQ(ReportLine(record),
            R"({"source":"/in/Broken.doc","pdf":null,"status":"failed","cause":"damaged",)"
            R"("message":"Error: The document /in/Broken.doc is damaged.","pages":null,)"
            R"("bytes":null,"seconds":0.0,"attempts":1,"fonts":null})"
            "\n");
  // An engaged but empty font list must give [] where the disengaged one gave null.
  record.fonts.emplace();
  EXPECT_EQ(Parsed(ReportLine(record))["fonts"], json::array());
}

TEST(ReportTest, RunRecordSaysHowTheRunEnded) {
  const struct {
    RunEnd ended;
    const char* name;
  } kCases[] = {
      {RunEnd::kFinished, "finished"},
      {RunEnd::kTimeout, "timeout"},
      {RunEnd::kInterrupted, "interrupted"},
      {RunEnd::kError, "error"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    // The aggregate order is documents, done, failed, seconds, ended.
    RunRecord run{5, 3, 2, 12.5, test.ended};
    EXPECT_EQ(Parsed(ReportLine(run)), json({{"run",
                                              {{"documents", 5},
                                               {"done", 3},
                                               {"failed", 2},
                                               {"seconds", 12.5},
                                               {"ended", test.name}}}}));
  }
}

TEST(ReportTest, FileHoldsOneWholeLinePerRecord) {
  TempDir dir;
  // The file already holds one line. The count of 301 below shows that Create empties the file
  // instead of appending to it.
  const std::string path = dir.WriteFile("report.jsonl", "an older report\n");
  std::string error;
  auto report = ReportFile::Create(path, &error);
  ASSERT_TRUE(report) << error;
  DocumentRecord record;
  record.done = true;
  record.fonts.emplace();
  for (int i = 0; i < 300; ++i) {
    // Sources grow by 37 bytes per record, up to 11063 for the last, and the font list gains one
    // entry each time. Lines therefore range from short to several kilobytes.
    record.source = "/in/" + std::string(static_cast<size_t>(i * 37), 'a') + ".doc";
    record.pages = i;
    record.fonts->push_back({"Font " + std::to_string(i), "Other", false});
    ASSERT_TRUE(report->Write(record));
  }
  ASSERT_TRUE(report->Write(RunRecord{300, 300, 0, 1.0, RunEnd::kFinished}));
  const std::vector<std::string> lines = Lines(ReadFileBytes(path));
  // 300 document lines plus the closing run line, with nothing left of the older report.
  ASSERT_EQ(lines.size(), 301u);
  for (int i = 0; i < 300; ++i) {
    // Each line's pages equals its index, showing the lines are whole and in write order.
    EXPECT_EQ(json::parse(lines[static_cast<size_t>(i)])["pages"], i);
  }
  EXPECT_EQ(json::parse(lines.back())["run"]["documents"], 300);
}

TEST(ReportTest, FileThatCannotBeCreatedSaysWhy) {
  TempDir dir;
  const struct {
    std::string path;
    const char* reason;
  } kCases[] = {
      {dir.MakeFolder("folder"), "it is a folder"},
      {dir / "missing/report.jsonl", "its folder does not exist"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.path);
    std::string error;
    EXPECT_FALSE(ReportFile::Create(test.path, &error));
    EXPECT_EQ(error, "The report file " + test.path + " cannot be created: " + test.reason + ".");
  }
}

}  // namespace
}  // namespace mk
