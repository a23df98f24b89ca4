// Fonts that the office replaced while it laid out a document, told from
// what it reports of its font use: which names were asked for, which fonts
// it used for them. Portable and pure; the bridge fetches the reports.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mk {

/// A font that a document asks for and the font the office used instead.
struct FontSubstitution {
  std::string requested;  ///< the families asked for, ";" between them
  std::string used;       ///< the family used
  /// The used family is one made to the requested one's metrics (Carlito
  /// for Calibri...): the layout is the same.
  bool same_metrics = false;

  bool operator==(const FontSubstitution& other) const {
    return requested == other.requested && used == other.used &&
           same_metrics == other.same_metrics;
  }
};

/// One entry of the office's report of its font use.
struct FontMappingUse {
  std::string original;            ///< the names asked for, ";" between them
  std::vector<std::string> used;   ///< "Family/Style" of each font used
  int count = 0;                   ///< how often the mapping was used
};

/// The substitution that use tells of: the family of the first used font is
/// none of the requested families (letter case aside). Further used fonts
/// are fallbacks for characters the first lacks, not substitutions. None
/// for an entry that was never used or names no font.
std::optional<FontSubstitution> SubstitutionOf(const FontMappingUse& use);

/// The substitutions that uses tell of, each pair of requested and used
/// families once, in the order in which they first appear.
std::vector<FontSubstitution> SubstitutionsOf(const std::vector<FontMappingUse>& uses);

/// True when the two families are known to have the same metrics (letter
/// case aside); a family has its own.
bool SameMetrics(const std::string& family, const std::string& other);

}  // namespace mk
