/*
 * Holds the fixed table of the 84 supported extensions, each with its family and read_as_text
 * flag, and finds an entry by extension. FindDocumentType lower-cases its argument and scans the
 * table in order. It returns a pointer into static storage that stays valid for the program's
 * life.
 */
#include "formats/document_types.h"

#include "formats/path_parts.h"

namespace mk {
namespace {

using Family = DocumentFamilies;
// Names for the read_as_text column, so each row says kAsText or kParsed rather than a bare true
// or false.
constexpr bool kAsText = true;
constexpr bool kParsed = false;

/// The supported types, in the order the tool's own list gives them. The
/// families were measured on a corpus (app/expected_work.cpp); a type of no
/// measured family counts as text.
constexpr DocumentType kTypes[] = {
    {".doc", Family::kText, kParsed},
    {".dot", Family::kText, kParsed},
    {".xls", Family::kSpreadsheet, kParsed},
    {".xlt", Family::kSpreadsheet, kParsed},
    {".ppt", Family::kPresentation, kParsed},
    {".pps", Family::kPresentation, kParsed},
    {".pot", Family::kPresentation, kParsed},
    {".odt", Family::kZippedText, kParsed},
    {".ott", Family::kZippedText, kParsed},
    {".ods", Family::kZippedSpreadsheet, kParsed},
    {".ots", Family::kZippedSpreadsheet, kParsed},
    {".odp", Family::kZippedPresentation, kParsed},
    {".otp", Family::kZippedPresentation, kParsed},
    {".sxw", Family::kZippedText, kParsed},
    {".stw", Family::kZippedText, kParsed},
    {".sxc", Family::kZippedSpreadsheet, kParsed},
    {".stc", Family::kZippedSpreadsheet, kParsed},
    {".swi", Family::kText, kParsed},
    {".sti", Family::kZippedPresentation, kParsed},
    {".sdw", Family::kText, kParsed},
    {".vor", Family::kText, kParsed},
    {".sdc", Family::kSpreadsheet, kParsed},
    {".sdd", Family::kPresentation, kParsed},
    {".rtf", Family::kText, kAsText},
    {".txt", Family::kText, kAsText},
    {".csv", Family::kSpreadsheet, kAsText},
    {".html", Family::kText, kAsText},
    {".htm", Family::kText, kAsText},
    {".xml", Family::kText, kAsText},
    {".dif", Family::kSpreadsheet, kAsText},
    {".dxf", Family::kDrawing, kAsText},
    {".eps", Family::kDrawing, kAsText},
    {".tif", Family::kImage, kParsed},
    {".odg", Family::kDrawing, kParsed},
    {".otg", Family::kDrawing, kParsed},
    {".sxd", Family::kDrawing, kParsed},
    {".std", Family::kDrawing, kParsed},
    {".jpg", Family::kImage, kParsed},
    {".jpeg", Family::kImage, kParsed},
    {".png", Family::kImage, kParsed},
    {".gif", Family::kImage, kParsed},
    {".bmp", Family::kImage, kParsed},
    {".odf", Family::kText, kParsed},
    {".sxm", Family::kText, kParsed},
    {".mml", Family::kText, kAsText},
    {".smf", Family::kText, kParsed},
    {".docx", Family::kZippedText, kParsed},
    {".docm", Family::kZippedText, kParsed},
    {".dotx", Family::kZippedText, kParsed},
    {".dotm", Family::kZippedText, kParsed},
    {".xlsx", Family::kZippedSpreadsheet, kParsed},
    {".xlsb", Family::kZippedSpreadsheet, kParsed},
    {".xlsm", Family::kZippedSpreadsheet, kParsed},
    {".xltm", Family::kZippedSpreadsheet, kParsed},
    {".xltx", Family::kZippedSpreadsheet, kParsed},
    {".pptx", Family::kZippedPresentation, kParsed},
    {".pptm", Family::kZippedPresentation, kParsed},
    {".potm", Family::kZippedPresentation, kParsed},
    {".odm", Family::kZippedText, kParsed},
    {".sxg", Family::kZippedText, kParsed},
    {".sgl", Family::kText, kParsed},
    {".slk", Family::kSpreadsheet, kAsText},
    {".wpd", Family::kText, kParsed},
    {".oth", Family::kText, kAsText},
    {".wb2", Family::kSpreadsheet, kParsed},
    {".sda", Family::kDrawing, kParsed},
    {".emf", Family::kDrawing, kParsed},
    {".met", Family::kDrawing, kParsed},
    {".pct", Family::kDrawing, kParsed},
    {".sgf", Family::kDrawing, kParsed},
    {".sgv", Family::kDrawing, kParsed},
    {".svm", Family::kDrawing, kParsed},
    {".wmf", Family::kDrawing, kParsed},
    {".pbm", Family::kImage, kAsText},
    {".pcx", Family::kImage, kParsed},
    {".pgm", Family::kImage, kAsText},
    {".ppm", Family::kImage, kAsText},
    {".psd", Family::kImage, kParsed},
    {".ras", Family::kImage, kParsed},
    {".tga", Family::kImage, kParsed},
    {".tiff", Family::kImage, kParsed},
    {".xbm", Family::kImage, kAsText},
    {".xpm", Family::kImage, kAsText},
    {".pcd", Family::kImage, kParsed},
};
// Keeps the row count equal to the 84 that the header promises: adding or removing a row fails to
// compile until this count changes too.
static_assert(sizeof(kTypes) / sizeof(kTypes[0]) == 84);

}  // namespace

// The match is exact after lower-casing, so the dot is required: ".DOCX" finds the .docx row,
// while "docx", "" or ".doc " give null.
const DocumentType* FindDocumentType(const std::string& extension) {
  // Only the argument is lowered; the comparison relies on every row being written in lower case
  // already.
  const std::string lower = AsciiLowerCase(extension);
  // A linear scan over the table; the first equal row is returned.
  for (const DocumentType& type : kTypes) {
    if (lower == type.extension) return &type;
  }
  // An unsupported extension gives null rather than a default family, so a caller must check
  // before reading the entry.
  return nullptr;
}

}  // namespace mk
