// The sheet of a run (--sheet=FILE.html): one HTML page that shows every
// document of the run at a glance, a tile each in source order with the
// picture of its PDF's first page, the failures first in a summary and the
// documents whose substituted fonts change their layout marked. The page
// stands alone: its style is inline, its filter works without script or
// network, and it loads nothing from elsewhere. Every name, path and message
// in it is escaped text, whatever its bytes: none can add markup to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/report.h"

namespace mk::sheet {

/// One document as the sheet shows it.
struct Tile {
  DocumentRecord record;
  /// Where its picture is: the file URL of its preview file, or embedded in
  /// the page (its bytes handed over by the sink), or none.
  enum class Picture { kNone, kFile, kEmbedded };
  Picture picture = Picture::kNone;
  std::string picture_url;  ///< kFile
  int64_t embedded_at = 0;  ///< kEmbedded: where the sink finds its base64
  int64_t embedded_size = 0;
  /// No picture yet: it is still being made.
  bool picture_pending = false;
  /// Why a done document has no picture; empty when it has one.
  std::string no_picture;
};

/// How far the run is, as the top of the page tells it.
enum class RunState { kRunning, kFinished, kTimeout, kInterrupted, kError };

struct Header {
  RunState state = RunState::kRunning;
  double seconds = 0;
  /// The picture size, in pixels on the longer side.
  int picture_side = 0;
};

/// Receives the page in order.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Text(std::string_view html) = 0;
  /// The base64 of tile's embedded picture (a data URL's payload).
  virtual void Picture(const Tile& tile) = 0;
};

/// Writes the whole page of tiles to sink.
void WritePage(const Header& header, const std::vector<Tile>& tiles, Sink& sink);

/// text as HTML text or a quoted attribute value: the markup characters as
/// entities; a byte that is not UTF-8, a control character and a character
/// that turns the direction of text as visible escapes ("\xff", "\u202e");
/// with lines, a line feed stays one.
std::string Escaped(std::string_view text, bool lines = false);

/// Whether the document's substituted fonts change its layout: a font put in
/// place of another whose metrics differ.
bool FontsChangeLayout(const DocumentRecord& record);

}  // namespace mk::sheet
