/*
 * Implements the record's locked readers and the sink's writers, which lock the same record mutex,
 * plus the scoped install of a console over the sink.
 */
#include "testing/fake_console.h"

#include "platform/services.h"

namespace mk::testing {

std::string ConsoleRecord::out() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string all;
  // Rebuilt on each call by joining the separate WriteStdout pieces, since no joined copy is kept.
  for (const std::string& bytes : out_writes_) all += bytes;
  return all;
}

std::string ConsoleRecord::err() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return err_;
}

std::vector<std::string> ConsoleRecord::out_writes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return out_writes_;
}

std::string ConsoleRecord::screen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return screen_;
}

void ConsoleRecord::FailStdoutFrom(int nth) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_from_ = nth;
}

bool FakeConsoleSink::WriteStdout(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(record_->mutex_);
  ++record_->attempts_;
  // attempts_ counts failed writes too, so once failing starts it never stops; fail_from_ 0 never
  // fails. With FailStdoutFrom(2), write 1 is recorded and writes 2, 3... return false.
  if (record_->fail_from_ > 0 && record_->attempts_ >= record_->fail_from_) return false;
  record_->out_writes_.emplace_back(bytes);
  record_->screen_.append(bytes);
  return true;
}

void FakeConsoleSink::WriteStderr(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(record_->mutex_);
  record_->err_.append(bytes);
  record_->screen_.append(bytes);
}

ScopedFakeConsole::ScopedFakeConsole(bool terminal)
    : record_(std::make_shared<ConsoleRecord>()),
      console_(std::make_unique<platform::Console>(
          std::make_unique<FakeConsoleSink>(record_, terminal))),
      previous_(platform::SetConsole(console_.get())) {}

ScopedFakeConsole::~ScopedFakeConsole() { platform::SetConsole(previous_); }

}  // namespace mk::testing
