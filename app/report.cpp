/*
 * Turns a document's or a run's record into one compact JSON line, and appends such lines to a
 * report file. ReportLine builds an insertion-ordered object, so fields appear in the order the
 * code sets them. It converts texts to UTF-8 through the platform and serializes with invalid
 * bytes replaced. AddPath adds a hex copy of any path whose converted text is still not valid
 * UTF-8. ReportFile can only be made through Create; it hands each finished line to the platform's
 * record file in a single Append call and turns a failure reason into an English sentence that
 * names the path.
 */
#include "app/report.h"

#include <cmath>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/record_file.h"

namespace mk {
namespace {

using Json = nlohmann::ordered_json;

// Indexed by the RunEnd value, so the names must keep the enum's declaration order: kFinished is 0
// and gives "finished", kError is 3 and gives "error".
const char* const kRunEndNames[] = {"finished", "timeout", "interrupted", "error"};

// Checks for well-formed UTF-8: a lead byte fixes the sequence length, each continuation byte adds
// six bits, and the decoded value must not be overlong, a surrogate or beyond U+10FFFF. Empty text
// counts as valid.
bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t code;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2, code = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3, code = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4, code = byte & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // The least value each length may encode. "\xE0\x80\x80" decodes to 0, below 0x800, so it is
    // rejected as overlong; "\xED\xA0\x80" decodes to 0xD800 and is rejected as a surrogate.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// Lowercase hex, high nibble first, two digits per byte: 0xE9 becomes "e9".
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char c : bytes) {
    hex.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    hex.push_back(kDigits[static_cast<unsigned char>(c) & 0x0F]);
  }
  return hex;
}

/// A text as UTF-8; null when empty.
Json Text(const std::string& text) {
  if (text.empty()) return nullptr;
  return platform::SystemTextToUtf8(text);
}

/// name: the path as UTF-8 (null when empty), and name_hex: its exact bytes,
/// when they are no UTF-8.
void AddPath(Json& object, const char* name, const std::string& path) {
  const std::string utf8 = platform::SystemTextToUtf8(path);
  // An empty path gives null. The name is always set, so the field keeps its place in the line.
  object[name] = path.empty() ? Json(nullptr) : Json(utf8);
  // The hex is made from the original bytes, not from the converted text. An empty path is valid
  // UTF-8 and gets no hex field.
  if (!IsUtf8(utf8)) object[std::string(name) + "_hex"] = Hex(path);
}

// Rounds to whole milliseconds: 1.23449 s gives 1234.49, which rounds to 1234, so the result is
// 1.234.
double Milliseconds(double seconds) { return std::round(seconds * 1000) / 1000; }

std::string Line(const Json& object) {
  // Debian's library throws on bytes that are not UTF-8 unless told to
  // replace them; the exact bytes of a path are in its *_hex field.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace


// Fields are added in a fixed order: source, pdf, status, cause, message, pages, bytes, seconds,
// attempts, fonts, then the optional preview fields. Tests that compare whole lines depend on this
// order.
std::string ReportLine(const DocumentRecord& record) {
  Json object;
  AddPath(object, "source", record.source);
  AddPath(object, "pdf", record.pdf);
  object["status"] = record.done ? "done" : "failed";
  object["cause"] =
      record.cause == FailureCause::kNone ? Json(nullptr) : Json(CauseName(record.cause));
  object["message"] = Text(record.message);
  object["pages"] = record.pages ? Json(*record.pages) : Json(nullptr);
  object["bytes"] = record.bytes ? Json(*record.bytes) : Json(nullptr);
  object["seconds"] = Milliseconds(record.seconds);
  object["attempts"] = record.attempts;
  // Set to null first so "fonts" holds its place. An engaged but empty list then becomes [] rather
  // than null, which tells "nothing substituted" apart from "unknown".
  object["fonts"] = nullptr;
  if (record.fonts) {
    object["fonts"] = Json::array();
    for (const FontSubstitution& font : *record.fonts) {
      object["fonts"].push_back({{"requested", platform::SystemTextToUtf8(font.requested)},
                                 {"used", platform::SystemTextToUtf8(font.used)},
                                 {"same_metrics", font.same_metrics}});
    }
  }
  // preview_error is written only beside a preview field, and only when it is not empty.
  if (record.preview) {
    AddPath(object, "preview", *record.preview);
    if (!record.preview_error.empty()) object["preview_error"] = Text(record.preview_error);
  }
  return Line(object);
}

std::string ReportLine(const RunRecord& record) {
  Json run;
  run["documents"] = record.documents;
  run["done"] = record.done;
  run["failed"] = record.failed;
  run["seconds"] = Milliseconds(record.seconds);
  run["ended"] = kRunEndNames[static_cast<int>(record.ended)];
  Json object;
  object["run"] = std::move(run);
  return Line(object);
}

// The constructor is private, so this is the only way to get a ReportFile. A null error pointer
// just drops the sentence.
std::unique_ptr<ReportFile> ReportFile::Create(const std::string& path, std::string* error) {
  std::string reason;
  std::unique_ptr<platform::RecordFile> file = platform::RecordFile::Create(path, &reason);
  if (!file) {
    if (error) *error = "The report file " + path + " cannot be created: " + reason + ".";
    return nullptr;
  }
  // Plain new is used because make_unique cannot reach the private constructor.
  return std::unique_ptr<ReportFile>(new ReportFile(path, std::move(file)));
}

ReportFile::ReportFile(std::string path, std::unique_ptr<platform::RecordFile> file)
    : path_(std::move(path)), file_(std::move(file)) {}
// Defined here, where platform::RecordFile is a complete type, because destroying file_ needs the
// full type and the header only declares it.
ReportFile::~ReportFile() = default;

bool ReportFile::Write(const DocumentRecord& record, std::string* error) {
  return WriteLine(ReportLine(record), error);
}

bool ReportFile::Write(const RunRecord& record, std::string* error) {
  return WriteLine(ReportLine(record), error);
}

bool ReportFile::WriteLine(const std::string& line, std::string* error) {
  std::string reason;
  // The whole line goes to Append in one call; the reason is only read on failure.
  if (file_->Append(line, &reason)) return true;
  if (error) *error = "The report file " + path_ + " cannot be written: " + reason + ".";
  return false;
}

}  // namespace mk
