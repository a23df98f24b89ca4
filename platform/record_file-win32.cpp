// The record file over WriteFile. Each line is written at the file's end in
// one call: the offset 0xFFFFFFFF:0xFFFFFFFF asks for exactly that, as an
// append handle would, without needing one (an append handle could not take
// back a partial line).
//
// What another user put at the path beforehand must not turn the record
// against its writer: a reparse point (a link or a junction) is opened as
// itself and refused, as is anything but a plain disk file with one name.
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
    {ERROR_HANDLE_DISK_FULL, "the disk is full"},
    {ERROR_CRC, "the disk reports an input/output error"},
    {ERROR_IO_DEVICE, "the disk reports an input/output error"},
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

  bool Append(const std::string& line, std::string* error) override {
    if (failed_.load()) {
      // A later line would leave a gap behind the one that failed.
      if (error) *error = "an earlier line could not be written";
      return false;
    }
    OVERLAPPED at_end = {};
    at_end.Offset = 0xFFFFFFFF;
    at_end.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    const DWORD length = static_cast<DWORD>(line.size());
    const bool ok = ::WriteFile(file_, line.data(), length, &written, &at_end) != 0;
    if (ok && written == length) return true;
    const DWORD number = ok ? ERROR_DISK_FULL : ::GetLastError();
    failed_.store(true);
    if (written > 0) TakeBack(written);
    if (error) *error = Reason("", number);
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
  std::atomic<bool> failed_{false};
};

/// Why the file opened may not hold the record; "" when it may.
std::string Refusal(HANDLE file) {
  if (::GetFileType(file) != FILE_TYPE_DISK) return "it is not a regular file";
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file, &info)) return Reason("", ::GetLastError());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return "it is a link (a reparse point), which is not followed";
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "it is a folder";
  // Another name of the file may be anywhere.
  if (info.nNumberOfLinks > 1) return "it is a regular file with other names (hard links)";
  return "";
}

HANDLE Open(const std::string& path, DWORD disposition) {
  return ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

std::unique_ptr<RecordFile> RecordFile::Create(const std::string& path, std::string* error) {
  HANDLE file = Open(path, CREATE_NEW);
  bool existed = false;
  if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) {
    file = Open(path, OPEN_EXISTING);
    existed = true;
  }
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD number = ::GetLastError();
    if (error) *error = Reason(path, number);
    return nullptr;
  }
  std::string reason = Refusal(file);
  if (reason.empty() && existed) {
    FILE_END_OF_FILE_INFO empty = {};
    if (!::SetFileInformationByHandle(file, FileEndOfFileInfo, &empty, sizeof empty)) {
      reason = Reason(path, ::GetLastError());
    }
  }
  if (!reason.empty()) {
    ::CloseHandle(file);
    if (error) *error = reason;
    return nullptr;
  }
  return std::make_unique<Win32RecordFile>(file);
}

bool MayReplaceWhole(const std::string&, std::string* error) {
  // Nothing is replaced whole on Windows: the sheet of a run is not made there.
  if (error) *error = "not available on Windows";
  return false;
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
