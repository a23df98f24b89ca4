// The table of causes is whole: every cause has its word, every code its
// cause, every failure the bridge raises its text, and the manual page tells
// every word the record may carry.
#include "formats/causes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "testing/file_bytes.h"

namespace mk {
namespace {

size_t Places(const char* pattern) {
  size_t places = 0;
  for (std::string_view text = pattern ? pattern : ""; text.find("%s") != std::string_view::npos;
       text.remove_prefix(text.find("%s") + 2)) {
    ++places;
  }
  return places;
}

/// The codes in the range that COM leaves to an interface's own: those that
/// the bridge raises with a text around the path.
bool IsInterfaceCode(int32_t code) {
  const uint32_t bits = static_cast<uint32_t>(code);
  return (bits & 0xFFFF0000u) == 0x80040000u;
}

TEST(CausesTest, EveryCauseHasAWordAndEveryCodeOneCause) {
  std::set<std::string> words;
  std::set<int32_t> codes;
  for (const FailureCause cause : kEveryCause) {
    const std::string word = CauseName(cause);
    SCOPED_TRACE(word);
    EXPECT_FALSE(word.empty());
    EXPECT_TRUE(words.insert(word).second) << "a word of two causes";
    const int32_t code = CauseCode(cause);
    if (code == 0) continue;
    EXPECT_TRUE(codes.insert(code).second) << "a code of two causes";
    EXPECT_EQ(CauseOfCode(code), cause);
    // A code tells the console something: the bridge's text around the
    // path, or the line below another's text.
    EXPECT_TRUE(CausePattern(cause) || CauseWhyPattern(cause));
    if (IsInterfaceCode(code)) {
      EXPECT_EQ(Places(CausePattern(cause)), 1u);
    }
  }
  EXPECT_STREQ(CauseName(FailureCause::kNone), "");
  EXPECT_EQ(CauseOfCode(0), FailureCause::kOfficeError);
  EXPECT_EQ(CauseOfCode(static_cast<int32_t>(0x80004005)), FailureCause::kOfficeError);
}

TEST(CausesTest, TextsTakeThePathAsItIs) {
  const struct {
    std::string text;
    const char* expected;
  } kCases[] = {
      {CauseText(FailureCause::kEmpty, "/in/a%s.doc"), "The document /in/a%s.doc is empty."},
      {CauseText(FailureCause::kNotPlaced, "/out/a.pdf", "Permission denied"),
       "The PDF file /out/a.pdf could not be put in its place: Permission denied."},
      {CauseText(FailureCause::kNoSpace, "/tmp: No space left on device"),
       "The office engine cannot write its files in /tmp: No space left on device."},
      {CauseWhy(FailureCause::kNoSpace, "/tmp: No space left on device"),
       "the office engine cannot write its files in /tmp: No space left on device"},
      {CauseText(FailureCause::kOfficeError, "/in/a.doc"), ""},
      {CauseWhy(FailureCause::kEmpty), ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.text, c.expected);
}

/// The words that the manual page gives for the record's "cause": the bold
/// words of its paragraph.
std::set<std::string> DocumentedCauses(const std::string& page) {
  std::set<std::string> words;
  std::istringstream lines(page);
  std::string line;
  bool in_causes = false;
  while (std::getline(lines, line)) {
    if (line == ".B cause") {
      in_causes = true;
      continue;
    }
    if (!in_causes) continue;
    if (line == ".TP") break;
    if (line.rfind(".B ", 0) != 0) continue;
    std::string word;
    for (size_t i = 3; i < line.size(); ++i) {
      if (line.compare(i, 2, "\\-") == 0) {
        word += '-';
        ++i;
      } else {
        word += line[i];
      }
    }
    words.insert(word);
  }
  return words;
}

TEST(CausesTest, TheManualPageTellsEveryWord) {
  const std::string page = testing::ReadFileBytes(MK_MAN_PAGE);
  ASSERT_FALSE(page.empty()) << MK_MAN_PAGE;
  std::set<std::string> words;
  for (const FailureCause cause : kEveryCause) words.insert(CauseName(cause));
  std::set<std::string> documented = DocumentedCauses(page);
  documented.erase("Error:");  // a line it names, not a cause
  EXPECT_EQ(documented, words);
}

}  // namespace
}  // namespace mk
