#include "platform/service/server.h"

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
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation_call.h"
#include "platform/error.h"
#include "platform/process_control.h"
#include "platform/service/place.h"
#include "platform/service/wire.h"
#include "platform/uno/engine_pool.h"
#include "platform/uno/run_folder.h"

namespace mk::service {
namespace {

using automation::ObjectRef;
using automation::Variant;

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

/// The idle time that the environment gives (kIdleSecondsVariable); 0 when
/// it gives none.
int IdleSeconds() {
  const char* text = getenv(kIdleSecondsVariable);
  if (text == nullptr) return 0;
  char* end = nullptr;
  errno = 0;
  const long seconds = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || seconds <= 0) return 0;
  return static_cast<int>(std::min<long>(seconds, kMostIdleSeconds));
}

/// One call's connection: idle between its documents (the main thread reads
/// what it asks), waiting for an engine, or served by a worker.
struct Connection {
  enum class State { kIdle, kWaiting, kServed, kClosed };
  int fd = -1;
  State state = State::kIdle;
  bool fresh = false;
  std::thread::id worker;
  /// While served: its engine was stopped, or its document is over and its
  /// facts on their way; either way the main thread no longer watches it.
  bool stopped = false;
  bool document_over = false;
};

class Service {
 public:
  Service(automation::ObjectFactory& own, automation::Engines& own_engines, int engines,
          int idle_seconds)
      : own_(own), own_engines_(own_engines), engines_(engines), idle_seconds_(idle_seconds) {}

  int Run();

 private:
  bool Listen(const Place& place);
  void Worker();
  void WarmUp();
  /// Serves connection's document on the calling worker's engine: false
  /// when the call went away during it.
  bool ServeDocument(Connection& connection);
  void Wake() {
    char byte = 1;
    (void)!write(wake_[1], &byte, 1);
  }
  /// Reads what an idle connection asks; false when it is gone.
  bool Answer(const std::shared_ptr<Connection>& connection);
  void Close(const std::shared_ptr<Connection>& connection);

  automation::ObjectFactory& own_;
  automation::Engines& own_engines_;
  const int engines_;
  /// Without a call for this long, the service ends; 0: never.
  const int idle_seconds_;
  int listener_ = -1;
  int lock_ = -1;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable waiting_changed_;
  std::deque<std::shared_ptr<Connection>> waiting_;
  std::vector<std::shared_ptr<Connection>> connections_;
  bool ending_ = false;
};

bool Service::Listen(const Place& place) {
  if (mkdir(place.folder.c_str(), 0700) != 0 && errno != EEXIST) {
    Say("cannot make the folder " + place.folder + ": " + automation::uno::ErrorText(errno));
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
    Say("cannot open the lock of " + place.folder + ": " + automation::uno::ErrorText(errno));
    return false;
  }
  if (flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    Say("a service already runs for this user at " + place.socket);
    return false;
  }
  // What stands at the socket's name is an earlier service's, alive or not.
  int live = ConnectToService(place);
  if (live >= 0) {
    close(live);
    Say("a service already listens at " + place.socket);
    return false;
  }
  unlink(place.socket.c_str());
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (place.socket.size() >= sizeof address.sun_path) {
    Say("the socket's name is too long: " + place.socket);
    return false;
  }
  place.socket.copy(address.sun_path, place.socket.size());
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const mode_t mask = umask(077);
  const bool bound = listener_ >= 0 &&
                     bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     listen(listener_, 64) == 0;
  umask(mask);
  if (!bound) {
    Say("cannot listen at " + place.socket + ": " + automation::uno::ErrorText(errno));
    return false;
  }
  return true;
}

void Service::WarmUp() {
  // The worker's engine starts before any call asks, and loads the module of
  // each family once (a new hidden document, closed), so that no call pays
  // for it. The desktop's end leaves it clean for the first document.
  ObjectRef manager;
  if (!automation::Failed(own_.CreateObject(automation::kServiceManagerClassId, &manager))) {
    try {
      const Variant office = Variant::Object(manager);
      Variant desktop, hidden;
      automation::CallMethod(office, "createInstance",
                             {Variant::Text("com.sun.star.frame.Desktop")}, &desktop);
      automation::CallMethod(office, "Bridge_GetStruct",
                             {Variant::Text("com.sun.star.beans.PropertyValue")}, &hidden);
      automation::PutProperty(hidden, "Name", Variant::Text("Hidden"));
      automation::PutProperty(hidden, "Value", Variant::Bool(true));
      for (const char* factory : {"private:factory/swriter", "private:factory/scalc",
                                  "private:factory/simpress", "private:factory/sdraw"}) {
        Variant document;
        automation::CallMethod(desktop, "loadComponentFromURL",
                               {Variant::Text(factory), Variant::Text("_blank"), Variant::Int32(0),
                                Variant::Array({hidden})},
                               &document);
        if (document.IsPresent()) automation::CallMethod(document, "Close", {Variant::Bool(false)});
      }
      automation::CallMethod(desktop, "Terminate", {});
    } catch (const Error&) {
      // The first document finds out what is wrong with the engine.
    }
  }
  manager.reset();
  own_engines_.TakeDocumentFacts();
}

void Service::Worker() {
  own_.InitializeThread();
  WarmUp();
  for (;;) {
    std::shared_ptr<Connection> connection;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      waiting_changed_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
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

bool Service::ServeDocument(Connection& connection) {
  own_engines_.SetFreshEnginePerDocument(connection.fresh);
  // The document's objects, numbered from 1.
  std::vector<ObjectRef> objects;
  auto id_of = [&](const ObjectRef& object) -> ObjectId {
    objects.push_back(object);
    return static_cast<ObjectId>(objects.size());
  };
  auto object_of = [&](ObjectId id) -> ObjectRef {
    return id >= 1 && id <= objects.size() ? objects[id - 1] : nullptr;
  };
  bool kept = SendFrame(connection.fd, FrameWriter(Message::kBegin));
  std::string bytes;
  while (kept && ReceiveFrame(connection.fd, &bytes)) {
    FrameReader request(bytes);
    const Message message = request.message();
    FrameWriter answer(message);
    if (message == Message::kCreate) {
      const std::string class_id = request.Text();
      ObjectRef object;
      const automation::HResult status = own_.CreateObject(class_id, &object);
      answer.I32(status);
      answer.U32(object ? id_of(object) : 0);
    } else if (message == Message::kIdOfName) {
      ObjectRef object = object_of(request.U32());
      const std::string name = request.Text();
      automation::DispId id = 0;
      answer.I32(object ? object->GetIdOfName(name, &id) : automation::kRpcDisconnected);
      answer.I32(id);
    } else if (message == Message::kInvoke) {
      ObjectRef object = object_of(request.U32());
      const automation::DispId id = request.I32();
      const auto kind = static_cast<automation::CallKind>(request.U8());
      std::vector<Variant> args(request.U32());
      if (args.size() > 4096) break;
      for (Variant& arg : args) arg = request.Value(object_of);
      const bool wants_result = request.U8() != 0;
      if (!request.ok()) break;
      Variant result;
      automation::ExceptionInfo exception;
      const automation::HResult status =
          object ? object->Invoke(id, kind, &args, wants_result ? &result : nullptr, &exception)
                 : automation::kRpcDisconnected;
      answer.I32(status);
      answer.Value(result, id_of);
      answer.Text(exception.description);
      answer.I32(exception.code);
    } else if (message == Message::kEnd) {
      objects.clear();
      answer.Facts(own_engines_.TakeDocumentFacts());
      {
        // A call may end as soon as it has its facts: that is no call gone
        // during its document.
        std::lock_guard<std::mutex> lock(mutex_);
        connection.document_over = true;
      }
      return SendFrame(connection.fd, answer);
    } else {
      break;
    }
    if (!request.ok()) break;
    kept = SendFrame(connection.fd, answer);
  }
  // The call went away (or spoke out of turn) during its document: its
  // engine may hold the document and is stopped; the next gets a fresh one.
  own_engines_.StopEngineOf(std::this_thread::get_id());
  objects.clear();
  own_engines_.TakeDocumentFacts();
  return false;
}

bool Service::Answer(const std::shared_ptr<Connection>& connection) {
  std::string bytes;
  if (!ReceiveFrame(connection->fd, &bytes)) return false;
  FrameReader request(bytes);
  const Message message = request.message();
  if (message == Message::kHello) {
    if (request.U32() != kWireVersion || !request.ok()) return false;
    FrameWriter answer(Message::kHello);
    answer.U32(kWireVersion);
    answer.U32(static_cast<uint32_t>(engines_));
    return SendFrame(connection->fd, answer);
  }
  if (message == Message::kBegin) {
    const bool fresh = request.U8() != 0;
    if (!request.ok()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    connection->fresh = fresh;
    connection->state = Connection::State::kWaiting;
    // In turn: a call's next document queues behind every document that
    // waits already.
    waiting_.push_back(connection);
    waiting_changed_.notify_one();
    return true;
  }
  return false;
}

void Service::Close(const std::shared_ptr<Connection>& connection) {
  close(connection->fd);
  connection->state = Connection::State::kClosed;
  connection->fd = -1;
}

int Service::Run() {
  const Place place = ServicePlace();
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    Say("cannot make a pipe: " + automation::uno::ErrorText(errno));
    return 1;
  }
  if (!Listen(place)) return 1;
  place.socket.copy(g_socket, sizeof g_socket - 1);
  platform::InstallConsoleEventHandler(EndOnSignal);
  std::printf("Listening at %s\n", place.socket.c_str());
  std::fflush(stdout);
  Say("the service starts " + std::to_string(engines_) + (engines_ == 1 ? " engine" : " engines"));
  own_engines_.PlanEngines(engines_);
  automation::uno::TellEngineReplacements(
      [](const std::string& why) { Say("an engine is replaced: " + why); });
  std::vector<std::thread> workers;
  for (int i = 0; i < engines_; ++i) workers.emplace_back([this] { Worker(); });

  auto last_call = std::chrono::steady_clock::now();
  bool idle_end = false;
  for (;;) {
    std::vector<pollfd> polled = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    std::vector<std::shared_ptr<Connection>> watched;
    int patience = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (idle_seconds_ > 0) {
        // A service that a call started ends once no call has come for its
        // idle time.
        const auto now = std::chrono::steady_clock::now();
        if (!connections_.empty()) last_call = now;
        const auto left = last_call + std::chrono::seconds(idle_seconds_) - now;
        if (left <= std::chrono::steady_clock::duration::zero()) {
          idle_end = true;
          break;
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
        if (events == 0) continue;
        polled.push_back({connection->fd, events, 0});
        watched.push_back(connection);
      }
    }
    if (poll(polled.data(), polled.size(), patience) < 0) {
      if (errno == EINTR) continue;
      Say("cannot wait for calls: " + automation::uno::ErrorText(errno));
      break;
    }
    if (polled[1].revents != 0) {
      char drain[64];
      (void)!read(wake_[0], drain, sizeof drain);
    }
    if (polled[0].revents & POLLIN) {
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0 && !PeerIsThisUser(fd)) {
        close(fd);
        Say("a connection of another user was refused");
      } else if (fd >= 0) {
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.push_back(connection);
      }
    }
    for (size_t i = 0; i < watched.size(); ++i) {
      const short events = polled[i + 2].revents;
      if (events == 0) continue;
      const auto& connection = watched[i];
      std::unique_lock<std::mutex> lock(mutex_);
      switch (connection->state) {
        case Connection::State::kIdle:
          lock.unlock();
          if (!(events & POLLIN) || !Answer(connection)) {
            lock.lock();
            if (connection->state == Connection::State::kIdle) Close(connection);
          }
          break;
        case Connection::State::kWaiting:
          waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), connection), waiting_.end());
          Close(connection);
          break;
        case Connection::State::kServed:
          if (connection->document_over) break;
          // The call went away during its document (killed, cut by its
          // time-out or Ctrl+C): its engine stops; the worker closes.
          connection->stopped = true;
          own_engines_.StopEngineOf(connection->worker);
          Say("a call went away during its document: its engine is stopped and replaced");
          break;
        default:
          break;
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& connection : connections_) {
      if (connection->state == Connection::State::kClosed && connection->fd >= 0) {
        Close(connection);
      }
    }
    connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                      [](const std::shared_ptr<Connection>& connection) {
                                        return connection->fd < 0;
                                      }),
                       connections_.end());
  }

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
  waiting_changed_.notify_all();
  Say(idle_end ? "the service ends: no call came for " + std::to_string(idle_seconds_) + " seconds"
               : "the service ends");
  // Each worker ends once its engine is stopped.
  for (auto& worker : workers) worker.join();
  return idle_end ? 0 : 1;
}

}  // namespace

int Serve(automation::ObjectFactory& own, automation::Engines& own_engines, int engines) {
  Service service(own, own_engines, std::max(1, engines), IdleSeconds());
  return service.Run();
}

}  // namespace mk::service
