/*
 * Tests SubstitutionOf through a table of report entries and expected results, then
 * SubstitutionsOf over a whole document's report. Each case states whether a substitution is
 * expected and, if so, the exact requested list, used family and metric flag it must equal.
 */
#include "formats/font_substitution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mk {
namespace {

// Only the first used font decides. Later fonts are glyph fallbacks, so DejaVu Sans with a CJK
// fallback is no substitution, while a substitute followed by the requested font still is one.
TEST(FontSubstitutionTest, TheFirstUsedFontDecides) {
  const struct {
    const char* what;
    FontMappingUse use;
    bool substituted;
    // Gives the requested list as SubstitutionOf rebuilds it: trimmed, styles cut, ';' between
    // families, in the report's letter case.
    const char* requested;
    const char* used;
    // Checked only when substituted is true; otherwise these fields are left empty or false.
    bool same_metrics;
  } kCases[] = {
      {"installed", {"Liberation Serif", {"Liberation Serif/Regular"}, 3}, false, "", "", false},
      {"installed, other letter case", {"liberation serif", {"Liberation Serif/Bold"}, 1}, false,
       "", "", false},
      {"installed, glyphs from fallbacks",
       {"DejaVu Sans", {"DejaVu Sans/Book", "Noto Sans CJK SC/Regular"}, 2}, false, "", "", false},
      {"one of the alternatives asked for",
       {"Nosuchfont Sans;DejaVu Sans", {"DejaVu Sans/Book"}, 1}, false, "", "", false},
      {"metric-compatible", {"Calibri", {"Carlito/Regular"}, 4}, true, "Calibri", "Carlito", true},
      {"metric-compatible, other letter case", {"TIMES NEW ROMAN", {"Liberation Serif/Italic"}, 1},
       true, "TIMES NEW ROMAN", "Liberation Serif", true},
      {"metric-compatible the other way", {"Liberation Sans", {"Arial/Regular"}, 1}, true,
       "Liberation Sans", "Arial", true},
      {"metric-compatible within a group", {"Helvetica", {"Arimo/Regular"}, 1}, true, "Helvetica",
       "Arimo", true},
      {"narrow", {"Arial Narrow", {"Liberation Sans Narrow/Bold"}, 1}, true, "Arial Narrow",
       "Liberation Sans Narrow", true},
      {"narrow is not regular", {"Arial Narrow", {"Liberation Sans/Regular"}, 1}, true,
       "Arial Narrow", "Liberation Sans", false},
      {"the same font under its old name", {"StarSymbol", {"OpenSymbol/Regular"}, 9}, true,
       "StarSymbol", "OpenSymbol", true},
      {"other metrics", {"Comic Sans MS", {"DejaVu Sans/Book"}, 2}, true, "Comic Sans MS",
       "DejaVu Sans", false},
      {"substituted, then fallbacks",
       {"Nosuchfont Sans", {"DejaVu Sans/Book", "Nosuchfont Sans/Regular"}, 1}, true,
       "Nosuchfont Sans", "DejaVu Sans", false},
      {"alternatives, none installed",
       {"Cambria; Nosuchfont Serif ;", {"Caladea/Regular"}, 1}, true,
       "Cambria;Nosuchfont Serif", "Caladea", true},
      {"styles in the names asked for", {"Calibri/Bold", {"Carlito/Bold"}, 1}, true, "Calibri",
       "Carlito", true},
      {"never used", {"Comic Sans MS", {"DejaVu Sans/Book"}, 0}, false, "", "", false},
      {"no font used", {"Comic Sans MS", {}, 1}, false, "", "", false},
      {"no name asked for", {" ; ", {"DejaVu Sans/Book"}, 1}, false, "", "", false},
      {"no used family", {"Comic Sans MS", {"/Book"}, 1}, false, "", "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::optional<FontSubstitution> found = SubstitutionOf(c.use);
    // ASSERT_EQ returns from the test on a mismatch, so the later dereference never meets an empty
    // result, and the remaining cases are not run.
    ASSERT_EQ(found.has_value(), c.substituted);
    if (!found) continue;
    EXPECT_EQ(*found, (FontSubstitution{c.requested, c.used, c.same_metrics}));
  }
}

// Seven entries give three substitutions. The unchanged Liberation Serif is dropped. The
// Calibri-to-Carlito entries, whatever their letter case or style, fold into the first. The second
// Comic Sans MS entry differs only in style and fallback. Calibri-to-DejaVu Sans stays separate
// because its used family differs.
TEST(FontSubstitutionTest, ADocumentListsEachSubstitutionOnce) {
  const std::vector<FontMappingUse> uses = {
      {"Calibri", {"Carlito/Regular"}, 4},
      {"Liberation Serif", {"Liberation Serif/Regular"}, 9},
      {"Comic Sans MS", {"DejaVu Sans/Book"}, 1},
      {"Calibri", {"Carlito/Bold"}, 2},
      {"calibri", {"carlito/Italic"}, 1},
      {"Comic Sans MS", {"DejaVu Sans/Bold", "Noto Sans/Regular"}, 1},
      {"Calibri", {"DejaVu Sans/Book"}, 1},
  };
  // Listed in order of first appearance, with the spelling of the first entry of each pair.
  const std::vector<FontSubstitution> expected = {
      {"Calibri", "Carlito", true},
      {"Comic Sans MS", "DejaVu Sans", false},
      {"Calibri", "DejaVu Sans", false},
  };
  EXPECT_EQ(SubstitutionsOf(uses), expected);
}

}  // namespace
}  // namespace mk
