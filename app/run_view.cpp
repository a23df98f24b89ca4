// One thread makes the pictures, in the order the documents are told, and
// rewrites the sheet when it is due; the main thread only hands it the
// records. The sheet is written whole into a file without a name beside it
// and then renamed over it, so that whoever opens it at any moment, and
// whatever ends the run (a kill included), finds a whole page. A sheet that
// holds its pictures itself does not keep them in memory: their base64 waits
// in a scratch file without a name, and each version of the page copies it
// from there.
#include "app/run_view.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/previews.h"
#include "app/run_record.h"
#include "app/sheet.h"
#include "formats/path_parts.h"
#include "formats/paths.h"
#include "formats/pdf_preview.h"
#include "platform/file_url.h"
#include "platform/files.h"
#include "platform/record_file.h"
#include "platform/services.h"
#include "platform/unnamed_file.h"

namespace mk::run_view {
namespace {

using Clock = std::chrono::steady_clock;

/// The pictures that may wait to be made before the main thread waits.
constexpr size_t kRoom = 16;
/// The sheet is rewritten at most once in this time, and otherwise spends at
/// most a tenth of the time on its versions.
constexpr auto kLeastInterval = std::chrono::seconds(1);
constexpr int kIntervalPerWrite = 9;
/// The base64 bytes of the pictures that a sheet holds itself, at most: past
/// them, --previews serves.
constexpr int64_t kMostEmbedded = int64_t{48} << 20;
/// How long the end of a run waits for a picture that does not come.
constexpr auto kPictureWait = std::chrono::seconds(60);

constexpr const char kNoRoomForMore[] =
    "the page holds as many pictures as it takes; --previews=FOLDER makes one of each document";
constexpr const char kRunEnded[] = "the run ended before it was made";

struct Job {
  size_t tile = 0;
  int ticket = 0;
  std::string pdf;
};

/// The page on its way into a file without a name: texts gathered in a
/// buffer, embedded pictures copied from the scratch file that holds them.
class FileSink : public sheet::Sink {
 public:
  FileSink(platform::UnnamedFile& out, platform::UnnamedFile* pictures)
      : out_(out), pictures_(pictures) {}

  void Text(std::string_view html) override {
    buffer_.append(html);
    if (buffer_.size() >= (1 << 16)) Flush();
  }

  void Picture(const sheet::Tile& tile) override {
    Flush();
    if (ok_ && pictures_) {
      ok_ = pictures_->CopyTo(out_, tile.embedded_at, tile.embedded_size, &error_);
    }
  }

  /// False, with the reason, when any of the page did not reach the file.
  bool Finish(std::string* error) {
    Flush();
    if (!ok_) *error = error_;
    return ok_;
  }

 private:
  void Flush() {
    if (ok_ && !buffer_.empty()) ok_ = out_.Append(buffer_, &error_);
    buffer_.clear();
  }

  platform::UnnamedFile& out_;
  platform::UnnamedFile* pictures_;
  std::string buffer_;
  bool ok_ = true;
  std::string error_;
};

sheet::RunState StateOf(RunEnd ended) {
  switch (ended) {
    case RunEnd::kFinished:
      return sheet::RunState::kFinished;
    case RunEnd::kTimeout:
      return sheet::RunState::kTimeout;
    case RunEnd::kInterrupted:
      return sheet::RunState::kInterrupted;
    case RunEnd::kError:
      break;
  }
  return sheet::RunState::kError;
}

class View {
 public:
  bool Begin(const Options& options, std::string* error);
  bool Active() const { return active_; }
  bool PreviewsInRecord() const { return !options_.previews_folder.empty(); }
  void Tell(const DocumentRecord& record, int ticket);
  void AwaitRoom();
  void Drain();
  bool Close(RunEnd ended, double seconds, std::string* error);
  void Abandon(const DocumentRecord& in_turn, RunEnd ended, double seconds);

 private:
  bool Idle() const { return jobs_.empty() && !busy_; }
  void Loop();
  void Make(const Job& job, sheet::Tile* tile, std::string* preview);
  void WriteDue(std::unique_lock<std::mutex>& lock);
  bool WriteLast(sheet::RunState state, double seconds, std::string* error);
  bool WriteSheet(const sheet::Header& header, const std::vector<sheet::Tile>& tiles,
                  std::string* error);

  Options options_;
  bool active_ = false;
  Clock::time_point start_;
  std::string sheet_folder_;
  /// The embedded pictures' base64 (only for a sheet without previews), and
  /// the file each is rendered into first. The thread alone appends.
  std::unique_ptr<platform::UnnamedFile> pictures_;
  std::unique_ptr<platform::UnnamedFile> scratch_;

  std::mutex mutex_;
  std::condition_variable wake_;  ///< the thread: a job, a stop
  std::condition_variable moved_;  ///< the callers: a picture made
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  int64_t embedded_ = 0;
  std::vector<sheet::Tile> tiles_;
  bool dirty_ = false;
  Clock::time_point next_write_;
  std::thread thread_;

  /// One version of the sheet at a time; none after the last.
  std::mutex writing_;
  bool last_written_ = false;
};

View& TheView() {
  // Never destroyed: a thread that cuts the run short may use it while the
  // process ends.
  static auto* view = new View;
  return *view;
}

bool View::Begin(const Options& options, std::string* error) {
  // A process runs once; the tests that run it in-process more often begin
  // each run afresh, after the last one's thread has ended.
  if (thread_.joinable()) thread_.join();
  active_ = stopping_ = dirty_ = busy_ = last_written_ = false;
  jobs_.clear();
  tiles_.clear();
  embedded_ = 0;
  pictures_.reset();
  scratch_.reset();
  options_ = options;
  start_ = Clock::now();
  if (options.previews_folder.empty() && options.sheet_path.empty()) return true;
  const char* option = options.previews_folder.empty() ? "--sheet" : "--previews";
  if (!platform::CanRenderPdfs()) {
    *error = std::string(option) + " is not available in this build of mk: it has no PDF renderer.";
    return false;
  }
  std::string& folder = options_.previews_folder;
  if (!folder.empty()) {
    const platform::PathKind kind = platform::files().GetPathKind(folder);
    if (kind != platform::PathKind::kFolder) {
      *error = "The previews folder " + folder +
               (kind == platform::PathKind::kNone ? " does not exist." : " is not a folder.");
      return false;
    }
    if (!platform::IsPathDelimiter(folder.back())) folder += platform::kPathSeparator;
  }
  if (!options.sheet_path.empty()) {
    sheet_folder_ = FolderPart(options.sheet_path);
    std::string reason;
    bool made = platform::MayReplaceWhole(options.sheet_path, &reason);
    if (made && folder.empty()) {
      pictures_ = platform::UnnamedFile::Create(sheet_folder_, options.sheet_path, &reason);
      if (pictures_) scratch_ = platform::UnnamedFile::Create(sheet_folder_, "picture.png", &reason);
      made = scratch_ != nullptr;
    }
    if (!made || !WriteSheet({}, {}, &reason)) {
      *error = "The sheet " + options.sheet_path + " cannot be created: " + reason + ".";
      return false;
    }
  }
  active_ = true;
  next_write_ = Clock::now() + kLeastInterval;
  thread_ = std::thread(&View::Loop, this);
  return true;
}

void View::Tell(const DocumentRecord& record, int ticket) {
  if (!active_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  sheet::Tile tile;
  tile.record = record;
  if (record.done && !record.pdf.empty()) {
    tile.picture_pending = true;
    jobs_.push_back({tiles_.size(), ticket, record.pdf});
  }
  tiles_.push_back(std::move(tile));
  // A tile without a picture is due in the sheet too.
  dirty_ = true;
  wake_.notify_one();
}

void View::AwaitRoom() {
  if (!active_) return;
  std::unique_lock<std::mutex> lock(mutex_);
  moved_.wait_for(lock, kPictureWait, [this] { return jobs_.size() < kRoom; });
}

void View::Drain() {
  if (!active_) return;
  std::unique_lock<std::mutex> lock(mutex_);
  // A picture that takes longer than any should is left: the run ends
  // without it.
  while (!Idle()) {
    const size_t left = jobs_.size();
    if (!moved_.wait_for(lock, kPictureWait, [&] { return Idle() || jobs_.size() < left; })) {
      return;
    }
  }
}

bool View::Close(RunEnd ended, double seconds, std::string* error) {
  if (!active_) return true;
  bool idle = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    idle = Idle();
    wake_.notify_one();
  }
  // A thread held by a picture that does not come ends with the process.
  if (idle && thread_.joinable()) thread_.join();
  return WriteLast(StateOf(ended), seconds, error);
}

void View::Abandon(const DocumentRecord& in_turn, RunEnd ended, double seconds) {
  if (!active_) return;
  if (!in_turn.source.empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    sheet::Tile tile;
    tile.record = in_turn;
    tiles_.push_back(std::move(tile));
  }
  std::string error;
  WriteLast(StateOf(ended), seconds, &error);
}

void View::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (dirty_ && Clock::now() >= next_write_ && !options_.sheet_path.empty()) {
      WriteDue(lock);
    } else if (!jobs_.empty()) {
      const Job job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_ = true;
      sheet::Tile made;
      std::string preview;
      lock.unlock();
      Make(job, &made, &preview);
      if (PreviewsInRecord()) run_record::NotePreview(job.ticket, preview, made.no_picture);
      lock.lock();
      sheet::Tile& tile = tiles_[job.tile];
      tile.picture_pending = false;
      tile.picture = made.picture;
      tile.picture_url = std::move(made.picture_url);
      tile.embedded_at = made.embedded_at;
      tile.embedded_size = made.embedded_size;
      tile.no_picture = std::move(made.no_picture);
      busy_ = false;
      dirty_ = true;
      moved_.notify_all();
    } else if (stopping_) {
      return;
    } else if (dirty_ && !options_.sheet_path.empty()) {
      wake_.wait_until(lock, next_write_);
    } else {
      wake_.wait(lock);
    }
  }
}

/// Makes job's picture into tile: the preview file, whose path goes to
/// *preview, or the sheet's own small one; no_picture says why there is none.
void View::Make(const Job& job, sheet::Tile* tile, std::string* preview) {
  const previews::Password password = &previews::SettingsOpenPassword;
  std::string error;
  if (PreviewsInRecord()) {
    *preview = previews::MakePreviewFile(job.pdf, options_.previews_folder, options_.overwrite,
                                         password, &error);
    if (preview->empty()) {
      tile->no_picture = error;
    } else {
      tile->picture = sheet::Tile::Picture::kFile;
      tile->picture_url = platform::FileUrl(*preview);
    }
    return;
  }
  if (embedded_ >= kMostEmbedded) {
    tile->no_picture = kNoRoomForMore;
  } else if (previews::EmbedPicture(job.pdf, *scratch_, *pictures_, password, &tile->embedded_at,
                                    &tile->embedded_size, &error)) {
    tile->picture = sheet::Tile::Picture::kEmbedded;
    embedded_ += tile->embedded_size;
  } else {
    tile->no_picture = error;
  }
}

/// Under the lock: writes the sheet as it stands, and sets when the next
/// version is due by how long this one took.
void View::WriteDue(std::unique_lock<std::mutex>& lock) {
  const std::vector<sheet::Tile> tiles = tiles_;
  dirty_ = false;
  lock.unlock();
  const Clock::time_point began = Clock::now();
  {
    std::lock_guard<std::mutex> writing(writing_);
    sheet::Header header;
    header.seconds = std::chrono::duration<double>(began - start_).count();
    std::string error;
    if (!last_written_) WriteSheet(header, tiles, &error);
  }
  const Clock::time_point ended = Clock::now();
  lock.lock();
  next_write_ = ended + std::max<Clock::duration>(kLeastInterval, (ended - began) * kIntervalPerWrite);
}

bool View::WriteLast(sheet::RunState state, double seconds, std::string* error) {
  if (options_.sheet_path.empty()) return true;
  std::vector<sheet::Tile> tiles;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tiles = tiles_;
  }
  for (sheet::Tile& tile : tiles) {
    if (!tile.picture_pending) continue;
    tile.picture_pending = false;
    tile.no_picture = kRunEnded;
  }
  std::lock_guard<std::mutex> writing(writing_);
  if (last_written_) return true;
  last_written_ = true;
  sheet::Header header;
  header.state = state;
  header.seconds = seconds;
  std::string reason;
  if (WriteSheet(header, tiles, &reason)) return true;
  *error = "The sheet " + options_.sheet_path + " cannot be written: " + reason + ".";
  return false;
}

bool View::WriteSheet(const sheet::Header& header, const std::vector<sheet::Tile>& tiles,
                      std::string* error) {
  const std::string& path = options_.sheet_path;
  if (!platform::MayReplaceWhole(path, error)) return false;
  std::unique_ptr<platform::UnnamedFile> out =
      platform::UnnamedFile::Create(sheet_folder_, path, error);
  if (!out) return false;
  FileSink sink(*out, pictures_.get());
  sheet::WritePage(header, tiles, sink);
  return sink.Finish(error) && out->Place(path, error);
}

}  // namespace

bool Begin(const Options& options, std::string* error) { return TheView().Begin(options, error); }
bool Active() { return TheView().Active(); }
bool PreviewsInRecord() { return TheView().Active() && TheView().PreviewsInRecord(); }
void Tell(const DocumentRecord& record, int ticket) { TheView().Tell(record, ticket); }
void AwaitRoom() { TheView().AwaitRoom(); }
void Drain() { TheView().Drain(); }
bool Close(RunEnd ended, double seconds, std::string* error) {
  return TheView().Close(ended, seconds, error);
}
void Abandon(const DocumentRecord& in_turn, RunEnd ended, double seconds) {
  TheView().Abandon(in_turn, ended, seconds);
}

}  // namespace mk::run_view
