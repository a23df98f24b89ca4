/*
 * Tests Escaped against a table of inputs, then WritePage on four tiles, read back through a
 * TextSink that gathers the page into one string. The page test covers the tiles' order and
 * classes, escaping of names, messages and fonts, the summary's place and links, the three kinds
 * of picture, and the counts line.
 */
#include "app/sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mk::sheet {
namespace {

/// The page as one text; an embedded picture as "[PICTURE n]".
class TextSink : public Sink {
 public:
  void Text(std::string_view html) override { page.append(html); }
  // Writes a marker holding embedded_at in place of a payload, so the test can check where the
  // sink was called.
  void Picture(const Tile& tile) override {
    page += "[PICTURE " + std::to_string(tile.embedded_at) + "]";
  }
  std::string page;
};

// A done record with only its source and PDF set; every other field keeps its default.
DocumentRecord Done(const std::string& source, const std::string& pdf) {
  DocumentRecord record;
  record.source = source;
  record.pdf = pdf;
  record.done = true;
  return record;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Each new search starts one past the last match, so overlapping matches count: "aa" occurs 2
  // times in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Each case pairs an input and its lines flag with the exact escaped text expected.
TEST(SheetTest, EveryTextIsEscapedWhateverItsBytes) {
  const struct {
    const char* text;
    bool lines;
    const char* escaped;
  } kCases[] = {
      {"<img src=x onerror=alert(1)>", false, "&lt;img src=x onerror=alert(1)&gt;"},
      {"a & \"b\" 'c'", false, "a &amp; &quot;b&quot; &#39;c&#39;"},
      {"Bericht \xff.pptx", false, "Bericht \\xff.pptx"},              // no UTF-8
      {"\xc3\xa4\xe2\x82\xac", false, "\xc3\xa4\xe2\x82\xac"},         // UTF-8 stays
      {"\xe2\x80\xaegpj.exe", false, "\\u202egpj.exe"},                // turns the text
      {"\xc2\x85", false, "\\u0085"},                                  // a C1 control
      {"\xed\xa0\x80", false, "\\xed\\xa0\\x80"},                      // a lone surrogate
      {"\xe2\x82", false, "\\xe2\\x82"},                               // cut short
      {"a\nb\r\x1b[2J", false, "a\\x0ab\\x0d\\x1b[2J"},
      {"a\nb", true, "a\nb"},
  };
  // SCOPED_TRACE prints the failing input next to the mismatch.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Escaped(c.text, c.lines), c.escaped);
  }
}

TEST(SheetTest, TilesInOrderFailuresFirstAndFontsThatChangeTheLayoutMarked) {
  // A done tile with markup in its name and a file picture; a failed tile, built without Done,
  // with markup in its message; a done tile with one same-metrics and one differing substitution,
  // embedded at 77; and a done tile with only a same-metrics substitution and a reason for having
  // no picture.
  std::vector<Tile> tiles(4);
  tiles[0].record = Done("/in/<b>a</b>.docx", "/out/<b>a</b>.pdf");
  tiles[0].picture = Tile::Picture::kFile;
  tiles[0].picture_url = "file:///p/%3Cb%3Ea%3C/b%3E.png";
  tiles[1].record.source = "/in/\"broken\".doc";
  tiles[1].record.cause = FailureCause::kDamaged;
  tiles[1].record.message = "Error: <script>x</script>\nsecond line";
  tiles[2].record = Done("/in/fonts.rtf", "/out/fonts.pdf");
  tiles[2].record.fonts = std::vector<FontSubstitution>{{"Calibri", "Carlito", true},
                                                        {"No<such>", "DejaVu Sans", false}};
  tiles[2].picture = Tile::Picture::kEmbedded;
  tiles[2].embedded_at = 77;
  tiles[3].record = Done("/in/same.docx", "/out/same.pdf");
  tiles[3].record.fonts = std::vector<FontSubstitution>{{"Calibri", "Carlito", true}};
  tiles[3].no_picture = "the PDF has no page";
  TextSink sink;
  Header header;
  header.state = RunState::kFinished;

  WritePage(header, tiles, sink);
  const std::string& page = sink.page;

  // An rfind starting at 0 only matches at the start, so this checks that the page begins with the
  // doctype.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(Count(page, "<article "), 4u);
  EXPECT_EQ(Count(page, "<script"), 0u);
  // Neither the "<b>" in a path nor the "<such>" in a font name reaches the page as a tag.
  EXPECT_EQ(Count(page, "<b>"), 0u);
  EXPECT_EQ(Count(page, "<such>"), 0u);
  // Source order, each under a number of its own, never under its name.
  const size_t first = page.find("id=\"d1\""), second = page.find("id=\"d2\""),
               third = page.find("id=\"d3\""), fourth = page.find("id=\"d4\"");
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_LT(third, fourth);
  EXPECT_NE(page.find("<article class=\"tile failed\" id=\"d2\">"), std::string::npos);
  EXPECT_NE(page.find("<article class=\"tile done fonts\" id=\"d3\">"), std::string::npos);
  // The fourth tile's only substitution keeps the same metrics, so it gets no "fonts" class.
  EXPECT_NE(page.find("<article class=\"tile done\" id=\"d4\">"), std::string::npos);
  // The failure's summary comes before every tile and leads to its tile.
  const size_t summary = page.find("<li><a href=\"#d2\">/in/&quot;broken&quot;.doc</a>: damaged");
  // The summary entry has to come before the first tile.
  EXPECT_LT(summary, first);
  EXPECT_NE(page.find("Error: &lt;script&gt;x&lt;/script&gt;\nsecond line"), std::string::npos);
  EXPECT_NE(page.find("No&lt;such&gt; \xe2\x86\x92 DejaVu Sans"), std::string::npos);
  // The same-metrics Calibri substitution is listed nowhere with an arrow.
  EXPECT_EQ(page.find("Calibri \xe2\x86\x92"), std::string::npos) << "the same metrics";
  EXPECT_NE(page.find("src=\"file:///p/%3Cb%3Ea%3C/b%3E.png\""), std::string::npos);
  EXPECT_NE(page.find("src=\"data:image/png;base64,[PICTURE 77]\""), std::string::npos);
  EXPECT_NE(page.find("no picture: the PDF has no page"), std::string::npos);
  // Only the first and third tiles have pictures; the failed tile shows "no PDF" and the fourth
  // shows its reason instead.
  EXPECT_EQ(Count(page, "loading=\"lazy\""), 2u);
  // 4 documents, 3 done and 1 failed; only the third tile changes its layout, so the fonts count
  // is 1 and takes the singular.
  EXPECT_NE(page.find("4 documents: <strong>3 done</strong>, <strong>1 failed</strong>, 1 document with fonts"),
            std::string::npos);
}

}  // namespace
}  // namespace mk::sheet
