/*
 * Checks a PDF's envelope without a PDF library. It measures the file, looks for "%PDF-" in its
 * first 1024 bytes and needs "%%EOF" at the end, after the trailing PDF white space is dropped.
 * When the end cannot be sought or its position is negative, the defaults stay: readable false and
 * size -1.
 */
#include "formats/pdf_facts.h"

#include <algorithm>
#include <fstream>

namespace mk::platform {
namespace {

constexpr std::streamoff kHeaderWindow = 1024;
constexpr std::streamoff kTailWindow = 1024;

bool IsPdfWhiteSpace(char c) {
  return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string ReadAt(std::ifstream& file, std::streamoff at, std::streamoff length) {
  std::string bytes(static_cast<size_t>(length), '\0');
  file.seekg(at);
  file.read(bytes.data(), length);
  // Keeps only the bytes actually read, so a short read adds no zero bytes.
  bytes.resize(static_cast<size_t>(file.gcount()));
  return bytes;
}

bool EndsWithEof(std::string tail) {
  while (!tail.empty() && IsPdfWhiteSpace(tail.back())) tail.pop_back();
  constexpr char kEof[] = "%%EOF";
  constexpr size_t kEofLength = sizeof kEof - 1;
  return tail.size() >= kEofLength && tail.compare(tail.size() - kEofLength, kEofLength, kEof) == 0;
}

}  // namespace

PdfFacts ReadPdfEnvelope(const std::string& path) {
  PdfFacts facts;
  std::ifstream file(path, std::ios::binary);
  if (!file.seekg(0, std::ios::end)) return facts;
  const std::streamoff size = file.tellg();
  if (size < 0) return facts;
  facts.bytes = size;
  const std::string head = ReadAt(file, 0, std::min(size, kHeaderWindow));
  // For a 300-byte file tail_at is 0 and the tail is the whole file; for 5000 bytes it starts at
  // 3976 and reads 1024.
  const std::streamoff tail_at = std::max<std::streamoff>(0, size - kTailWindow);
  const std::string tail = ReadAt(file, tail_at, size - tail_at);
  facts.readable = head.find("%PDF-") != std::string::npos && EndsWithEof(tail);
  return facts;
}

}  // namespace mk::platform
