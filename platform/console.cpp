#include "platform/console.h"

#include <mutex>
#include <string>

#include "platform/error.h"

namespace mk::platform {

namespace {
constexpr size_t kBufferSize = 128;
}

class Console::Impl {
 public:
  explicit Impl(std::unique_ptr<ConsoleSink> sink)
      : sink_(std::move(sink)), terminal_(sink_->StdoutIsTerminal()) {}

  void Write(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    if (terminal_) {
      // A console shows each line as soon as it is complete.
      pending_.append(text);
      size_t end = pending_.rfind('\n');
      if (end != std::string::npos) {
        std::string lines = pending_.substr(0, end + 1);
        pending_.erase(0, end + 1);
        Put(lines);
      }
      return;
    }
    while (!text.empty()) {
      size_t room = kBufferSize - pending_.size();
      size_t take = text.size() < room ? text.size() : room;
      pending_.append(text.substr(0, take));
      text.remove_prefix(take);
      if (pending_.size() == kBufferSize) {
        std::string full;
        full.swap(pending_);
        Put(full);
      }
    }
  }

  void Flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string bytes;
    bytes.swap(pending_);
    Put(bytes);
  }

  void FlushQuietly() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_.empty()) sink_->WriteStdout(pending_);
    pending_.clear();
  }

  void WriteLast(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    closed_ = true;
    std::string bytes;
    bytes.swap(pending_);
    bytes.append(text);
    Put(bytes);
  }

  Console::Committed CommitThenWrite(const std::function<bool()>& commit, std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return Console::Committed::kClosed;
    if (!commit()) return Console::Committed::kFailed;
    std::string bytes;
    bytes.swap(pending_);
    bytes.append(text);
    Put(bytes);
    return Console::Committed::kDone;
  }

  void WriteError(std::string_view text) { sink_->WriteStderr(text); }

 private:
  void Put(const std::string& bytes) {
    if (bytes.empty()) return;
    if (!sink_->WriteStdout(bytes)) {
      throw Error(kOutputErrorClass, "Cannot write to standard output");
    }
  }

  std::unique_ptr<ConsoleSink> sink_;
  const bool terminal_;
  std::mutex mutex_;
  std::string pending_;  // always empty once closed
  bool closed_ = false;
};

Console::Console(std::unique_ptr<ConsoleSink> sink)
    : impl_(std::make_unique<Impl>(std::move(sink))) {}
Console::~Console() = default;

void Console::Write(std::string_view text) { impl_->Write(text); }
namespace {
std::string WithLineEnd(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return line;
}
}  // namespace

void Console::WriteLine(std::string_view text) { impl_->Write(WithLineEnd(text)); }
void Console::WriteAndFlush(std::string_view text) {
  impl_->Write(text);
  impl_->Flush();
}
void Console::Flush() { impl_->Flush(); }
Console::Committed Console::CommitThenWrite(const std::function<bool()>& commit,
                                            std::string_view text) {
  return impl_->CommitThenWrite(commit, text);
}
void Console::FlushQuietly() { impl_->FlushQuietly(); }
void Console::WriteLastLine(std::string_view text) { impl_->WriteLast(WithLineEnd(text)); }
void Console::WriteError(std::string_view text) { impl_->WriteError(text); }

}  // namespace mk::platform
