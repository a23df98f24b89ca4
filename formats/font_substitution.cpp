/*
 * Decides, from one entry of the office's font-use report, whether a font was substituted and
 * whether the substitute keeps the layout. SubstitutionOf splits the requested list into trimmed
 * families without styles and compares each with the family of the first used font. It gives
 * nothing as soon as one of them matches. SubstitutionsOf runs it over every entry and drops
 * repeats. SameMetrics counts two families as alike when they are equal (case aside) or share a
 * row of kMetricGroups.
 */
#include "formats/font_substitution.h"

#include "formats/path_parts.h"

namespace mk {
namespace {

/// Families made to the same metrics: one replaces another without moving
/// a line or a page break.
const std::vector<std::vector<const char*>> kMetricGroups = {
    {"Arial", "Helvetica", "Liberation Sans", "Arimo"},
    {"Arial Narrow", "Helvetica Narrow", "Liberation Sans Narrow"},
    {"Times New Roman", "Times", "Liberation Serif", "Tinos"},
    {"Courier New", "Courier", "Liberation Mono", "Cousine"},
    {"Calibri", "Carlito"},
    {"Cambria", "Caladea"},
    {"Georgia", "Gelasio"},
    {"Segoe UI", "Selawik"},
    {"OpenSymbol", "StarSymbol"},  // one font, renamed
    {"Bitstream Vera Sans", "DejaVu Sans"},
    {"Bitstream Vera Serif", "DejaVu Serif"},
    {"Bitstream Vera Sans Mono", "DejaVu Sans Mono"},
};

// Strips spaces and tabs from both ends. An all-blank text returns "" before find_last_not_of is
// reached.
std::string Trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

/// The family of a "Family/Style" name.
std::string FamilyOf(const std::string& name) { return Trimmed(name.substr(0, name.find('/'))); }

bool SameFamily(const std::string& a, const std::string& b) {
  return AsciiLowerCase(a) == AsciiLowerCase(b);
}

/// The families of a ";"-separated list, empty ones left out.
std::vector<std::string> FamiliesOf(const std::string& list) {
  std::vector<std::string> families;
  // The loop runs until begin passes the size, so a list ending in ';' still visits its empty last
  // piece, and a list without ';' is read whole. For " ; ", both pieces trim to empty, and the
  // result is empty.
  for (size_t begin = 0; begin <= list.size();) {
    size_t end = list.find(';', begin);
    if (end == std::string::npos) end = list.size();
    const std::string family = FamilyOf(list.substr(begin, end - begin));
    if (!family.empty()) families.push_back(family);
    begin = end + 1;
  }
  return families;
}

// Gives the index of the first row that names family, or -1. A family in no row matches only
// itself in SameMetrics.
int MetricGroupOf(const std::string& family) {
  for (size_t group = 0; group < kMetricGroups.size(); ++group) {
    for (const char* member : kMetricGroups[group]) {
      if (SameFamily(family, member)) return static_cast<int>(group);
    }
  }
  return -1;
}

}  // namespace

bool SameMetrics(const std::string& family, const std::string& other) {
  if (SameFamily(family, other)) return true;
  const int group = MetricGroupOf(family);
  // The group >= 0 test keeps two unknown families, both -1, from counting as alike.
  return group >= 0 && group == MetricGroupOf(other);
}

std::optional<FontSubstitution> SubstitutionOf(const FontMappingUse& use) {
  // A mapping never used, or one that names no font, tells of no substitution.
  if (use.count <= 0 || use.used.empty()) return std::nullopt;
  const std::vector<std::string> requested = FamiliesOf(use.original);
  const std::string used = FamilyOf(use.used.front());
  if (requested.empty() || used.empty()) return std::nullopt;
  FontSubstitution substitution{"", used, false};
  for (const std::string& family : requested) {
    // Any requested family equal to the used one means an asked-for font was found. For example,
    // "Nosuchfont Sans;DejaVu Sans" used as DejaVu Sans is no substitution.
    if (SameFamily(family, used)) return std::nullopt;
    // requested is rebuilt from the cleaned families, so "Cambria; Nosuchfont Serif ;" becomes
    // "Cambria;Nosuchfont Serif". same_metrics holds when any requested family shares the used
    // family's metrics.
    substitution.requested += (substitution.requested.empty() ? "" : ";") + family;
    substitution.same_metrics = substitution.same_metrics || SameMetrics(family, used);
  }
  return substitution;
}

std::vector<FontSubstitution> SubstitutionsOf(const std::vector<FontMappingUse>& uses) {
  std::vector<FontSubstitution> substitutions;
  for (const FontMappingUse& use : uses) {
    const std::optional<FontSubstitution> found = SubstitutionOf(use);
    if (!found) continue;
    bool known = false;
    for (const FontSubstitution& substitution : substitutions) {
      // Repeats compare requested and used families case aside. The first entry's spelling and
      // metric flag are therefore the ones kept.
      known = known || (SameFamily(substitution.requested, found->requested) &&
                        SameFamily(substitution.used, found->used));
    }
    if (!known) substitutions.push_back(*found);
  }
  return substitutions;
}

}  // namespace mk
