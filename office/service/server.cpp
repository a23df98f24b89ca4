#include "office/service/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_control.h"
#include "formats/idle_seconds.h"
#include "office/service/place.h"
#include "office/service/protocol.h"
#include "office/service/socket_io.h"
#include "office/uno/run_folder.h"
#include "platform/system-posix.h"

namespace mk::service {
namespace {

using automation::ObjectRef;

/// A call that asks nothing for this long while it holds an engine for a
/// document (it is stopped, or hangs) gives the engine back: the document
/// is cut as if the call had gone.
constexpr auto kCallSilence = std::chrono::seconds(10);
/// The longest a frame of a call may take to arrive whole, or an answer to
/// go.
constexpr auto kFramePatience = std::chrono::seconds(5);
/// How long the run folder of a call that went is looked after, for the
/// moment its lock is free.
constexpr auto kLeftoverPatience = std::chrono::seconds(10);

void Say(const std::string& line) {
  const std::string text = "mk: " + line + "\n";
  (void)!write(STDERR_FILENO, text.data(), text.size());
}

/// The socket's name, for the end by a signal.
char g_socket[sizeof(sockaddr_un::sun_path)];

/// SIGTERM, SIGINT and SIGHUP end the service at once (SIGQUIT is ignored,
/// as by a run): its engines end with the process, and each call in flight
/// finishes its documents on engines of its own.
bool EndOnSignal(uint32_t event) {
  if (event == platform::kCtrlBreakEvent) return true;
  unlink(g_socket);
  Say("the service ends");
  platform::EndProcess(0);
}

/// One call's connection: idle between its documents (the main thread reads
/// what it asks), waiting for an engine, or served by a worker.
struct Connection {
  enum class State { kIdle, kWaiting, kServed, kClosed };
  int fd = -1;
  State state = State::kIdle;
  /// What arrived of the frames it sent while idle.
  FrameAssembler frames;
  Clock::time_point partial_since;
  /// What its document waits for, or is served with.
  BeginRequest begin;
  /// The call's run folder, once it has named one.
  std::string run_folder;
  std::thread::id worker;
  /// While served: its engine was stopped, or its document is over and its
  /// facts on their way; either way the main thread no longer watches it.
  bool stopped = false;
  bool document_over = false;
  /// Its cut document was told of.
  bool cut_told = false;
  /// Frames go one at a time: a worker's answers and the pulses.
  std::mutex sending;
};

using ConnectionRef = std::shared_ptr<Connection>;

class Service : private automation::EngineReplacements {
 public:
  using EngineWarmUp = std::function<void(automation::ObjectFactory& own)>;

  Service(automation::ObjectFactory& own, automation::Engines& own_engines, int engines,
          int idle_seconds, EngineWarmUp warm_up)
      : own_(own),
        own_engines_(own_engines),
        engines_(engines),
        idle_seconds_(idle_seconds),
        warm_up_(std::move(warm_up)) {}

  int Run();

 private:
  void EngineReplaced(const std::string& why) override {
    Say("an engine is replaced: " + why);
  }
  bool Listen(const Place& place);
  bool MakeTemporaryFolder(const Place& place);
  void Worker();
  void WarmUp();
  void Pulses();
  /// Serves connection's document on the calling worker's engine: false
  /// when the call went away during it, or gave the engine back by silence.
  bool ServeDocument(Connection& connection);
  /// The answer to one request of a document; none for a request out of
  /// turn or malformed.
  std::optional<FrameWriter> AnswerInDocument(const std::string& bytes,
                                              std::vector<ObjectRef>& objects, bool* over);
  bool Send(Connection& connection, const FrameWriter& frame);
  void Wake() {
    char byte = 1;
    (void)!write(wake_[1], &byte, 1);
  }
  /// Tells of connection's document cut, once.
  void TellCut(Connection& connection, const std::string& why);

  // The main thread's loop.
  /// Waits for what the calls send; false when the service is to end
  /// (idle_end_ says whether for want of calls).
  bool Wait(std::vector<ConnectionRef>* watched, std::vector<pollfd>* polled);
  void Accept();
  /// Reads what an idle connection sent; false when it is gone or spoke
  /// out of turn.
  bool ReadIdle(const ConnectionRef& connection);
  bool Answer(const ConnectionRef& connection, std::string bytes);
  void OnEvents(const ConnectionRef& connection, short events);
  void CloseOverdueFrames();
  void Close(const ConnectionRef& connection);
  void RemoveLeftovers();
  void End(bool idle_end, std::vector<std::thread>& workers, std::thread& pulses);

  automation::ObjectFactory& own_;
  automation::Engines& own_engines_;
  const int engines_;
  /// Without a call for this long, the service ends; 0: never.
  const int idle_seconds_;
  const EngineWarmUp warm_up_;
  int listener_ = -1;
  int lock_ = -1;
  int wake_[2] = {-1, -1};
  Clock::time_point last_call_ = Clock::now();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ConnectionRef> waiting_;
  std::vector<ConnectionRef> connections_;
  bool ending_ = false;
  bool idle_end_ = false;
  /// Run folders of calls that went, until they are gone or past their time.
  std::vector<std::pair<std::string, Clock::time_point>> leftovers_;
};

bool Service::Listen(const Place& place) {
  if (mkdir(place.folder.c_str(), 0700) != 0 && errno != EEXIST) {
    Say("cannot make the folder " + place.folder + ": " + platform::ErrorText(errno));
    return false;
  }
  const std::string not_private = FolderNotPrivate(place.folder);
  if (!not_private.empty()) {
    Say("the folder " + place.folder + " is not private (" + not_private +
        "): the service does not start");
    return false;
  }
  // One service per user: it holds the folder's lock as long as it lives,
  // so that two started at once never take the socket's name from each
  // other. Only this user may enter the folder.
  lock_ = open((place.folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_ < 0) {
    Say("cannot open the lock of " + place.folder + ": " + platform::ErrorText(errno));
    return false;
  }
  if (flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    Say("a service already runs for this user at " + place.socket);
    return false;
  }
  // What stands at the socket's name is an earlier service's, dead: the
  // lock says that no service lives.
  unlink(place.socket.c_str());
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (place.socket.size() >= sizeof address.sun_path) {
    Say("the socket's name is too long: " + place.socket);
    return false;
  }
  place.socket.copy(address.sun_path, place.socket.size());
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const mode_t mask = umask(077);
  const bool bound = listener_ >= 0 &&
                     bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     listen(listener_, 64) == 0;
  umask(mask);
  if (!bound) {
    Say("cannot listen at " + place.socket + ": " + platform::ErrorText(errno));
    return false;
  }
  return true;
}

bool Service::MakeTemporaryFolder(const Place& place) {
  // The engines' profiles and a document's parts live in the service's own
  // private folder, not in the temporary folder of whoever started it.
  const std::string temp = place.folder + "/temp";
  if (mkdir(temp.c_str(), 0700) != 0 && errno != EEXIST) {
    Say("cannot make the folder " + temp + ": " + platform::ErrorText(errno));
    return false;
  }
  const std::string not_private = FolderNotPrivate(temp);
  if (!not_private.empty()) {
    Say("the folder " + temp + " is not private (" + not_private + "): the service does not start");
    return false;
  }
  setenv("TMPDIR", temp.c_str(), 1);
  return true;
}

void Service::WarmUp() {
  // The worker's engine starts before any call asks, so that no call pays
  // for it; the desktop's end leaves it clean for the first document.
  if (warm_up_) warm_up_(own_);
  own_engines_.TakeDocumentFacts();
}

void Service::Worker() {
  own_.InitializeThread();
  // The warm engine is of the service's own locale, named as a call names
  // its own: a call of the same locale finds it ready.
  own_engines_.SetEngineEnvironment(PdfEnvironment());
  WarmUp();
  for (;;) {
    ConnectionRef connection;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
      if (ending_) break;
      connection = waiting_.front();
      waiting_.pop_front();
      connection->state = Connection::State::kServed;
      connection->worker = std::this_thread::get_id();
      connection->stopped = false;
      connection->document_over = false;
    }
    Wake();
    const bool kept = ServeDocument(*connection);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connection->state = kept ? Connection::State::kIdle : Connection::State::kClosed;
    }
    Wake();
  }
  own_.UninitializeThread();
}

void Service::Pulses() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!changed_.wait_for(lock, kPulseInterval, [&] { return ending_; })) {
    const FrameWriter pulse = Encode(Pulse{});
    for (const auto& connection : connections_) {
      // An engine that a signal or a debugger stopped makes no progress:
      // its call hears nothing, and takes it for dead.
      const bool busy = connection->state == Connection::State::kWaiting ||
                        (connection->state == Connection::State::kServed &&
                         !connection->stopped && !connection->document_over &&
                         !own_engines_.EngineStopped(connection->worker));
      // A pulse that cannot go now is not missed: the next one goes.
      std::unique_lock<std::mutex> sending(connection->sending, std::try_to_lock);
      if (busy && sending.owns_lock()) SendFrameNow(connection->fd, pulse);
    }
  }
}

bool Service::Send(Connection& connection, const FrameWriter& frame) {
  std::lock_guard<std::mutex> sending(connection.sending);
  return SendFrame(connection.fd, frame, Clock::now() + kFramePatience);
}

void Service::TellCut(Connection& connection, const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection.cut_told || connection.document_over) return;
    connection.cut_told = true;
  }
  Say(why + ": its engine is stopped and replaced");
}

bool Service::ServeDocument(Connection& connection) {
  own_engines_.SetFreshEnginePerDocument(connection.begin.fresh);
  own_engines_.SetEngineEnvironment(connection.begin.environment);
  // The document's objects, numbered from 1.
  std::vector<ObjectRef> objects;
  bool kept = Send(connection, Encode(BeginAnswer{}));
  bool over = false;
  std::string bytes;
  while (kept) {
    const Received got = ReceiveFrame(connection.fd, &bytes, Clock::now() + kCallSilence);
    if (got == Received::kTimedOut) {
      TellCut(connection, "a call asked nothing for " + std::to_string(kCallSilence.count()) +
                              " seconds during its document");
    }
    if (got != Received::kFrame) break;
    std::optional<FrameWriter> answer = AnswerInDocument(bytes, objects, &over);
    if (!answer) break;
    if (over) {
      // A call may end as soon as it has its facts: that is no call gone
      // during its document.
      std::lock_guard<std::mutex> lock(mutex_);
      connection.document_over = true;
    }
    kept = Send(connection, *answer);
    if (over) return kept;
  }
  // The call went away, spoke out of turn or stopped asking during its
  // document: its engine may hold the document and is stopped; the next
  // gets a fresh one.
  TellCut(connection, "a call went away during its document");
  shutdown(connection.fd, SHUT_RDWR);
  own_engines_.StopEngineOf(std::this_thread::get_id());
  objects.clear();
  own_engines_.TakeDocumentFacts();
  return false;
}

std::optional<FrameWriter> Service::AnswerInDocument(const std::string& bytes,
                                                     std::vector<ObjectRef>& objects, bool* over) {
  auto id_of = [&](const ObjectRef& object) -> ObjectId {
    objects.push_back(object);
    return static_cast<ObjectId>(objects.size());
  };
  auto object_of = [&](ObjectId id) -> ObjectRef {
    return id >= 1 && id <= objects.size() ? objects[id - 1] : nullptr;
  };
  if (auto create = Decode<CreateRequest>(bytes)) {
    ObjectRef object;
    CreateAnswer answer;
    answer.status = own_.CreateObject(create->class_id, &object);
    answer.object = object ? id_of(object) : 0;
    return Encode(answer);
  }
  if (auto request = Decode<IdOfNameRequest>(bytes)) {
    ObjectRef object = object_of(request->object);
    IdOfNameAnswer answer;
    answer.status = object ? object->GetIdOfName(request->name, &answer.id)
                           : automation::kRpcDisconnected;
    return Encode(answer);
  }
  if (auto request = Decode<InvokeRequest>(bytes, object_of)) {
    ObjectRef object = object_of(request->object);
    InvokeAnswer answer;
    automation::ExceptionInfo exception;
    answer.status = object ? object->Invoke(request->id,
                                            static_cast<automation::CallKind>(request->kind),
                                            &request->args,
                                            request->wants_result ? &answer.result : nullptr,
                                            &exception)
                           : automation::kRpcDisconnected;
    answer.description = std::move(exception.description);
    answer.code = exception.code;
    return Encode(answer, id_of);
  }
  if (Decode<EndRequest>(bytes)) {
    objects.clear();
    *over = true;
    return Encode(EndAnswer{own_engines_.TakeDocumentFacts()});
  }
  return std::nullopt;
}

bool Service::Answer(const ConnectionRef& connection, std::string bytes) {
  if (auto hello = Decode<HelloRequest>(bytes)) {
    if (hello->version != kWireVersion) return false;
    return Send(*connection, Encode(HelloAnswer{kWireVersion, static_cast<uint32_t>(engines_)}));
  }
  std::optional<BeginRequest> begin = Decode<BeginRequest>(std::move(bytes));
  // A call asks nothing more until its engine is lent.
  if (!begin || connection->frames.Partial()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!begin->run_folder.empty()) connection->run_folder = begin->run_folder;
  connection->begin = std::move(*begin);
  connection->state = Connection::State::kWaiting;
  // In turn: a call's next document queues behind every document that
  // waits already.
  waiting_.push_back(connection);
  changed_.notify_all();
  return true;
}

bool Service::ReadIdle(const ConnectionRef& connection) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = recv(connection->fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got <= 0) return false;
    const bool had_part = connection->frames.Partial();
    if (!connection->frames.Add(buffer, static_cast<size_t>(got))) return false;
    if (!had_part) connection->partial_since = Clock::now();
  }
  while (std::optional<std::string> frame = connection->frames.Next()) {
    if (!Answer(connection, std::move(*frame))) return false;
    connection->partial_since = Clock::now();
  }
  return true;
}

void Service::OnEvents(const ConnectionRef& connection, short events) {
  std::unique_lock<std::mutex> lock(mutex_);
  switch (connection->state) {
    case Connection::State::kIdle:
      lock.unlock();
      if (!(events & POLLIN) || !ReadIdle(connection)) {
        lock.lock();
        if (connection->state == Connection::State::kIdle) connection->state =
            Connection::State::kClosed;
      }
      break;
    case Connection::State::kWaiting:
      waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), connection), waiting_.end());
      connection->state = Connection::State::kClosed;
      break;
    case Connection::State::kServed:
      if (connection->document_over || connection->stopped) break;
      // The call went away during its document (killed, cut by its
      // time-out or Ctrl+C): its engine stops; the worker closes.
      connection->stopped = true;
      own_engines_.StopEngineOf(connection->worker);
      lock.unlock();
      TellCut(*connection, "a call went away during its document");
      break;
    default:
      break;
  }
}

void Service::CloseOverdueFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& connection : connections_) {
    if (connection->state == Connection::State::kIdle && connection->frames.Partial() &&
        Clock::now() - connection->partial_since > kFramePatience) {
      connection->state = Connection::State::kClosed;
      Say("a connection sent part of a frame and no more for " +
          std::to_string(kFramePatience.count()) + " seconds: it is closed");
    }
  }
}

void Service::Accept() {
  for (;;) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (!PeerIsThisUser(fd)) {
      close(fd);
      Say("a connection of another user was refused");
      continue;
    }
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(connection);
  }
}

void Service::Close(const ConnectionRef& connection) {
  {
    // A pulse may be going out on it.
    std::lock_guard<std::mutex> sending(connection->sending);
    close(connection->fd);
    connection->fd = -1;
  }
  if (!connection->run_folder.empty()) {
    leftovers_.emplace_back(connection->run_folder, Clock::now() + kLeftoverPatience);
  }
}

void Service::RemoveLeftovers() {
  // What a call made on its way (its staged PDFs) goes once the call has
  // gone, however it went: its lock is then free.
  const auto now = Clock::now();
  leftovers_.erase(std::remove_if(leftovers_.begin(), leftovers_.end(),
                                  [&](const auto& leftover) {
                                    return automation::uno::RemoveEndedRunFolder(leftover.first) ||
                                           now > leftover.second;
                                  }),
                   leftovers_.end());
}

bool Service::Wait(std::vector<ConnectionRef>* watched, std::vector<pollfd>* polled) {
  *polled = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  watched->clear();
  int patience = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = Clock::now();
    if (idle_seconds_ > 0) {
      // A service that a call started ends once no call has come for its
      // idle time.
      if (!connections_.empty()) last_call_ = now;
      const auto left = last_call_ + std::chrono::seconds(idle_seconds_) - now;
      if (left <= Clock::duration::zero()) {
        idle_end_ = true;
        return false;
      }
      patience = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    for (const auto& connection : connections_) {
      short events = 0;
      if (connection->state == Connection::State::kIdle) events = POLLIN | POLLRDHUP;
      if (connection->state == Connection::State::kWaiting) events = POLLRDHUP;
      if (connection->state == Connection::State::kServed && !connection->stopped &&
          !connection->document_over) {
        events = POLLRDHUP;
      }
      if (connection->frames.Partial()) patience = patience < 0 ? 200 : std::min(patience, 200);
      if (events == 0) continue;
      polled->push_back({connection->fd, events, 0});
      watched->push_back(connection);
    }
    if (!leftovers_.empty()) patience = patience < 0 ? 200 : std::min(patience, 200);
  }
  if (poll(polled->data(), polled->size(), patience) < 0 && errno != EINTR) {
    Say("cannot wait for calls: " + platform::ErrorText(errno));
    return false;
  }
  return true;
}

int Service::Run() {
  const Place place = ServicePlace();
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    Say("cannot make a pipe: " + platform::ErrorText(errno));
    return 1;
  }
  if (!Listen(place) || !MakeTemporaryFolder(place)) return 1;
  place.socket.copy(g_socket, sizeof g_socket - 1);
  platform::InstallConsoleEventHandler(EndOnSignal);
  std::printf("Listening at %s\n", place.socket.c_str());
  std::fflush(stdout);
  Say("the service starts " + std::to_string(engines_) + (engines_ == 1 ? " engine" : " engines"));
  own_engines_.PlanEngines(engines_);
  own_engines_.TellReplacements(this);
  std::vector<std::thread> workers;
  for (int i = 0; i < engines_; ++i) workers.emplace_back([this] { Worker(); });
  std::thread pulses([this] { Pulses(); });

  std::vector<ConnectionRef> watched;
  std::vector<pollfd> polled;
  while (Wait(&watched, &polled)) {
    if (polled[1].revents != 0) {
      char drain[64];
      (void)!read(wake_[0], drain, sizeof drain);
    }
    if (polled[0].revents & POLLIN) Accept();
    for (size_t i = 0; i < watched.size(); ++i) {
      if (polled[i + 2].revents != 0) OnEvents(watched[i], polled[i + 2].revents);
    }
    CloseOverdueFrames();
    std::vector<ConnectionRef> closed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto open_end = std::partition(connections_.begin(), connections_.end(), [](const auto& c) {
        return c->state != Connection::State::kClosed;
      });
      closed.assign(open_end, connections_.end());
      connections_.erase(open_end, connections_.end());
    }
    for (const auto& connection : closed) Close(connection);
    RemoveLeftovers();
  }
  End(idle_end_, workers, pulses);
  return idle_end_ ? 0 : 1;
}

void Service::End(bool idle_end, std::vector<std::thread>& workers, std::thread& pulses) {
  // Calls in flight finish on engines of their own: their links close.
  unlink(g_socket);
  own_engines_.RefuseEngines();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    for (const auto& connection : connections_) {
      if (connection->fd >= 0) shutdown(connection->fd, SHUT_RDWR);
      if (connection->state == Connection::State::kServed) {
        own_engines_.StopEngineOf(connection->worker);
      }
    }
  }
  changed_.notify_all();
  Say(idle_end ? "the service ends: no call came for " + std::to_string(idle_seconds_) + " seconds"
               : "the service ends");
  // Each worker ends once its engine is stopped.
  for (auto& worker : workers) worker.join();
  pulses.join();
  own_engines_.TellReplacements(nullptr);
}

}  // namespace

int Serve(automation::ObjectFactory& own, automation::Engines& own_engines, int engines,
          const std::function<void(automation::ObjectFactory& own)>& warm_up) {
  const char* idle = getenv(kIdleSecondsVariable);
  Service service(own, own_engines, std::max(1, engines), IdleSeconds(idle ? idle : ""), warm_up);
  return service.Run();
}

}  // namespace mk::service
