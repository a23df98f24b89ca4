// The record file over WriteFile. Each line is written at the file's end in
// one call: the offset 0xFFFFFFFF:0xFFFFFFFF asks for exactly that, as an
// append handle would, without needing one (an append handle could not take
// back a partial line).
#include "platform/record_file.h"

#include <windows.h>

#include <atomic>

namespace mk::platform {
namespace {

const struct {
  DWORD number;
  const char* reason;
} kReasons[] = {
    {ERROR_PATH_NOT_FOUND, "its folder does not exist"},
    {ERROR_FILE_NOT_FOUND, "its folder does not exist"},
    {ERROR_INVALID_NAME, "its name is not valid"},
    {ERROR_DIRECTORY, "a part of its path is not a folder"},
    {ERROR_ACCESS_DENIED, "no permission to write it"},
    {ERROR_SHARING_VIOLATION, "another program has it open"},
    {ERROR_WRITE_PROTECT, "its disk is write-protected"},
    {ERROR_DISK_FULL, "the disk is full"},
    {ERROR_FILENAME_EXCED_RANGE, "its name is too long"},
};

std::string Reason(const std::string& path, DWORD number) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return "it is a folder";
  }
  for (const auto& entry : kReasons) {
    if (entry.number == number) return entry.reason;
  }
  return "system error " + std::to_string(number);
}

class Win32RecordFile : public RecordFile {
 public:
  explicit Win32RecordFile(HANDLE file) : file_(file) {}
  ~Win32RecordFile() override { ::CloseHandle(file_); }

  bool Append(const std::string& line) override {
    if (broken_.load()) return false;
    OVERLAPPED at_end = {};
    at_end.Offset = 0xFFFFFFFF;
    at_end.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    const DWORD length = static_cast<DWORD>(line.size());
    const bool ok = ::WriteFile(file_, line.data(), length, &written, &at_end) != 0;
    if (ok && written == length) return true;
    if (written > 0 && !TakeBack(written)) broken_.store(true);
    return false;
  }

 private:
  /// Cuts the last length bytes, the part of a line that one write left.
  bool TakeBack(DWORD length) {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file_, &size) || size.QuadPart < length) return false;
    FILE_END_OF_FILE_INFO end = {};
    end.EndOfFile.QuadPart = size.QuadPart - length;
    return ::SetFileInformationByHandle(file_, FileEndOfFileInfo, &end, sizeof end) != 0;
  }

  HANDLE file_;
  std::atomic<bool> broken_{false};
};

}  // namespace

std::unique_ptr<RecordFile> RecordFile::Create(const std::string& path, std::string* error) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD number = ::GetLastError();
    if (error) *error = Reason(path, number);
    return nullptr;
  }
  return std::make_unique<Win32RecordFile>(file);
}

std::string SystemTextToUtf8(const std::string& text) {
  if (text.empty()) return text;
  const int size = static_cast<int>(text.size());
  const int wide_length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (wide_length <= 0) return text;
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), wide_length);
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return text;
  std::string utf8(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, utf8.data(), length, nullptr,
                        nullptr);
  return utf8;
}

}  // namespace mk::platform
