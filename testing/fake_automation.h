// A fake of the office suite's automation server, for tests of the exact
// late-bound calls the tool makes.
//
// It serves kServiceManagerClassId with a service manager whose objects
// (desktop, document, controller, view settings, structs, value objects)
// answer the members the tool uses, resolving names without regard to case
// as the real server does. Every call is recorded with the member as sent,
// the kind of call and the arguments with their kinds; any call can be made
// to return null, to fail with a status or with an exception, or to return
// an object that offers no automation. Install it with
// ScopedService<FakeAutomation> (testing/scoped_services.h), and its engines
// (engines(), testing/fake_engines.h) with ScopedService<FakeEngines>. It
// must outlive the objects it hands out.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation.h"
#include "testing/fake_engines.h"

namespace mk::testing {

/// One call the server received.
struct FakeCall {
  /// "Factory" (object creation), "ServiceManager", "Desktop", "Document",
  /// "Controller", "ViewSettings", "Struct", "ValueObject".
  std::string object;
  /// 1 for the first object of that name the server made, 2 for the next...
  int instance = 0;
  /// The member as sent ("CreateObject" for an object creation).
  std::string member;
  /// "method", "get" (method and property get), "put", "create", or
  /// "unresolved" when the name was refused.
  std::string kind;
  /// The arguments in call order: "text:..", "bool:-1", "bool:0", "ui8:1",
  /// "i4:0", "array[2]", "object:Struct", "null", "empty", "ref(text):Hidden",
  /// "ref(variant):array[19]".
  std::vector<std::string> args;
  /// The arguments' values, references followed, as they were at the call.
  std::vector<automation::Variant> values;
  /// The thread that made the call.
  std::thread::id thread;

  /// "Desktop.loadComponentFromURL method(text:file:///a.doc, text:_blank, i4:0,
  /// ref(variant):array[2])"
  std::string Line() const;
};

/// What to do with one chosen call.
struct FakeFault {
  enum class Action {
    kNull,          ///< succeed with a null result
    kStatus,        ///< fail with status (kDispUnknownName fails the name resolution)
    kException,     ///< fail with kDispException, description and code
    kNoAutomation,  ///< succeed with an object that offers no automation
    kDelay,         ///< succeed after delay, without holding up other threads
    kDeath,         ///< fail as a dead engine does: the thread's engine died (TakeDeath)
  };
  /// The call to act on: its position in calls() (from 0) when >= 0; else the
  /// occurrence-th call (from 1) whose member, as sent, equals member.
  int index = -1;
  std::string member;
  int occurrence = 1;
  /// When set, the fault acts only on calls of a thread whose last loaded
  /// document's URL contains it, and occurrence counts only those calls.
  std::string document;

  Action action = Action::kNull;
  automation::HResult status = automation::kFail;
  std::string description;
  automation::HResult code = automation::kOk;
  std::chrono::milliseconds delay{0};  ///< kDelay
  /// The calls of its document and member seen so far.
  int seen = 0;
  /// Set once the fault has acted: each fault acts on one call only.
  bool fired = false;
};

class FakeAutomation : public automation::ObjectFactory {
 public:
  FakeAutomation();
  ~FakeAutomation() override;

  void InitializeThread() override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ++thread_inits_;
  }
  void UninitializeThread() override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ++thread_uninits_;
  }
  automation::HResult CreateObject(const std::string& class_id,
                                   automation::ObjectRef* object) override;

  void AddFault(FakeFault fault);
  /// Shorthands for the occurrence-th call of member (as sent).
  void ReturnNull(const std::string& member, int occurrence = 1);
  void FailWithStatus(const std::string& member, automation::HResult status, int occurrence = 1);
  void FailWithException(const std::string& member, const std::string& description,
                         automation::HResult code = automation::kOk, int occurrence = 1);
  void ReturnNoAutomation(const std::string& member, int occurrence = 1);
  /// Reads faults from a script, one per line ("#" starts a comment):
  ///   null <selector>
  ///   status <selector> <hex status>
  ///   exception <selector> <hex code> <description to the end of the line>
  ///   noautomation <selector>
  ///   nostorefile
  ///   log <file that receives the line of each call as it ends>
  ///   engines <number> (FakeEngines::set_engines)
  ///   staging <folder> (FakeEngines::set_staging_base)
  /// where <selector> is "@<index>" or "<member>" or "<member>:<occurrence>".
  /// False with error set when a line cannot be read.
  bool LoadScript(const std::string& script, std::string* error);
  /// LoadScript with the text of the file at path.
  bool LoadScriptFile(const std::string& path, std::string* error);

  /// True once after a kDeath fault acted on a call of the calling thread.
  bool TakeDeath();
  /// The server's engines.
  FakeEngines& engines() { return engines_; }

  /// When false, a store writes no file at its URL (true at start).
  void set_store_writes_file(bool on) { store_writes_file_ = on; }
  /// Every storeToURL takes this long, without holding up other threads.
  void set_store_delay(std::chrono::milliseconds delay) { store_delay_ = delay; }

  const std::vector<FakeCall>& calls() const { return calls_; }
  /// Line() of every call, in order.
  std::vector<std::string> Lines() const;
  /// The members (as sent) of every call, in order.
  std::vector<std::string> Members() const;
  /// Forgets the calls so far: indexes and occurrences of faults added
  /// later count from here.
  void ClearCalls() {
    calls_.clear();
    counts_.clear();
  }

  int thread_inits() const { return thread_inits_; }
  int thread_uninits() const { return thread_uninits_; }

  /// "Hidden=bool:-1, ReadOnly=bool:0": the names and values put on the fake
  /// structs that an array holds (or the array a reference points to).
  static std::string DescribeProperties(const automation::Variant& array);
  /// The kind and value of v as FakeCall::args shows them.
  static std::string Describe(const automation::Variant& v);

  class FakeObject;

 private:
  friend class FakeObject;
  /// Records a call and finds the fault for it, if any.
  const FakeFault* Begin(FakeCall call);
  std::shared_ptr<FakeObject> Make(const std::string& name);
  /// False when the file cannot be written.
  bool WriteStoreFile(const std::string& url);
  /// Appends the line of a finished call to the log file, if there is one.
  void Log(size_t index);

  /// Held through each call: threads that convert side by side call at once.
  std::recursive_mutex mutex_;
  std::vector<FakeCall> calls_;
  std::vector<FakeFault> faults_;
  std::vector<std::pair<std::string, int>> counts_;  ///< calls per member
  std::vector<std::pair<std::string, int>> made_;    ///< objects per name
  std::string log_path_;
  bool store_writes_file_ = true;
  int thread_inits_ = 0;
  int thread_uninits_ = 0;
  std::chrono::milliseconds store_delay_{0};
  /// The URL of each thread's last loaded document, and the threads whose
  /// engine died since they last asked.
  std::map<std::thread::id, std::string> loaded_;
  std::set<std::thread::id> deaths_;
  FakeEngines engines_{this};
};

/// The message of the mk::Error that action throws; "(no error)" when it
/// returns normally.
std::string ErrorMessageOf(const std::function<void()>& action);

}  // namespace mk::testing
