/*
 * Buffers standard output and shares standard error with an optional status line. Console passes
 * each call to Impl. Impl keeps the pending bytes, the closed flag and the status line state under
 * one mutex. Every write to standard output ends in Put, which takes the status line down before
 * the bytes and puts it back after them when both streams share one terminal. WriteLast sets
 * closed_ and empties the buffer, so later writes and flushes find nothing to send.
 */
#include "platform/console.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/error.h"
#include "platform/locale.h"
#include "platform/services.h"
#include "platform/status_line.h"

namespace mk::platform {

namespace {
// The pipe buffer's size: Write sends pending_ once it holds exactly this many bytes, so a
// 300-byte text goes out as two writes of 128 and leaves 44 waiting.
constexpr size_t kBufferSize = 128;

/// The letter of a control character that has one of its own after "\".
char EscapeLetter(unsigned char byte) {
  switch (byte) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\v':
      return 'v';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    default:
      // 0 marks a byte with no letter of its own, which sends the caller to octal digits.
      return 0;
  }
}
}  // namespace

std::string EscapeControlCharacters(const std::string& text, Locale& locale) {
  std::string shown;
  shown.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    // Clamping to the bytes left keeps a character that the locale reports as running past the end
    // from carrying the loop beyond text.
    const size_t length = std::min(locale.CharacterLength(text, at), text.size() - at);
    if (!locale.IsControlCharacter(text, at)) {
      shown.append(text, at, length);
    } else if (const char letter = EscapeLetter(static_cast<unsigned char>(text[at]));
               length == 1 && letter != 0) {
      // Only a one-byte control character takes a letter, so a line feed becomes backslash and n;
      // a longer control character goes to octal even if its first byte has a letter.
      shown += '\\';
      shown += letter;
    } else {
      for (size_t i = at; i < at + length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        // The digits come from the top two bits, the middle three and the low three: byte 27 gives
        // 0, 3, 3 and shows as \033.
        const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                              static_cast<char>('0' + ((byte >> 3) & 7)),
                              static_cast<char>('0' + (byte & 7))};
        shown.append(octal, sizeof octal);
      }
    }
    at += length;
  }
  return shown;
}

class Console::Impl {
 public:
  // shared_ needs both streams to be terminals and the sink to report them as one; only then does
  // Put lift the status line around standard output's bytes.
  explicit Impl(std::unique_ptr<ConsoleSink> sink)
      : sink_(std::move(sink)),
        terminal_(sink_->StdoutIsTerminal()),
        status_terminal_(sink_->StderrIsTerminal()),
        shared_(terminal_ && status_terminal_ && sink_->StreamsShareTerminal()),
        status_(sink_->TerminalTakesEscapes()) {}

  void Write(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    if (terminal_) {
      // A console shows each line as soon as it is complete.
      pending_.append(text);
      // Only the bytes up to the last line break leave, and the unfinished tail waits with no size
      // limit: "ab" then "c\r\nd" sends "abc\r\n" and keeps "d".
      size_t end = pending_.rfind('\n');
      if (end != std::string::npos) {
        std::string lines = pending_.substr(0, end + 1);
        pending_.erase(0, end + 1);
        Put(lines);
      }
      return;
    }
    while (!text.empty()) {
      // room is never zero here, because a full buffer is sent at once; with 127 bytes waiting and
      // "bc" written, take is 1, the full buffer leaves, then "c" waits.
      size_t room = kBufferSize - pending_.size();
      size_t take = text.size() < room ? text.size() : room;
      pending_.append(text.substr(0, take));
      text.remove_prefix(take);
      if (pending_.size() == kBufferSize) {
        std::string full;
        // Swapping empties pending_ before Put can throw, so bytes of a failed write do not wait
        // to be sent again.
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

  // The sink's result is ignored so nothing throws; EndStatus ends the status line for good, so
  // later SetStatusLine calls do nothing.
  void FlushQuietly() {
    std::lock_guard<std::mutex> lock(mutex_);
    EndStatus();
    if (!pending_.empty()) sink_->WriteStdout(pending_);
    pending_.clear();
  }

  void WriteLast(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    // Set before Put, so even when Put throws, every later write is dropped and this call stays
    // the only attempt.
    closed_ = true;
    EndStatus();
    std::string bytes;
    bytes.swap(pending_);
    bytes.append(text);
    Put(bytes);
  }

  Console::Committed CommitThenWrite(const std::function<bool()>& commit, std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return Console::Committed::kClosed;
    // commit runs under the mutex, so a WriteLast on another thread either waits until commit and
    // the write are both done or runs first and makes this return kClosed without calling commit.
    if (!commit()) return Console::Committed::kFailed;
    std::string bytes;
    bytes.swap(pending_);
    bytes.append(text);
    Put(bytes);
    return Console::Committed::kDone;
  }

  void WriteError(std::string_view text) {
    // Without a status line no lock is needed: a thread that ends the run
    // may write here while the main thread is held in a write to standard
    // output.
    if (!status_terminal_) {
      sink_->WriteStderr(text);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    LiftStatus();
    sink_->WriteStderr(text);
    // An empty text leaves mid_line_ as it was; the next ShowStatus needs to know whether the
    // cursor stands after unfinished text.
    if (!text.empty()) mid_line_ = text.back() != '\n';
    ShowStatus();
  }

  bool terminal() const { return terminal_; }
  bool status_terminal() const { return status_terminal_; }

  void SetStatusLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The text is stored so that Put and WriteError can draw the line again after their bytes.
    if (!status_terminal_ || status_over_) return;
    status_text_ = text;
    if (text.empty()) {
      LiftStatus();
    } else {
      ShowStatus();
    }
  }

  bool Closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

 private:
  void Put(const std::string& bytes) {
    if (bytes.empty()) return;
    if (shared_) LiftStatus();
    if (!sink_->WriteStdout(bytes)) {
      throw Error(kOutputErrorClass, "Cannot write to standard output");
    }
    if (shared_) {
      mid_line_ = bytes.back() != '\n';
      ShowStatus();
    }
  }

  void LiftStatus() {
    if (status_.shown()) sink_->WriteStderr(status_.Lift());
  }

  void ShowStatus() {
    if (status_text_.empty() || status_over_) return;
    // The column count may be 0 when the sink cannot tell; an empty result from status_ writes
    // nothing.
    const std::string bytes = status_.Show(status_text_, sink_->StderrColumns(), mid_line_);
    if (!bytes.empty()) sink_->WriteStderr(bytes);
  }

  /// The run is ending: the status line goes for good.
  void EndStatus() {
    status_over_ = true;
    LiftStatus();
  }

  // Declared before the flags, since members start in declaration order and the constructor reads
  // sink_, terminal_ and status_terminal_ to set the rest.
  std::unique_ptr<ConsoleSink> sink_;
  const bool terminal_;
  std::mutex mutex_;
  std::string pending_;  // always empty once closed
  bool closed_ = false;
  const bool status_terminal_;
  /// Standard output's bytes show on the status line's terminal.
  const bool shared_;
  StatusLine status_;
  std::string status_text_;
  /// The status line's terminal has a row begun and not ended: its cursor
  /// stands after that text.
  bool mid_line_ = false;
  // Set only by EndStatus and never cleared; once set, ShowStatus and SetStatusLine do nothing.
  bool status_over_ = false;
};

Console::Console(std::unique_ptr<ConsoleSink> sink)
    : impl_(std::make_unique<Impl>(std::move(sink))) {}
Console::~Console() = default;

void Console::Write(std::string_view text) { impl_->Write(text); }
namespace {
// One string lets the text and its line end reach Write under one lock, so another thread's write
// cannot fall between them.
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
bool Console::Closed() { return impl_->Closed(); }

bool Console::StatusLineShows() const { return impl_->status_terminal(); }
void Console::SetStatusLine(const std::string& text) { impl_->SetStatusLine(text); }

std::string Console::ShownName(const std::string& name) const {
  // The locale is looked up only on a terminal; elsewhere the name comes back byte for byte.
  return impl_->terminal() ? EscapeControlCharacters(name, locale()) : name;
}

}  // namespace mk::platform
