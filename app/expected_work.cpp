#include "app/expected_work.h"

#include <algorithm>

namespace mk {
namespace {

/// What a document of each family costs one engine: a base and a share per
/// MiB of its file, fitted by least squares (clamped at zero) to the seconds
/// of 48 real-world documents converted on one engine. A zipped XML file
/// holds far more per byte than a binary or plain one: a MiB of zipped text
/// took 13 s, a MiB of a binary document a tenth of a second (fitted
/// together, a 1.6 MiB binary text was expected to take 14 s and took 0.3 s,
/// and went before a zipped spreadsheet of 36 s). Size explains most of a
/// zipped text's time and less of the others'; the run corrects the table
/// as it goes.
struct Cost {
  double base_seconds;
  double seconds_per_mib;
};

constexpr Cost kCosts[ExpectedWork::kFamilies] = {
    /* kText */ {0.14, 0.08},
    /* kZippedText */ {0.2, 12.9},
    /* kSpreadsheet */ {0.23, 0.66},
    /* kZippedSpreadsheet */ {0.0, 22.7},
    /* kPresentation */ {0.42, 0.6},
    /* kZippedPresentation */ {1.26, 1.56},
    /* kDrawing */ {0.13, 0.0},
    /* kImage */ {0.12, 0.0},
};

/// The seconds that what the table expected weighs against what the run
/// found, so that one document does not turn the estimates over.
constexpr double kPriorSeconds = 2.0;

double TableSeconds(ExpectedWork::Family family, int64_t bytes) {
  const Cost& cost = kCosts[family];
  const double mib = bytes > 0 ? static_cast<double>(bytes) / (1024.0 * 1024.0) : 0.0;
  return cost.base_seconds + cost.seconds_per_mib * mib;
}

}  // namespace

ExpectedWork::Family ExpectedWork::FamilyOf(const std::string& extension) {
  const DocumentType* type = FindDocumentType(extension);
  return type ? type->family : kText;
}

double ExpectedWork::Seconds(const std::string& extension, int64_t bytes) const {
  const Family family = FamilyOf(extension);
  const double scale = (kPriorSeconds + found_[family]) / (kPriorSeconds + expected_[family]);
  return TableSeconds(family, bytes) * scale;
}

void ExpectedWork::Learn(const std::string& extension, int64_t bytes, double seconds) {
  const Family family = FamilyOf(extension);
  found_[family] += std::max(0.0, seconds);
  expected_[family] += TableSeconds(family, bytes);
}

}  // namespace mk
