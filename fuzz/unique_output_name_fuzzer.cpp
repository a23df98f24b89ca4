// The unique output name: any source path and destination, over a fake file
// system that holds some of the names a search tries, and others.
//
// Properties: the PDF path formed from the result names no existing file and
// ends in ".pdf"; only the stem changes, to the source's stem or the stem and
// " (n)"; n is the smallest free count; the source path comes back unchanged
// when its own PDF name is free.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/zed2eroFuncConsole.h"
#include "fuzz/fuzz_support.h"
#include "platform/files.h"
#include "platform/services.h"
#include "testing/fake_files.h"

namespace {

using mk::fuzz::Quoted;
using mk::platform::PathKind;

std::string Numbered(const std::string& stem, int n) {
  return n == 0 ? stem : stem + " (" + std::to_string(n) + ")";
}

bool IsFile(mk::testing::FakeFileSystem& files, const std::string& path) {
  return files.GetPathKind(path) == PathKind::kFile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string source = input.ConsumeRandomLengthString(256);
  const std::string destination = input.ConsumeRandomLengthString(256);
  const std::string folder = mk::OutputFolder(destination, source);
  const std::string stem = mk::StemOf(source);

  // Numbered names of the stem as files or folders, and other paths.
  mk::testing::FakeFileSystem files;
  while (input.remaining_bytes() > 0) {
    const uint8_t choice = input.ConsumeIntegral<uint8_t>();
    const int n = input.ConsumeIntegralInRange(0, 40);
    const std::string name = Numbered(stem, n) + ".pdf";
    if (choice % 4 == 0) {
      files.AddFile(folder + name);
    } else if (choice % 4 == 1) {
      files.AddFolder(folder + name);
    } else {
      files.AddFile(input.ConsumeRandomLengthString(64));
    }
  }
  const std::string where = "source " + Quoted(source) + ", folder " + Quoted(folder);

  mk::platform::FileSystem* real = mk::platform::SetFiles(&files);
  const std::string unique = mk::MakeUniqueOutputName(folder, source);
  mk::platform::SetFiles(real);

  const std::string pdf = mk::OutputPath(folder, unique);
  FUZZ_CHECK(!IsFile(files, pdf), where + ": " + Quoted(pdf) + " exists");
  FUZZ_CHECK(pdf.size() >= 4 && pdf.compare(pdf.size() - 4, 4, ".pdf") == 0, where);
  FUZZ_CHECK(mk::FolderPart(unique) == mk::FolderPart(source), where + ": " + Quoted(unique));
  FUZZ_CHECK(mk::ExtensionOf(unique) == mk::ExtensionOf(source), where + ": " + Quoted(unique));
  if (!IsFile(files, folder + stem + ".pdf")) {
    FUZZ_CHECK(unique == source, where + ": " + Quoted(unique));
    return 0;
  }
  int n = 1;
  while (IsFile(files, folder + Numbered(stem, n) + ".pdf")) ++n;
  FUZZ_CHECK(mk::StemOf(unique) == Numbered(stem, n), where + ": " + Quoted(unique));
  return 0;
}
