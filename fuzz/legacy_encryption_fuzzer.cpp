// The test for password protection of the binary office formats: any file.
//
// Properties: every read lies within the file; the bytes read stay within a
// budget linear in the file's size, whatever loops its chains make; the
// answer is the same through the path as through the bytes; a file found
// protected is a compound file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <unistd.h>

#include "formats/legacy_encryption.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

/// The path of a file of this process's own that holds the input.
const std::string& InputPath() {
  static const std::string path = [] {
    const char* folder = getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/mk-fuzz-legacy-encryption-" +
           std::to_string(getpid());
  }();
  return path;
}

bool ThroughPath(std::string_view bytes) {
  FILE* file = fopen(InputPath().c_str(), "wb");
  FUZZ_CHECK(file, InputPath());
  FUZZ_CHECK(fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(), InputPath());
  fclose(file);
  const bool encrypted = mk::platform::HasLegacyEncryption(InputPath());
  remove(InputPath().c_str());
  return encrypted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  uint64_t read_bytes = 0;
  const bool encrypted = mk::platform::HasLegacyEncryption(
      [&](uint64_t offset, size_t count, unsigned char* out) {
        FUZZ_CHECK(offset <= size && count <= size - offset,
                   "read of " + std::to_string(count) + " at " + std::to_string(offset) +
                       " in a file of " + std::to_string(size));
        std::memcpy(out, data + offset, count);
        read_bytes += count;
        return true;
      },
      size);
  FUZZ_CHECK(read_bytes <= 16 * static_cast<uint64_t>(size) + 65536,
             std::to_string(read_bytes) + " bytes read of " + std::to_string(size));
  FUZZ_CHECK(!encrypted || bytes.substr(0, 8) == std::string_view(kSignature, 8),
             mk::fuzz::Quoted(bytes.substr(0, 16)));
  FUZZ_CHECK(mk::platform::HasLegacyEncryptionInBytes(bytes) == encrypted, "bytes differ");
  FUZZ_CHECK(ThroughPath(bytes) == encrypted, "path differs");
  return 0;
}
