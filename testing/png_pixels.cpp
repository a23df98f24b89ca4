#include "testing/png_pixels.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "testing/file_bytes.h"

namespace mk::testing {
namespace {

uint32_t BigEndian(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<unsigned char>(bytes[at + 1]) << 16 |
         static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]);
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

/// Undoes the filter of each row in place; false for an unknown filter.
bool Unfilter(std::vector<unsigned char>& data, size_t row_bytes, size_t rows, size_t pixel) {
  std::vector<unsigned char> previous(row_bytes, 0);
  for (size_t y = 0; y < rows; ++y) {
    unsigned char* row = &data[y * (row_bytes + 1)];
    const int filter = row[0];
    unsigned char* line = row + 1;
    for (size_t x = 0; x < row_bytes; ++x) {
      const int left = x >= pixel ? line[x - pixel] : 0, up = previous[x];
      const int corner = x >= pixel ? previous[x - pixel] : 0;
      const int add = filter == 0 ? 0 : filter == 1 ? left : filter == 2 ? up
                    : filter == 3 ? (left + up) / 2 : filter == 4 ? Paeth(left, up, corner) : -1;
      if (add < 0) return false;
      line[x] = static_cast<unsigned char>(line[x] + add);
    }
    previous.assign(line, line + row_bytes);
  }
  return true;
}

}  // namespace

PngPixels ReadPngPixels(const std::string& path) {
  PngPixels png;
  const std::string bytes = ReadFileBytes(path);
  if (bytes.size() < 33 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return png;
  std::string packed;
  int depth = 0, color = 0, interlace = 0;
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = BigEndian(bytes, at);
    const std::string type = bytes.substr(at + 4, 4);
    if (at + 12 + length > bytes.size()) return png;
    if (type == "IHDR") {
      png.width = static_cast<int>(BigEndian(bytes, at + 8));
      png.height = static_cast<int>(BigEndian(bytes, at + 12));
      depth = bytes[at + 16], color = bytes[at + 17], interlace = bytes[at + 20];
    } else if (type == "IDAT") {
      packed += bytes.substr(at + 8, length);
    }
    at += 12 + length;
  }
  const size_t channels = color == 0 ? 1 : color == 2 ? 3 : color == 6 ? 4 : 0;
  if (depth != 8 || channels == 0 || interlace != 0 || png.width <= 0 || png.height <= 0) return png;
  const size_t row_bytes = static_cast<size_t>(png.width) * channels;
  std::vector<unsigned char> data((row_bytes + 1) * static_cast<size_t>(png.height));
  uLongf size = data.size();
  if (uncompress(data.data(), &size, reinterpret_cast<const Bytef*>(packed.data()), packed.size()) !=
          Z_OK ||
      size != data.size() || !Unfilter(data, row_bytes, png.height, channels)) {
    return png;
  }
  size_t inked = 0;
  for (int y = 0; y < png.height; ++y) {
    const unsigned char* line = &data[y * (row_bytes + 1) + 1];
    for (int x = 0; x < png.width; ++x) {
      const unsigned char* pixel = line + x * channels;
      const int darkest = channels == 1 ? pixel[0] : std::min({pixel[0], pixel[1], pixel[2]});
      if (darkest < 200) ++inked;
    }
  }
  png.inked = static_cast<double>(inked) / (static_cast<double>(png.width) * png.height);
  png.read = true;
  return png;
}

}  // namespace mk::testing
