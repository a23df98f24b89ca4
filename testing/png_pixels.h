// The pixels of a PNG file, for tests that check a picture that mk rendered:
// its size, and how much of it is not white.
#pragma once

#include <string>

namespace mk::testing {

struct PngPixels {
  bool read = false;  ///< a whole 8-bit gray, RGB or RGBA PNG without interlace
  int width = 0;
  int height = 0;
  /// The share of pixels, from 0 to 1, that are clearly darker than white.
  double inked = 0;
};

/// Reads the PNG at path; read is false for anything else.
PngPixels ReadPngPixels(const std::string& path);

}  // namespace mk::testing
