// Standard output and standard error of the tool.
//
// Every text goes out as the bytes it holds: the texts carry their own CR LF
// on every platform. Buffering follows one rule everywhere: when standard
// output is a terminal each complete line is written at once; otherwise bytes
// wait in a buffer of 128 bytes until it fills, Flush() is called, or the
// process ends through EndProcess().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace mk::platform {

/// The class of the error that the console throws when standard output cannot
/// be written: the one error that the conversion step lets through.
constexpr const char* kOutputErrorClass = "EOutputError";

class Locale;

/// text with each control character, as locale decodes the characters,
/// written as `ls -b` writes it: \a \b \t \n \v \f \r, every other one
/// as \ and three octal digits for each of its bytes. Every other byte stays
/// as it is (backslashes, blanks and characters beyond ASCII too).
std::string EscapeControlCharacters(const std::string& text, Locale& locale);

/// Where the console's bytes go: one per platform, and a recording one in tests.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  /// True when standard output is a terminal (a console).
  virtual bool StdoutIsTerminal() = 0;
  /// Writes all bytes to standard output; false when that fails.
  virtual bool WriteStdout(std::string_view bytes) = 0;
  /// Writes all bytes to standard error; failures are ignored.
  virtual void WriteStderr(std::string_view bytes) = 0;
  /// True when standard error is a terminal (a console).
  virtual bool StderrIsTerminal() { return false; }
  /// True when standard output and standard error show on one terminal.
  virtual bool StreamsShareTerminal() { return false; }
  /// The columns of standard error's terminal; 0 when it cannot tell.
  virtual int StderrColumns() { return 0; }
  /// True when standard error's terminal takes the VT100 sequences that move
  /// the cursor and erase a row; false where only a carriage return and
  /// blanks may redraw a line (the Windows console).
  virtual bool TerminalTakesEscapes() { return true; }

  /// The platform's sink over the process's standard streams (which it puts
  /// into binary mode where the platform has a text mode).
  static std::unique_ptr<ConsoleSink> CreateStandard();
};

/// The buffered console. Safe to use from several threads: a message of the
/// watchdog or the interrupt handler never tears a write of the main thread.
///
/// Where standard error is a terminal, the console may keep one status line
/// there (SetStatusLine). The line is taken down before any bytes go to
/// standard output on the same terminal or to standard error, and put back
/// after them: standard output's bytes are the same with it or without it.
class Console {
 public:
  explicit Console(std::unique_ptr<ConsoleSink> sink);
  ~Console();

  /// Appends text to standard output under the buffering rule above.
  /// Throws mk::Error (kOutputErrorClass) when standard output cannot be written.
  void Write(std::string_view text);
  /// Writes text followed by CR LF.
  void WriteLine(std::string_view text);
  /// Writes text without line end and flushes at once (a progress text).
  void WriteAndFlush(std::string_view text);
  /// Writes out what waits in the buffer. Throws like Write().
  void Flush();
  /// Writes out what waits in the buffer and never throws; for the end of the
  /// process.
  void FlushQuietly();
  /// Writes text followed by CR LF as the last bytes of standard output: what
  /// waits in the buffer goes before it, every later write and flush goes
  /// nowhere (the run is being ended; the main thread may still report).
  /// Only the first call writes. Throws like Write().
  void WriteLastLine(std::string_view text);
  /// What became of a CommitThenWrite.
  enum class Committed { kDone, kFailed, kClosed };
  /// Runs commit and, when it succeeds, writes text and flushes, as one step
  /// that WriteLastLine never splits: after the last line neither happens
  /// (kClosed), so that whatever commit does is done exactly when text is
  /// out. kFailed when commit returned false; nothing is written then.
  /// Throws like Write().
  Committed CommitThenWrite(const std::function<bool()>& commit, std::string_view text);
  /// Writes text to standard error, unbuffered.
  void WriteError(std::string_view text);
  /// True once the last line is out: nothing more reaches standard output.
  bool Closed();

  /// True when standard error is a terminal, where SetStatusLine shows.
  bool StatusLineShows() const;
  /// Shows text (one line, no control characters) as the status line in
  /// place of the one before; an empty text takes it down. Does nothing
  /// where standard error is no terminal, and after the last line
  /// (WriteLastLine) or FlushQuietly.
  void SetStatusLine(const std::string& text);

  /// A name (of a file, a folder, a type) as standard output shows it: on a
  /// terminal with its control characters escaped
  /// (EscapeControlCharacters), so that no name can move the cursor, split
  /// a line or send the terminal a command; elsewhere unchanged, byte for
  /// byte.
  std::string ShownName(const std::string& name) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mk::platform
