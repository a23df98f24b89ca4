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

json Parsed(const std::string& line) {
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line, ended by its line end";
  return json::parse(line);
}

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
  record.seconds = 1.23449;
  record.attempts = 2;
  record.fonts = std::vector<FontSubstitution>{{"Calibri", "Carlito", true},
                                               {"Frutiger;Arial", "DejaVu Sans", false}};
  EXPECT_EQ(Parsed(ReportLine(record)), json::parse(R"({
    "source": "/in/Letter.docx", "pdf": "/out/Letter.pdf", "status": "done",
    "cause": null, "message": null, "pages": 3, "bytes": 5000000000, "seconds": 1.234,
    "attempts": 2, "fonts": [
      {"requested": "Calibri", "used": "Carlito", "same_metrics": true},
      {"requested": "Frutiger;Arial", "used": "DejaVu Sans", "same_metrics": false}]})"));
}

// What is unknown is null, and nothing substituted is an empty list: a
// script tells "no font replaced" from "not known".
TEST(ReportTest, FailedDocumentHasNullsForWhatIsUnknown) {
  DocumentRecord record;
  record.source = "/in/Broken.doc";
  record.cause = FailureCause::kDamaged;
  record.message = "Error: The document /in/Broken.doc is damaged.";
  EXPECT_EQ(ReportLine(record),
            R"({"source":"/in/Broken.doc","pdf":null,"status":"failed","cause":"damaged",)"
            R"("message":"Error: The document /in/Broken.doc is damaged.","pages":null,)"
            R"("bytes":null,"seconds":0.0,"attempts":1,"fonts":null})"
            "\n");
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
    RunRecord run{5, 3, 2, 12.5, test.ended};
    EXPECT_EQ(Parsed(ReportLine(run)), json({{"run",
                                              {{"documents", 5},
                                               {"done", 3},
                                               {"failed", 2},
                                               {"seconds", 12.5},
                                               {"ended", test.name}}}}));
  }
}

// Every failure line that the program prints for a document, and the word
// of its cause that scripts match.
TEST(ReportTest, CauseOfEachFailureLine) {
  const std::string odd = "/in/The document is empty. (1).doc";  // a path may say anything
  const struct {
    std::string message;
    const char* cause;
  } kCases[] = {
      {"The document " + odd + " is empty.", "empty"},
      {"The document " + odd + " is damaged or not a document of the type its name says.",
       "damaged"},
      {"The document " + odd + " is protected by a password.", "password"},
      {"The document " + odd + " cannot be read (no permission to read it).", "unreadable"},
      {messages::DocumentNotLoaded(odd), "not-loaded"},
      {messages::PdfNotWritten("/out/x.pdf"), "not-written"},
      {messages::PdfNotPlaced("/out/x.pdf", "the disk is full"), "not-placed"},
      {messages::kSourceMissing, "missing"},
      {std::string(messages::kUnsupportedTypePrefix) + ".xyz" + messages::kUnsupportedTypeSuffix,
       "unsupported"},
      {messages::kNoExtension, "unsupported"},
      {"ERROR: Conversion Timeout reached! - mk terminates, now!", "timeout"},
      {"Conversion aborted! The progam will be terminated, please wait...", "interrupted"},
      {"Das aufgerufene Objekt wurde von den Clients getrennt", "crash"},
      {"OLE-Fehler 80010108", "crash"},
      {"Fehler bei der Serverausf\xC3\xBChrung, ClassID: {DC6F290F-60A5-4558-ABDB-79029FA613A8}",
       "engine"},
      {"OLE-Fehler 80080005, ClassID: {DC6F290F-60A5-4558-ABDB-79029FA613A8}", "engine"},
      {automation::texts::InterfaceNotSupported(), "engine"},
      {automation::texts::UnknownMember("Close"), "office-error"},
      {automation::texts::Abort(), "office-error"},
      {"Typkonflikt", "office-error"},
      {"Unsupported URL <file:///in/a.doc>", "office-error"},
      {"com.sun.star.lang.IllegalArgumentException", "office-error"},
      {"The office engine cannot write its files in /tmp: No space left on device.", "no-space"},
      {"the office program /x/soffice ended before it answered, with exit code 77; the office "
       "engine cannot write its files in /tmp: Input/output error",
       "no-space"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.message);
    EXPECT_STREQ(CauseName(CauseOfMessage(test.message)), test.cause);
    EXPECT_STREQ(CauseName(CauseOfMessage(messages::kErrorPrefix + test.message)), test.cause);
  }
}

TEST(ReportTest, FileHoldsOneWholeLinePerRecord) {
  TempDir dir;
  const std::string path = dir.WriteFile("report.jsonl", "an older report\n");
  std::string error;
  auto report = ReportFile::Create(path, &error);
  ASSERT_TRUE(report) << error;
  DocumentRecord record;
  record.done = true;
  record.fonts.emplace();
  for (int i = 0; i < 300; ++i) {
    record.source = "/in/" + std::string(static_cast<size_t>(i * 37), 'a') + ".doc";
    record.pages = i;
    record.fonts->push_back({"Font " + std::to_string(i), "Other", false});
    ASSERT_TRUE(report->Write(record));
  }
  ASSERT_TRUE(report->Write(RunRecord{300, 300, 0, 1.0, RunEnd::kFinished}));
  const std::vector<std::string> lines = Lines(ReadFileBytes(path));
  ASSERT_EQ(lines.size(), 301u);
  for (int i = 0; i < 300; ++i) {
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
