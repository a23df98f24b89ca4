/*
 * Builds the run's sheet as one HTML page and hands it to a Sink piece by piece, in page order:
 * the head, the top with its counts and filter, a summary of failures and layout-changing fonts,
 * then one tile per document. CountOf runs once per page, and its Counts feed both the top and the
 * summary. Text taken from the records passes through Escaped before it reaches the page. A tile's
 * picture is a file URL, a base64 payload that the sink writes itself, or a short line saying why
 * there is none.
 */
#include "app/sheet.h"

#include <cstdio>
#include <map>

#include "formats/path_parts.h"
#include "platform/record_file.h"

namespace mk::sheet {
namespace {

// The page loads nothing and runs nothing, even if a text slipped through
// unescaped: the policy forbids every script and every resource but its own
// style and its pictures.
constexpr const char kHead[] =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "img-src file: data:; style-src 'unsafe-inline'\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";

// The filter is three radio buttons before the rest of the page, whose state
// the style reads: it works without script.
constexpr const char kStyle[] =
    "<style>\n"
    "body{font:14px/1.35 system-ui,sans-serif;margin:0;background:#f4f4f2;color:#222}\n"
    "header,#failures{padding:12px 20px;background:#fff;border-bottom:1px solid #ddd}\n"
    "h1{font-size:20px;margin:0 0 6px}h2{font-size:15px;margin:0 0 6px}\n"
    ".counts{margin:0 0 8px}.state{color:#555}\n"
    "input.show{position:absolute;opacity:0}\n"
    "nav label{display:inline-block;padding:4px 10px;margin-right:6px;border:1px solid #888;"
    "border-radius:14px;cursor:pointer;background:#fff}\n"
    "#show-all:checked~header label[for=show-all],#show-failed:checked~header "
    "label[for=show-failed],#show-fonts:checked~header label[for=show-fonts]"
    "{background:#224;color:#fff}\n"
    "input.show:focus-visible~header nav{outline:2px solid #36c}\n"
    "#show-failed:checked~main .tile:not(.failed),#show-fonts:checked~main .tile:not(.fonts)"
    "{display:none}\n"
    "#failures ol{margin:0;padding-left:22px;max-height:240px;overflow:auto}\n"
    "main{display:grid;grid-template-columns:repeat(auto-fill,minmax(190px,1fr));gap:14px;"
    "padding:16px 20px}\n"
    ".tile{background:#fff;border:1px solid #ccc;border-radius:6px;padding:8px;"
    "overflow-wrap:anywhere}\n"
    ".tile.failed{border:2px solid #c22}.tile.fonts{border-color:#d80;"
    "box-shadow:inset 0 0 0 2px #d80}\n"
    ".pic{display:flex;align-items:center;justify-content:center;height:180px;background:#eee;"
    "margin-bottom:6px}\n"
    ".pic img{max-width:100%;max-height:180px;box-shadow:0 0 3px #888;background:#fff}\n"
    ".pic span{color:#777;padding:8px;text-align:center}\n"
    ".tile h3{font-size:13px;margin:0 0 4px}.facts{color:#555;margin:0}\n"
    ".cause{color:#c22;font-weight:bold;margin:4px 0 0}.msg{white-space:pre-line;margin:2px 0 0;"
    "font-size:12px}\n"
    ".fontlist{color:#a50;margin:4px 0 0;font-size:12px}\n"
    "</style></head>\n";

// The Unicode characters that change the direction of text: the Arabic letter mark, the
// left-to-right and right-to-left marks, the embeddings and overrides, and the isolates.
bool IsTurn(uint32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

/// The length of the UTF-8 sequence at text[i] and its code point; 0 when
/// the bytes there are no UTF-8.
size_t DecodeAt(std::string_view text, size_t i, uint32_t* code) {
  const auto byte = static_cast<unsigned char>(text[i]);
  size_t length;
  if (byte < 0x80) {
    *code = byte;
    return 1;
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    length = 2, *code = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    length = 3, *code = byte & 0x0F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    length = 4, *code = byte & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is not UTF-8: "\xe2\x82" needs three bytes but has
  // two, so 0 comes back and Escaped escapes each byte on its own.
  if (i + length > text.size()) return 0;
  // Each continuation byte must have the form 10xxxxxx and adds its low six bits to the code
  // point.
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    *code = (*code << 6) | (next & 0x3F);
  }
  // The smallest code point each length may carry, so overlong forms are refused. Surrogates are
  // refused too: "\xed\xa0\x80" decodes to 0xD800, which gives 0 here.
  const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (*code < smallest[length] || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) {
    return 0;
  }
  return length;
}

void AppendCodeEscape(std::string& out, const char* format, uint32_t value) {
  char escape[16];
  std::snprintf(escape, sizeof escape, format, static_cast<unsigned>(value));
  out += escape;
}

// snprintf cuts a result longer than 31 characters rather than writing past the buffer.
std::string Number(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Uses decimal units: 999 gives "999 B", 1500 gives "1.5 KB", and 2500000 gives "2.5 MB".
std::string Size(int64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " B";
  if (bytes < 1000 * 1000) return Number("%.1f KB", bytes / 1e3);
  return Number("%.1f MB", bytes / 1e6);
}

// Only exactly 1 takes the singular form, so 0 gives "0 documents".
std::string Plural(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

/// A path as escaped text, in the system's encoding for names.
std::string EscapedName(const std::string& path) {
  // The path is converted to UTF-8 before escaping; any bytes that still fail to decode are shown
  // as \x escapes.
  return Escaped(platform::SystemTextToUtf8(path));
}

// The seconds carry one decimal, so 12.34 becomes "12.3 s". The empty return after the switch
// covers a value that none of its cases names.
std::string StateLine(const Header& header) {
  const std::string seconds = Number("%.1f s", header.seconds);
  switch (header.state) {
    case RunState::kRunning:
      return "Running (" + seconds + " so far): this page is rewritten as the run goes; "
             "reload it for more.";
    case RunState::kFinished:
      return "Finished in " + seconds + ".";
    case RunState::kTimeout:
      return "Cut short by the time-out after " + seconds + ".";
    case RunState::kInterrupted:
      return "Cut short by Ctrl+C or a signal after " + seconds + ".";
    case RunState::kError:
      return "Stopped by an error after " + seconds + ".";
  }
  return "";
}

// done plus failed equals the number of tiles; fonts counts documents, not substitutions.
struct Counts {
  int done = 0;
  int failed = 0;
  int fonts = 0;
  /// The fonts that change a layout, each with the documents that asked for it.
  std::map<std::string, int> requested;
};

Counts CountOf(const std::vector<Tile>& tiles) {
  Counts counts;
  for (const Tile& tile : tiles) {
    // Each tile counts once, as either done or failed.
    ++(tile.record.done ? counts.done : counts.failed);
    if (!FontsChangeLayout(tile.record)) continue;
    ++counts.fonts;
    for (const FontSubstitution& font : *tile.record.fonts) {
      // std::map keeps the fonts sorted by name, which is the order the summary lists them in.
      // Only substitutions with different metrics are counted.
      if (!font.same_metrics) ++counts.requested[font.requested];
    }
  }
  return counts;
}

void WriteTop(const Header& header, const std::vector<Tile>& tiles, const Counts& counts,
              Sink& sink) {
  const int documents = static_cast<int>(tiles.size());
  std::string html = "<title>mk: " + Plural(documents, "document", "documents") + ", " +
                     std::to_string(counts.failed) + " failed</title>\n";
  html += kStyle;
  // The three radio inputs come before header and main as their siblings, so the "~" selectors in
  // kStyle can read which one is checked. "show-all" starts checked, so every tile is shown.
  html += "<body>\n<input class=\"show\" type=\"radio\" name=\"show\" id=\"show-all\" checked>"
          "<input class=\"show\" type=\"radio\" name=\"show\" id=\"show-failed\">"
          "<input class=\"show\" type=\"radio\" name=\"show\" id=\"show-fonts\">\n<header>\n"
          "<h1>The run of mk</h1>\n<p class=\"counts\">" +
          Plural(documents, "document", "documents") + ": <strong>" + std::to_string(counts.done) +
          " done</strong>, <strong>" + std::to_string(counts.failed) + " failed</strong>, " +
          Plural(counts.fonts, "document", "documents") +
          " with fonts that change the layout. <span class=\"state\">" + StateLine(header) +
          "</span></p>\n<nav>Show: <label for=\"show-all\">All (" + std::to_string(documents) +
          ")</label><label for=\"show-failed\">Failed (" + std::to_string(counts.failed) +
          ")</label><label for=\"show-fonts\">Fonts substituted (" +
          std::to_string(counts.fonts) + ")</label></nav>\n</header>\n";
  sink.Text(html);
}

/// The failures first, each linked to its tile, and the fonts to install.
void WriteSummary(const std::vector<Tile>& tiles, const Counts& counts, Sink& sink) {
  // The whole section is left out when there is no failure and no font that changes a layout.
  if (counts.failed == 0 && counts.requested.empty()) return;
  std::string html = "<section id=\"failures\">\n";
  if (counts.failed > 0) {
    html += "<h2>Failed (" + std::to_string(counts.failed) + ")</h2>\n<ol>\n";
    for (size_t i = 0; i < tiles.size(); ++i) {
      const DocumentRecord& record = tiles[i].record;
      if (record.done) continue;
      // The link target is "#d" plus the 1-based position in source order, matching the id that
      // WriteTile gives. A failed second tile links to "#d2".
      html += "<li><a href=\"#d" + std::to_string(i + 1) + "\">" + EscapedName(record.source) +
              "</a>: " + Escaped(CauseName(record.cause)) + "</li>\n";
      // Once the buffer passes 65536 bytes it goes to the sink and starts again, so a long list of
      // failures is never held in one string.
      if (html.size() > 1 << 16) {
        sink.Text(html);
        html.clear();
      }
    }
    html += "</ol>\n";
  }
  if (!counts.requested.empty()) {
    html += "<p class=\"fontlist\">Fonts that change the layout, asked for by: ";
    const char* separator = "";
    for (const auto& [font, documents] : counts.requested) {
      html += separator + Escaped(font) + " (" + Plural(documents, "document", "documents") + ")";
      separator = ", ";
    }
    html += "</p>\n";
  }
  sink.Text(html + "</section>\n");
}

void WritePicture(const Tile& tile, Sink& sink) {
  const DocumentRecord& record = tile.record;
  if (tile.picture == Tile::Picture::kFile) {
    sink.Text("<div class=\"pic\"><img loading=\"lazy\" alt=\"\" src=\"" +
              Escaped(tile.picture_url) + "\"></div>\n");
  } else if (tile.picture == Tile::Picture::kEmbedded) {
    // The sink writes the base64 payload between these two texts, so the data URL is never built
    // in memory here.
    sink.Text("<div class=\"pic\"><img loading=\"lazy\" alt=\"\" src=\"data:image/png;base64,");
    sink.Picture(tile);
    sink.Text("\"></div>\n");
  } else {
    // A failed document always reads "no PDF". A done one reads "being made" while its picture is
    // pending, and otherwise "no picture: " followed by the reason.
    const std::string why = !record.done           ? "no PDF"
                            : tile.picture_pending ? "the picture is being made"
                                                   : "no picture: " + tile.no_picture;
    sink.Text("<div class=\"pic\"><span>" + Escaped(why) + "</span></div>\n");
  }
}

std::string Facts(const DocumentRecord& record) {
  std::string facts;
  // Pages and bytes are each optional, and each one present is followed by a separator. The
  // seconds always come last, with two decimals: 3 pages, 1500 bytes and 0.5 s give "3 pages",
  // "1.5 KB" and "0.50 s".
  if (record.pages) facts += Plural(*record.pages, "page", "pages") + " \xc2\xb7 ";
  if (record.bytes) facts += Size(*record.bytes) + " \xc2\xb7 ";
  return facts + Number("%.2f s", record.seconds);
}

void WriteTile(size_t index, const Tile& tile, Sink& sink) {
  const DocumentRecord& record = tile.record;
  const bool fonts = FontsChangeLayout(record);
  // The "failed" and "fonts" classes are the ones the style's filter hides tiles by. The id
  // numbers tiles from d1 so that the summary's links reach them.
  std::string html = "<article class=\"tile " + std::string(record.done ? "done" : "failed") +
                     (fonts ? " fonts" : "") + "\" id=\"d" + std::to_string(index + 1) + "\">\n";
  sink.Text(html);
  WritePicture(tile, sink);
  // The heading shows only the file name, with the full source path in its title attribute.
  html = "<h3 title=\"" + EscapedName(record.source) + "\">" +
         EscapedName(FileNamePart(record.source)) + "</h3>\n<p class=\"facts\">" +
         Facts(record) + "</p>\n";
  if (!record.done) {
    // The message is escaped with lines set, so its line feeds survive and the pre-line style of
    // .msg turns them into line breaks.
    html += "<p class=\"cause\">" + Escaped(CauseName(record.cause)) + "</p>\n<p class=\"msg\">" +
            Escaped(platform::SystemTextToUtf8(record.message), true) + "</p>\n";
  }
  if (fonts) {
    html += "<p class=\"fontlist\">Fonts substituted: ";
    const char* separator = "";
    for (const FontSubstitution& font : *record.fonts) {
      // Substitutions with the same metrics are skipped, just as FontsChangeLayout ignores them,
      // so the list holds only those that set the class.
      if (font.same_metrics) continue;
      html += separator + Escaped(font.requested) + " \xe2\x86\x92 " + Escaped(font.used);
      separator = ", ";
    }
    html += "</p>\n";
  }
  sink.Text(html + "</article>\n");
}

}  // namespace

// An undecodable byte is escaped alone and decoding resumes at the next byte, so one bad byte
// hides none of the valid text after it. The order of the checks matters: a line feed with lines
// set, then C0 controls and DEL, then C1 controls and direction characters, then markup
// characters. Everything else is copied as its original bytes. Without lines, "\n" becomes "\x0a".
std::string Escaped(std::string_view text, bool lines) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    const size_t length = DecodeAt(text, i, &code);
    if (length == 0) {
      AppendCodeEscape(out, "\\x%02x", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (code == '\n' && lines) {
      out += '\n';
    } else if (code < 0x20 || code == 0x7F) {
      AppendCodeEscape(out, "\\x%02x", code);
    } else if ((code >= 0x80 && code < 0xA0) || IsTurn(code)) {
      AppendCodeEscape(out, "\\u%04x", code);
    } else if (code == '&') {
      out += "&amp;";
    } else if (code == '<') {
      out += "&lt;";
    } else if (code == '>') {
      out += "&gt;";
    } else if (code == '"') {
      out += "&quot;";
    } else if (code == '\'') {
      out += "&#39;";
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// False when the record has no fonts, or when every substitution keeps the same metrics; a lone
// Calibri to Carlito substitution with same_metrics gives false.
bool FontsChangeLayout(const DocumentRecord& record) {
  if (!record.fonts) return false;
  for (const FontSubstitution& font : *record.fonts) {
    if (!font.same_metrics) return true;
  }
  return false;
}

// The summary is written before main, so the failures appear above every tile.
void WritePage(const Header& header, const std::vector<Tile>& tiles, Sink& sink) {
  const Counts counts = CountOf(tiles);
  sink.Text(kHead);
  WriteTop(header, tiles, counts, sink);
  WriteSummary(tiles, counts, sink);
  sink.Text("<main>\n");
  for (size_t i = 0; i < tiles.size(); ++i) WriteTile(i, tiles[i], sink);
  sink.Text("</main>\n</body></html>\n");
}

}  // namespace mk::sheet
