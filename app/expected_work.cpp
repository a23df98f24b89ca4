#include "app/expected_work.h"

#include <algorithm>

#include "app/zed2eroFuncConsole.h"

namespace mk {
namespace {

/// What a document of each family costs one engine: a base and a share per
/// MiB of its file, fitted by least squares (clamped at zero) to the seconds
/// of 48 real-world documents converted on one engine. A document's size
/// explains much of a text's time and little of a spreadsheet's or a
/// presentation's; the run corrects the table as it goes.
struct Cost {
  double base_seconds;
  double seconds_per_mib;
};

constexpr Cost kCosts[ExpectedWork::kFamilies] = {
    /* kText */ {0.0, 9.1},
    /* kSpreadsheet */ {0.0, 15.5},
    /* kPresentation */ {0.9, 1.3},
    /* kDrawing */ {0.13, 0.0},
    /* kImage */ {0.12, 0.0},
};

/// The seconds that what the table expected weighs against what the run
/// found, so that one document does not turn the estimates over.
constexpr double kPriorSeconds = 2.0;

const struct {
  const char* extension;
  ExpectedWork::Family family;
} kExtensionFamilies[] = {
    {".xls", ExpectedWork::kSpreadsheet},   {".xlt", ExpectedWork::kSpreadsheet},
    {".ods", ExpectedWork::kSpreadsheet},   {".ots", ExpectedWork::kSpreadsheet},
    {".sxc", ExpectedWork::kSpreadsheet},   {".stc", ExpectedWork::kSpreadsheet},
    {".sdc", ExpectedWork::kSpreadsheet},   {".csv", ExpectedWork::kSpreadsheet},
    {".dif", ExpectedWork::kSpreadsheet},   {".slk", ExpectedWork::kSpreadsheet},
    {".wb2", ExpectedWork::kSpreadsheet},   {".xlsx", ExpectedWork::kSpreadsheet},
    {".xlsb", ExpectedWork::kSpreadsheet},  {".xlsm", ExpectedWork::kSpreadsheet},
    {".xltm", ExpectedWork::kSpreadsheet},  {".xltx", ExpectedWork::kSpreadsheet},
    {".ppt", ExpectedWork::kPresentation},  {".pps", ExpectedWork::kPresentation},
    {".pot", ExpectedWork::kPresentation},  {".odp", ExpectedWork::kPresentation},
    {".otp", ExpectedWork::kPresentation},  {".sxi", ExpectedWork::kPresentation},
    {".sti", ExpectedWork::kPresentation},  {".sdd", ExpectedWork::kPresentation},
    {".pptx", ExpectedWork::kPresentation}, {".pptm", ExpectedWork::kPresentation},
    {".potm", ExpectedWork::kPresentation}, {".odg", ExpectedWork::kDrawing},
    {".otg", ExpectedWork::kDrawing},       {".sxd", ExpectedWork::kDrawing},
    {".std", ExpectedWork::kDrawing},       {".sda", ExpectedWork::kDrawing},
    {".dxf", ExpectedWork::kDrawing},       {".eps", ExpectedWork::kDrawing},
    {".emf", ExpectedWork::kDrawing},       {".wmf", ExpectedWork::kDrawing},
    {".met", ExpectedWork::kDrawing},       {".pct", ExpectedWork::kDrawing},
    {".sgf", ExpectedWork::kDrawing},       {".sgv", ExpectedWork::kDrawing},
    {".svm", ExpectedWork::kDrawing},       {".tif", ExpectedWork::kImage},
    {".tiff", ExpectedWork::kImage},        {".jpg", ExpectedWork::kImage},
    {".jpeg", ExpectedWork::kImage},        {".png", ExpectedWork::kImage},
    {".gif", ExpectedWork::kImage},         {".bmp", ExpectedWork::kImage},
    {".pbm", ExpectedWork::kImage},         {".pcx", ExpectedWork::kImage},
    {".pgm", ExpectedWork::kImage},         {".ppm", ExpectedWork::kImage},
    {".psd", ExpectedWork::kImage},         {".ras", ExpectedWork::kImage},
    {".tga", ExpectedWork::kImage},         {".xbm", ExpectedWork::kImage},
    {".xpm", ExpectedWork::kImage},         {".pcd", ExpectedWork::kImage},
};

double TableSeconds(ExpectedWork::Family family, int64_t bytes) {
  const Cost& cost = kCosts[family];
  const double mib = bytes > 0 ? static_cast<double>(bytes) / (1024.0 * 1024.0) : 0.0;
  return cost.base_seconds + cost.seconds_per_mib * mib;
}

}  // namespace

ExpectedWork::Family ExpectedWork::FamilyOf(const std::string& extension) {
  const std::string lower = AsciiLowerCase(extension);
  for (const auto& entry : kExtensionFamilies) {
    if (lower == entry.extension) return entry.family;
  }
  // Text documents, and whatever else the office opens as one.
  return kText;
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
