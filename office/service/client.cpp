#include "office/service/client.h"

#include <limits.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "office/service/place.h"
#include "office/service/protocol.h"
#include "office/service/server.h"
#include "office/service/socket_io.h"
#include "office/uno/run_folder.h"
#include "platform/system-posix.h"

extern char** environ;

namespace mk::service {
namespace {

using automation::CallKind;
using automation::DispId;
using automation::DocumentFacts;
using automation::ExceptionInfo;
using automation::Failed;
using automation::HResult;
using automation::ObjectRef;
using automation::Variant;

/// How long a call gives a service to take its connection, and to greet it.
constexpr auto kConnectPatience = std::chrono::seconds(1);
constexpr auto kGreetingPatience = std::chrono::seconds(2);
/// A service that sends nothing, not even a pulse, for this long while it
/// holds or queues a document of the call has stopped: its engine is as
/// good as dead.
constexpr auto kSilence = std::chrono::seconds(5);
/// The longest a frame may take to go.
constexpr auto kSendPatience = std::chrono::seconds(5);

/// One thread's connection to the service. Its documents go over it one at
/// a time: the service lends it an engine from a document's first object to
/// its facts.
struct Link {
  int fd = -1;
  bool in_document = false;
  /// A document's objects are numbered anew: one of an earlier document is
  /// no longer the service's.
  uint32_t document = 0;
  /// Sending or receiving failed: the link is of no further use.
  bool broken = false;
  /// Why, when the service stayed silent: for the line that says so.
  std::string trouble;
  /// The run stopped the document's engine (StopEngineOf): the link was cut
  /// on purpose, and the service stops the engine.
  std::atomic<bool> stopped{false};
};

struct Call {
  std::mutex mutex;
  std::map<std::thread::id, std::shared_ptr<Link>> links;
  /// The connection that found the service answering, for the first link.
  int greeted = -1;
  /// No service answers (or the run must not use one): own engines from now
  /// on.
  std::atomic<bool> without_service{false};
  std::atomic<bool> refused{false};
};

/// Whether the environment makes the call use engines of its own.
bool OwnEnginesForced() {
  const char* own = getenv(kOwnEnginesVariable);
  return own && *own != '\0' && strcmp(own, "0") != 0;
}

Call& TheCall() {
  static auto* call = [] {
    auto* made = new Call;
    made->without_service = OwnEnginesForced();
    return made;
  }();
  return *call;
}

thread_local std::shared_ptr<Link> t_link;
thread_local bool t_fresh = false;

/// Says on standard error, once in the call, why it converts on engines of
/// its own although the user has a service, or meant to.
void SayOnce(const std::string& trouble) {
  static std::atomic<bool> said{false};
  if (trouble.empty() || said.exchange(true)) return;
  const std::string line = "mk: this call converts on engines of its own: " + trouble + "\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
}

std::string NotAnswering() { return "the service at " + ServicePlace().socket + " does not answer"; }

/// The answer to frame, past the pulses that come meanwhile; none, with the
/// link broken, when the service closes the link or fails, stays silent for
/// kSilence, or has not answered within most (link.trouble then says which).
std::optional<std::string> Exchange(Link& link, const FrameWriter& frame,
                                    Clock::duration most = Clock::duration::max()) {
  if (link.broken) return std::nullopt;
  const auto start = Clock::now();
  const auto end = most == Clock::duration::max() ? Clock::time_point::max() : start + most;
  if (SendFrame(link.fd, frame, start + kSendPatience)) {
    std::string answer;
    for (;;) {
      const auto silence_end = Clock::now() + kSilence;
      const Received got = ReceiveFrame(link.fd, &answer, std::min(silence_end, end));
      if (got == Received::kFrame && !answer.empty() && answer[0] == char(Message::kPulse)) continue;
      if (got == Received::kFrame && !answer.empty() && answer[0] == frame.bytes()[0]) {
        return answer;
      }
      if (got == Received::kTimedOut) {
        link.trouble = Clock::now() >= end ? "no engine of the service at " +
                                                 ServicePlace().socket + " came free in time"
                                           : "the service at " + ServicePlace().socket +
                                                 " stopped answering during a document";
      }
      break;
    }
  }
  link.broken = true;
  return std::nullopt;
}

/// Sends request on link and reads its answer; none, with the link broken,
/// when either fails or the answer is not whole.
template <typename Answer, typename Request>
std::optional<Answer> Ask(Link& link, const Request& request, IdOf id_of = {},
                          ObjectOf object_of = {},
                          Clock::duration most = Clock::duration::max()) {
  std::optional<std::string> bytes = Exchange(link, Encode(request, std::move(id_of)), most);
  if (!bytes) return std::nullopt;
  std::optional<Answer> answer = Decode<Answer>(std::move(*bytes), std::move(object_of));
  if (!answer) link.broken = true;
  return answer;
}

/// A new connection to the service that has greeted it; -1, with what is
/// wrong in *trouble when something is, when there is none.
int OpenConnection(std::string* trouble) {
  const int fd = ConnectToService(ServicePlace(), Clock::now() + kConnectPatience, trouble);
  if (fd < 0) return -1;
  Link link;
  link.fd = fd;
  std::optional<std::string> bytes = Exchange(link, Encode(HelloRequest{}), kGreetingPatience);
  std::optional<HelloAnswer> hello;
  if (bytes) hello = Decode<HelloAnswer>(std::move(*bytes));
  if (hello && hello->version == kWireVersion) return fd;
  close(fd);
  *trouble = NotAnswering();
  return -1;
}

void DropLink() {
  if (!t_link) return;
  Call& call = TheCall();
  std::lock_guard<std::mutex> lock(call.mutex);
  call.links.erase(std::this_thread::get_id());
  close(t_link->fd);
  t_link.reset();
}

/// The calling thread's link, opened when it has none; null without a
/// service.
std::shared_ptr<Link> ThreadLink() {
  Call& call = TheCall();
  if (t_link && !t_link->broken) return t_link;
  DropLink();
  if (call.without_service || call.refused || !ServiceAnswers()) return nullptr;
  auto link = std::make_shared<Link>();
  {
    std::lock_guard<std::mutex> lock(call.mutex);
    std::swap(link->fd, call.greeted);
  }
  if (link->fd < 0) {
    std::string trouble;
    link->fd = OpenConnection(&trouble);
    if (link->fd < 0) {
      SayOnce(trouble);
      call.without_service = true;
      return nullptr;
    }
  }
  std::lock_guard<std::mutex> lock(call.mutex);
  call.links[std::this_thread::get_id()] = link;
  t_link = link;
  return link;
}

/// An object of the service, known by its number in the current document.
class ServiceObject : public automation::Object {
 public:
  ServiceObject(std::shared_ptr<Link> link, ObjectId id)
      : link_(std::move(link)), document_(link_->document), id_(id) {}

  HResult GetIdOfName(const std::string& name, DispId* id) override {
    if (!Current()) return automation::kRpcDisconnected;
    std::optional<IdOfNameAnswer> answer = Ask<IdOfNameAnswer>(*link_, IdOfNameRequest{id_, name});
    if (!answer) return automation::kRpcDisconnected;
    *id = answer->id;
    return answer->status;
  }

  HResult Invoke(DispId id, CallKind kind, std::vector<Variant>* args, Variant* result,
                 ExceptionInfo* exception) override {
    if (!Current()) return automation::kRpcDisconnected;
    InvokeRequest request{id_, id, static_cast<uint8_t>(kind), {}, result != nullptr};
    if (args) request.args = *args;
    bool foreign = false;
    auto id_of = [&](const ObjectRef& object) -> ObjectId {
      auto* ours = dynamic_cast<ServiceObject*>(object.get());
      if (ours && ours->link_ == link_ && ours->document_ == link_->document) return ours->id_;
      foreign = true;
      return 0;
    };
    FrameWriter frame = Encode(request, id_of);
    // An object that is not of this document cannot travel.
    if (foreign) return automation::kDispTypeMismatch;
    std::optional<std::string> bytes = Exchange(*link_, frame);
    std::optional<InvokeAnswer> answer;
    if (bytes) {
      answer = Decode<InvokeAnswer>(std::move(*bytes), [&](ObjectId object) -> ObjectRef {
        return std::make_shared<ServiceObject>(link_, object);
      });
    }
    if (!answer) {
      link_->broken = true;
      return automation::kRpcDisconnected;
    }
    if (result) *result = std::move(answer->result);
    if (exception) {
      exception->description = std::move(answer->description);
      exception->code = answer->code;
    }
    return answer->status;
  }

  /// Its document has ended: the link serves another, or none.
  bool Ended() const { return !link_->in_document || link_->document != document_; }

 private:
  bool Current() const { return !link_->broken && !Ended(); }

  std::shared_ptr<Link> link_;
  uint32_t document_;
  ObjectId id_;
};

/// Begins a document on the calling thread's link, unless one is in
/// progress: kOk; kRpcDisconnected when the run stopped it while it waited
/// for an engine; kFail, with the process without a service from now on,
/// when the service is gone, stopped, or lent no engine in time.
HResult BeginDocument(Link& link) {
  /// A call that waits longer for an engine converts on its own: another
  /// call may hold the engines while it is stopped or slow.
  constexpr auto kMostWaitForEngine = std::chrono::seconds(60);
  if (link.in_document) return automation::kOk;
  // The service removes the call's run folder, with the PDFs staged there,
  // should the call go without doing so: it is made now, so that the
  // service knows it before any PDF is in it.
  if (automation::uno::CurrentRunFolder().empty()) automation::uno::MakeStagingFolder();
  BeginRequest begin{t_fresh, PdfEnvironment(), automation::uno::CurrentRunFolder()};
  if (!Ask<BeginAnswer>(link, begin, {}, {}, kMostWaitForEngine)) {
    const bool stopped = link.stopped;
    if (!stopped) SayOnce(link.trouble);
    DropLink();
    if (stopped) return automation::kRpcDisconnected;
    TheCall().without_service = true;
    return automation::kFail;
  }
  link.in_document = true;
  ++link.document;
  return automation::kOk;
}

/// Creates the object of class_id for the link's document.
HResult CreateOnService(const std::shared_ptr<Link>& link, const std::string& class_id,
                        ObjectRef* object) {
  std::optional<CreateAnswer> answer = Ask<CreateAnswer>(*link, CreateRequest{class_id});
  if (!answer) return automation::kRpcDisconnected;
  if (answer->object != 0) *object = std::make_shared<ServiceObject>(link, answer->object);
  return answer->status;
}

/// The office's service manager for a thread's documents. As the office's
/// own, it outlives a document: its first call in a later document begins
/// that document on the service, or on the call's own engines once there is
/// no service.
class CallServiceManager : public automation::Object {
 public:
  CallServiceManager(automation::ObjectFactory& own, std::string class_id)
      : own_(own), class_id_(std::move(class_id)) {}

  /// Finds the manager for the thread's current or next document.
  HResult Begin() {
    target_.reset();
    std::shared_ptr<Link> link = ThreadLink();
    if (link) {
      HResult status = BeginDocument(*link);
      if (status == automation::kOk) {
        status = CreateOnService(link, class_id_, &target_);
        if (!Failed(status) && !target_) status = automation::kFail;
        return status;
      }
      if (status == automation::kRpcDisconnected) return status;
    }
    if (!own_target_) {
      const HResult status = own_.CreateObject(class_id_, &own_target_);
      if (Failed(status)) return status;
    }
    target_ = own_target_;
    return automation::kOk;
  }

  HResult GetIdOfName(const std::string& name, DispId* id) override {
    const HResult status = Current();
    return Failed(status) ? status : target_->GetIdOfName(name, id);
  }

  HResult Invoke(DispId id, CallKind kind, std::vector<Variant>* args, Variant* result,
                 ExceptionInfo* exception) override {
    const HResult status = Current();
    return Failed(status) ? status : target_->Invoke(id, kind, args, result, exception);
  }

 private:
  HResult Current() {
    auto* served = dynamic_cast<ServiceObject*>(target_.get());
    if (target_ && !(served && served->Ended())) return automation::kOk;
    return Begin();
  }

  automation::ObjectFactory& own_;
  const std::string class_id_;
  ObjectRef target_;
  /// The call's own manager, once the service is not used: it finds an
  /// engine of the call's own for each document by itself.
  ObjectRef own_target_;
};

class CallFactory : public automation::ObjectFactory {
 public:
  explicit CallFactory(automation::ObjectFactory& own) : own_(own) {}

  void InitializeThread() override { own_.InitializeThread(); }
  void UninitializeThread() override {
    if (t_link) {
      // An engine lent for a document that never came goes back.
      if (t_link->in_document) {
        Ask<EndAnswer>(*t_link, EndRequest{});
        t_link->in_document = false;
      }
      DropLink();
    }
    own_.UninitializeThread();
  }

  HResult CreateObject(const std::string& class_id, ObjectRef* object) override {
    auto manager = std::make_shared<CallServiceManager>(own_, class_id);
    const HResult status = manager->Begin();
    if (!Failed(status)) *object = std::move(manager);
    return status;
  }

 private:
  automation::ObjectFactory& own_;
};

class CallEngines : public automation::Engines {
 public:
  explicit CallEngines(automation::Engines& own) : own_(own) {}

  int MaxEngines() override { return own_.MaxEngines(); }
  bool ObjectsOnAnyThread() override { return own_.ObjectsOnAnyThread(); }
  void PlanEngines(int engines) override { own_.PlanEngines(engines); }
  void SetFreshEnginePerDocument(bool fresh) override {
    t_fresh = fresh;
    own_.SetFreshEnginePerDocument(fresh);
  }
  std::string NewStagingFolder() override { return own_.NewStagingFolder(); }

  void AwaitEngine() override {
    // Waits in the service's turn for an engine; a service that is gone
    // leaves the document to engines of the call's own.
    if (std::shared_ptr<Link> link = ThreadLink()) BeginDocument(*link);
  }

  void StopEngineOf(std::thread::id thread) override {
    {
      Call& call = TheCall();
      std::lock_guard<std::mutex> lock(call.mutex);
      auto found = call.links.find(thread);
      if (found != call.links.end()) {
        // The service sees the link close and stops the engine; the
        // thread's call in progress fails at once.
        found->second->stopped = true;
        shutdown(found->second->fd, SHUT_RDWR);
      }
    }
    own_.StopEngineOf(thread);
  }

  void RefuseEngines() override {
    // The links close with the process, and the service stops what ran
    // for them.
    TheCall().refused = true;
    own_.RefuseEngines();
  }

  DocumentFacts TakeDocumentFacts() override {
    std::shared_ptr<Link> link = t_link;
    if (!link || !link->in_document) return own_.TakeDocumentFacts();
    link->in_document = false;
    if (std::optional<EndAnswer> answer = Ask<EndAnswer>(*link, EndRequest{})) {
      return answer->facts;
    }
    // The link broke during the document. A stop of the run's own tells of
    // no death; a service that ended, stopped or took the engine back is
    // one: the document is tried once more, on an engine of the call's own.
    DocumentFacts facts;
    if (!link->stopped) {
      SayOnce(link->trouble);
      facts.death = automation::EngineDeath::kDied;
      TheCall().without_service = true;
    }
    DropLink();
    return facts;
  }

 private:
  automation::Engines& own_;
};

}  // namespace

bool ServiceAnswers() {
  static const bool answers = [] {
    Call& call = TheCall();
    if (call.without_service) return false;
    std::string trouble;
    const int fd = OpenConnection(&trouble);
    if (fd < 0) {
      SayOnce(trouble);
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(call.mutex);
      call.greeted = fd;
    }
    automation::uno::SweepLeftovers();
    return true;
  }();
  return answers;
}

void StartInBackground(int idle_seconds) {
  if (OwnEnginesForced()) return;
  char program[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0) return;
  const std::string idle = std::string(kIdleSecondsVariable) + "=";
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (strncmp(*entry, idle.c_str(), idle.size()) != 0) env.emplace_back(*entry);
  }
  env.push_back(idle + std::to_string(idle_seconds));
  // A service that cannot start costs this call nothing: it never waited.
  int error = 0;
  platform::SpawnDetached({std::string(program, static_cast<size_t>(length)), "--serve"},
                                 std::move(env), platform::Detach::kSession, &error);
}

std::unique_ptr<automation::ObjectFactory> MakeCallFactory(automation::ObjectFactory& own) {
  return std::make_unique<CallFactory>(own);
}

std::unique_ptr<automation::Engines> MakeCallEngines(automation::Engines& own) {
  return std::make_unique<CallEngines>(own);
}

}  // namespace mk::service
