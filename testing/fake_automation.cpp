/*
 * Stands in for an office automation server: a fixed table says which members each kind of fake
 * object answers, every call is recorded as a FakeCall and may be appended to a log file, and
 * scripted faults change the outcome of chosen calls. A call goes through GetIdOfName, which
 * records it with Begin, picks up any fault and hands out an id naming a pending entry. Invoke
 * then fills in the arguments, logs the call, and either applies the fault or answers, often by
 * making a new fake object. All state lives in the FakeAutomation under one recursive mutex.
 */
#include "testing/fake_automation.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "formats/file_url.h"
#include "formats/path_parts.h"
#include "platform/error.h"
#include "testing/tiny_pdf.h"

namespace mk::testing {

using automation::CallKind;
using automation::DispId;
using automation::ExceptionInfo;
using automation::HResult;
using automation::ObjectRef;
using automation::Variant;

namespace {

// The members each fake object answers: name in lower case, number of
// arguments, and whether it is a property (put) rather than a method.
struct Member {
  const char* object;
  const char* name;
  size_t arg_count;
  bool property;
};

// Lookups match the object name exactly and the member name after lower-casing; Invoke checks the
// argument count and the put flag against these rows.
constexpr Member kMembers[] = {
    {"ServiceManager", "createinstance", 1, false},
    {"ServiceManager", "bridge_getstruct", 1, false},
    {"ServiceManager", "bridge_getvalueobject", 0, false},
    {"Desktop", "loadcomponentfromurl", 4, false},
    {"Desktop", "terminate", 0, false},
    {"Document", "getcurrentcontroller", 0, false},
    {"Document", "storetourl", 2, false},
    {"Document", "close", 1, false},
    {"Controller", "getviewsettings", 0, false},
    {"ViewSettings", "showonlinelayout", 1, true},
    {"Struct", "name", 1, true},
    {"Struct", "value", 1, true},
    {"ValueObject", "set", 2, false},
};

// Returns nullptr for a member the object does not answer; "StoreToURL" and "storetourl" find the
// same row.
const Member* FindMember(const std::string& object, const std::string& name) {
  std::string lower = AsciiLowerCase(name);
  for (const Member& m : kMembers) {
    if (object == m.object && lower == m.name) return &m;
  }
  return nullptr;
}

// The kind as written in call lines.
const char* KindName(CallKind kind) {
  switch (kind) {
    case CallKind::kMethod:
      return "method";
    case CallKind::kMethodGet:
      return "get";
    case CallKind::kPropertyPut:
      return "put";
  }
  return "?";
}

// What a reference points to, or the value itself.
Variant Deref(const Variant& v) {
  // Follows references down to a value, so a reference to a reference to text yields the text.
  if (v.kind() == Variant::Kind::kTextRef) return Variant::Text(*v.TextTarget());
  if (v.kind() == Variant::Kind::kVariantRef) return Deref(*v.VariantTarget());
  return v;
}

// Joins with ", ", so {"a", "b"} gives "a, b".
std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

/// The file a store to url writes: the URL's path, where a Windows path
/// ("/D:/x") loses the slash before its drive.
std::string StorePath(const std::string& url) {
  // A path such as "/D:/x" becomes "D:/x", while "/tmp/x" stays as it is.
  std::string path = platform::PathOfFileUrl(url);
  if (path.size() >= 3 && path[2] == ':') path.erase(0, 1);
  return path;
}

}  // namespace

// A fake object of one kind (name_) with an instance number; its calls are recorded in the server,
// and the ids it hands out index its own pending_ list.
class FakeAutomation::FakeObject : public automation::Object {
 public:
  FakeObject(FakeAutomation* server, std::string name, int instance, bool automation)
      : server_(server), name_(std::move(name)), instance_(instance), automation_(automation) {}

  const std::string& name() const { return name_; }
  const std::string& field_name() const { return field_name_; }
  const Variant& field_value() const { return field_value_; }

  // False only for the "Plain" objects that a kNoAutomation fault yields.
  bool SupportsAutomation() const override { return automation_; }

  // Records the call as "unresolved" before anything else, so a refused name still shows in the
  // call list and the log.
  HResult GetIdOfName(const std::string& member, DispId* id) override {
    std::lock_guard<std::recursive_mutex> lock(server_->mutex_);
    FakeCall call;
    call.object = name_;
    call.instance = instance_;
    call.member = member;
    call.kind = "unresolved";
    const FakeFault* fault = server_->Begin(call);
    size_t index = server_->calls_.size() - 1;
    // A status fault of kDispUnknownName is spent here as a refusal; any other fault waits for
    // Invoke.
    bool refused = fault && fault->action == FakeFault::Action::kStatus &&
                   fault->status == automation::kDispUnknownName;
    if (refused || !FindMember(name_, member)) {
      server_->Log(index);
      return automation::kDispUnknownName;
    }
    // The fault is copied, so Invoke does not depend on the pointer into faults_ staying valid as
    // later faults are added. Each call gets a fresh id: the first name asked of an object gets 0
    // and the second gets 1, even for the same member.
    pending_.push_back({index, fault ? std::make_unique<FakeFault>(*fault) : nullptr});
    *id = static_cast<DispId>(pending_.size() - 1);
    return automation::kOk;
  }

  // Answers a call resolved by GetIdOfName; an id it never handed out is refused without being
  // recorded.
  HResult Invoke(DispId id, CallKind kind, std::vector<Variant>* args, Variant* result,
                 ExceptionInfo* exception) override {
    std::unique_lock<std::recursive_mutex> lock(server_->mutex_);
    if (id < 0 || static_cast<size_t>(id) >= pending_.size())
      return automation::kDispMemberNotFound;
    const Pending& pending = pending_[static_cast<size_t>(id)];
    // The member compared here is the caller's spelling, so only "StoreToURL" written exactly that
    // way is delayed.
    if (server_->calls_[pending.index].member == "StoreToURL" && server_->store_delay_.count() > 0) {
      // A store that takes its time, as the office's does, without holding
      // up the calls of other threads.
      const auto delay = server_->store_delay_;
      lock.unlock();
      std::this_thread::sleep_for(delay);
      lock.lock();
    }
    // Taken after the wait, since calls by other threads may have grown calls_ and moved its
    // elements.
    FakeCall& call = server_->calls_[pending.index];
    call.kind = KindName(kind);
    for (const Variant& arg : *args) {
      call.args.push_back(Describe(arg));
      call.values.push_back(Deref(arg));
    }
    server_->Log(pending.index);
    // Remembers, per thread, the URL last loaded, which document faults in Begin match against.
    if (call.member == "loadComponentFromURL" && !call.values.empty() &&
        call.values[0].kind() == Variant::Kind::kText) {
      server_->loaded_[call.thread] = call.values[0].AsText();
    }
    // A delay fault sleeps without the lock and then lets the call be answered as usual; every
    // other fault replaces the answer.
    if (const FakeFault* fault = pending.fault.get()) {
      if (fault->action != FakeFault::Action::kDelay) return Apply(*fault, result, exception);
      const auto delay = fault->delay;
      lock.unlock();
      std::this_thread::sleep_for(delay);
      lock.lock();
    }

    // Looked up again: other threads' calls may have moved it meanwhile.
    const FakeCall& answered = server_->calls_[pending.index];
    // Never null, because GetIdOfName only hands out ids for members in the table.
    const Member* member = FindMember(name_, answered.member);
    // A property takes only a put and a method never does: a put of one argument to
    // showOnlineLayout passes, while a method call to it is refused.
    if (member->property != (kind == CallKind::kPropertyPut))
      return automation::kDispMemberNotFound;
    if (args->size() != member->arg_count) return automation::kDispBadParamCount;
    return Answer(member->name, answered.values, result, exception);
  }

 private:
  struct Pending {
    size_t index;
    std::unique_ptr<FakeFault> fault;
  };

  // The outcomes a fault gives instead of the answer; kDelay is handled in Invoke, so reaching it
  // here yields kFail.
  HResult Apply(const FakeFault& fault, Variant* result, ExceptionInfo* exception) {
    switch (fault.action) {
      case FakeFault::Action::kNull:
        if (result) *result = Variant::Null();
        return automation::kOk;
      case FakeFault::Action::kNoAutomation:
        if (result)
          *result = Variant::Object(std::make_shared<FakeObject>(server_, "Plain", 0, false));
        return automation::kOk;
      case FakeFault::Action::kStatus:
        // A failing server may leave anything in the result.
        if (result) *result = Variant::Text("left by a failed call");
        return fault.status;
      case FakeFault::Action::kException:
        if (result) *result = Variant::Text("left by a failed call");
        exception->description = fault.description;
        exception->code = fault.code;
        return automation::kDispException;
      case FakeFault::Action::kDeath:
        // Marks the thread so that TakeDeath reports the lost connection to it once.
        server_->deaths_.insert(std::this_thread::get_id());
        return automation::kRpcDisconnected;
      case FakeFault::Action::kDelay:
        break;
    }
    return automation::kFail;
  }

  // Gives the usual answer from the lower-cased member name. Methods that create something return
  // a new fake object of the matching kind. Puts on a Struct and set on a ValueObject store a name
  // and value that DescribeProperties reads back. The rest return an empty value.
  HResult Answer(const std::string& member, const std::vector<Variant>& args, Variant* result,
                 ExceptionInfo* exception) {
    std::string made;
    if (member == "createinstance") {
      // Only the desktop service can be created; any other name, or an argument that is not text,
      // fails with an exception.
      if (args[0].kind() != Variant::Kind::kText ||
          args[0].AsText() != "com.sun.star.frame.Desktop") {
        exception->description = "unknown service";
        return automation::kDispException;
      }
      made = "Desktop";
    } else if (member == "bridge_getstruct") {
      made = "Struct";
    } else if (member == "bridge_getvalueobject") {
      made = "ValueObject";
    } else if (member == "loadcomponentfromurl") {
      made = "Document";
    } else if (member == "getcurrentcontroller") {
      made = "Controller";
    } else if (member == "getviewsettings") {
      made = "ViewSettings";
    } else if (member == "name") {
      // A name that is not text is kept in its described form.
      field_name_ = args[0].kind() == Variant::Kind::kText ? args[0].AsText() : Describe(args[0]);
    } else if (member == "value") {
      field_value_ = args[0];
    } else if (member == "set") {
      field_name_ = args[0].kind() == Variant::Kind::kText ? args[0].AsText() : "";
      field_value_ = args[1];
    } else if (member == "storetourl") {
      if (args[0].kind() != Variant::Kind::kText) return automation::kDispTypeMismatch;
      // Fails with an exception naming the URL when the target file cannot be written.
      if (!server_->WriteStoreFile(args[0].AsText())) {
        exception->description = "Cannot write " + args[0].AsText() + ".";
        return automation::kDispException;
      }
    }
    if (result) *result = made.empty() ? Variant() : Variant::Object(server_->Make(made));
    return automation::kOk;
  }

  FakeAutomation* server_;
  std::string name_;
  int instance_;
  bool automation_;
  std::vector<Pending> pending_;
  std::string field_name_;
  Variant field_value_;
};

std::string FakeCall::Line() const {
  return object + "." + member + " " + kind + "(" + Join(args) + ")";
}

FakeAutomation::FakeAutomation() = default;
FakeAutomation::~FakeAutomation() = default;

// Recorded and logged at once, since no Invoke follows a creation. Faults map onto creation
// statuses: kException gives kDispException with no exception details, and kDelay makes no
// difference.
HResult FakeAutomation::CreateObject(const std::string& class_id, ObjectRef* object) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  FakeCall call;
  call.object = "Factory";
  call.instance = 1;
  call.member = "CreateObject";
  call.kind = "create";
  call.args.push_back("text:" + class_id);
  call.values.push_back(Variant::Text(class_id));
  const FakeFault* fault = Begin(call);
  Log(calls_.size() - 1);
  if (fault) {
    switch (fault->action) {
      case FakeFault::Action::kNull:
        object->reset();
        return automation::kOk;
      case FakeFault::Action::kNoAutomation:
        return automation::kNoInterface;
      case FakeFault::Action::kStatus:
        return fault->status;
      case FakeFault::Action::kException:
        return automation::kDispException;
      case FakeFault::Action::kDeath:
        deaths_.insert(std::this_thread::get_id());
        return automation::kRpcDisconnected;
      case FakeFault::Action::kDelay:
        break;
    }
  }
  // Only the service manager's class id creates anything.
  if (class_id != automation::kServiceManagerClassId) return automation::kClassNotRegistered;
  *object = Make("ServiceManager");
  return automation::kOk;
}

// True once per recorded death for the calling thread, which is then cleared.
bool FakeAutomation::TakeDeath() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return deaths_.erase(std::this_thread::get_id()) > 0;
}

// Records call with the calling thread, and returns the first unfired fault it matches, now marked
// fired, or nullptr. Occurrences count per exact member name, so the third "close" has occurrence
// 3. Every caller holds the mutex around this.
const FakeFault* FakeAutomation::Begin(FakeCall call) {
  call.thread = std::this_thread::get_id();
  int occurrence = 1;
  for (auto& count : counts_) {
    if (count.first == call.member) occurrence = ++count.second;
  }
  if (occurrence == 1) counts_.emplace_back(call.member, 1);
  int index = static_cast<int>(calls_.size());
  const FakeFault* found = nullptr;
  const auto loaded = loaded_.find(call.thread);
  for (FakeFault& f : faults_) {
    bool hit;
    // A document fault counts, in seen, the calls of its member made on threads whose last loaded
    // URL contains its text, and matches at the occurrence-th of them.
    if (!f.document.empty()) {
      hit = f.member == call.member && loaded != loaded_.end() &&
            loaded->second.find(f.document) != std::string::npos && ++f.seen == f.occurrence;
    } else {
      // Otherwise a fault with an index of 0 or more matches the call at that position in calls_,
      // and any other matches the member's occurrence-th call.
      hit = f.index >= 0 ? f.index == index : (f.member == call.member && f.occurrence == occurrence);
    }
    // Each fault fires at most once, and only the first hit is returned for a call.
    if (hit && !f.fired && !found) {
      f.fired = true;
      found = &f;
    }
  }
  calls_.push_back(std::move(call));
  return found;
}

// Numbers instances per kind in order of creation, so the second Document made is instance 2.
std::shared_ptr<FakeAutomation::FakeObject> FakeAutomation::Make(const std::string& name) {
  int instance = 1;
  for (auto& count : made_) {
    if (count.first == name) instance = ++count.second;
  }
  if (instance == 1) made_.emplace_back(name, 1);
  return std::make_shared<FakeObject>(this, name, instance, true);
}

bool FakeAutomation::WriteStoreFile(const std::string& url) {
  // With nostorefile in the script, a store succeeds without writing anything.
  if (!store_writes_file_) return true;
  std::ofstream file(StorePath(url), std::ios::binary);
  // A whole PDF of one page: the tool reads back what it is given.
  file << TinyPdf(1);
  // False when the file could not be opened or written, which Answer turns into an exception.
  return static_cast<bool>(file);
}

void FakeAutomation::Log(size_t index) {
  // The log is opened in append mode for each line and closed again, so each line is written out
  // by the time Log returns and earlier lines are kept.
  if (log_path_.empty()) return;
  std::ofstream log(log_path_, std::ios::app | std::ios::binary);
  log << calls_[index].Line() << "\n";
}

// Faults are tried in the order they were added.
void FakeAutomation::AddFault(FakeFault fault) { faults_.push_back(std::move(fault)); }

// Each of these helpers adds a fault for the member's occurrence-th call, with the member counted
// by its exact name.
void FakeAutomation::ReturnNull(const std::string& member, int occurrence) {
  FakeFault f;
  f.member = member;
  f.occurrence = occurrence;
  f.action = FakeFault::Action::kNull;
  AddFault(f);
}

void FakeAutomation::ReturnNoAutomation(const std::string& member, int occurrence) {
  FakeFault f;
  f.member = member;
  f.occurrence = occurrence;
  f.action = FakeFault::Action::kNoAutomation;
  AddFault(f);
}

void FakeAutomation::FailWithStatus(const std::string& member, HResult status, int occurrence) {
  FakeFault f;
  f.member = member;
  f.occurrence = occurrence;
  f.action = FakeFault::Action::kStatus;
  f.status = status;
  AddFault(f);
}

void FakeAutomation::FailWithException(const std::string& member, const std::string& description,
                                       HResult code, int occurrence) {
  FakeFault f;
  f.member = member;
  f.occurrence = occurrence;
  f.action = FakeFault::Action::kException;
  f.description = description;
  f.code = code;
  AddFault(f);
}

namespace {

// Reads a selector: "@5" matches the call at position 5, "close:2" matches the second close, and
// "close" alone keeps the default occurrence. The last colon splits the member from its count. "@"
// alone is rejected, and so is "close:", since occurrence 0 is not above zero.
bool ParseSelector(const std::string& text, FakeFault* fault) {
  if (text.empty()) return false;
  if (text[0] == '@') {
    char* end = nullptr;
    fault->index = static_cast<int>(std::strtol(text.c_str() + 1, &end, 10));
    return *end == '\0' && text.size() > 1;
  }
  size_t colon = text.rfind(':');
  fault->member = text.substr(0, colon);
  if (colon == std::string::npos) return true;
  char* end = nullptr;
  fault->occurrence = static_cast<int>(std::strtol(text.c_str() + colon + 1, &end, 10));
  return *end == '\0' && fault->occurrence > 0;
}

// Reads the next word as hexadecimal, with or without 0x; the whole word must parse.
bool ParseHex(std::istream& in, HResult* value) {
  std::string text;
  if (!(in >> text)) return false;
  char* end = nullptr;
  *value = static_cast<HResult>(std::strtoul(text.c_str(), &end, 16));
  return *end == '\0';
}

}  // namespace

// Reads the script line by line. Blank lines and lines starting with # are skipped, and
// nostorefile, log, staging and engines set options. null, noautomation, status and exception each
// add a fault from a selector; status also takes a hex status, and exception a hex code and a
// description, as in "status close:2 8". The first unreadable line stops reading with an error
// naming it, and faults added before it stay.
bool FakeAutomation::LoadScript(const std::string& script, std::string* error) {
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    // Lines ending in CR LF read the same as LF ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream in(line);
    std::string verb, selector;
    if (!(in >> verb) || verb[0] == '#') continue;
    if (verb == "nostorefile") {
      store_writes_file_ = false;
      continue;
    }
    if (verb == "log") {
      std::getline(in >> std::ws, log_path_);
      continue;
    }
    if (verb == "staging") {
      std::string folder;
      std::getline(in >> std::ws, folder);
      engines_.set_staging_base(folder);
      continue;
    }
    int engines = 0;
    // An engines line without a count of at least 1 falls through and is rejected as an unknown
    // verb.
    if (verb == "engines" && in >> engines && engines >= 1) {
      engines_.set_engines(engines);
      continue;
    }
    FakeFault fault;
    bool ok = static_cast<bool>(in >> selector) && ParseSelector(selector, &fault);
    if (ok && verb == "null") {
      fault.action = FakeFault::Action::kNull;
    } else if (ok && verb == "noautomation") {
      fault.action = FakeFault::Action::kNoAutomation;
    } else if (ok && verb == "status") {
      fault.action = FakeFault::Action::kStatus;
      ok = ParseHex(in, &fault.status);
    } else if (ok && verb == "exception") {
      fault.action = FakeFault::Action::kException;
      ok = ParseHex(in, &fault.code);
      std::getline(in >> std::ws, fault.description);
    } else {
      ok = false;
    }
    if (!ok) {
      *error = "cannot read the fake automation script line: " + line;
      return false;
    }
    AddFault(fault);
  }
  return true;
}

// Reads the whole file, then parses it as a script.
bool FakeAutomation::LoadScriptFile(const std::string& path, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream script;
  script << file.rdbuf();
  if (!file) {
    *error = "cannot read the fake automation script " + path;
    return false;
  }
  return LoadScript(script.str(), error);
}

// All calls in the order they began, refused and unresolved ones included.
std::vector<std::string> FakeAutomation::Lines() const {
  std::vector<std::string> lines;
  for (const auto& call : calls_) lines.push_back(call.Line());
  return lines;
}

std::vector<std::string> FakeAutomation::Members() const {
  std::vector<std::string> members;
  for (const auto& call : calls_) members.push_back(call.member);
  return members;
}

// The text form used for arguments in call lines. Booleans show as -1 and 0, and objects by their
// fake kind's name, "?" for any other object or "nothing" for none. References show what they
// point to.
std::string FakeAutomation::Describe(const Variant& v) {
  switch (v.kind()) {
    case Variant::Kind::kEmpty:
      return "empty";
    case Variant::Kind::kNull:
      return "null";
    case Variant::Kind::kBool:
      return v.AsBool() ? "bool:-1" : "bool:0";
    case Variant::Kind::kUInt8:
      return "ui8:" + std::to_string(v.AsUInt8());
    case Variant::Kind::kInt32:
      return "i4:" + std::to_string(v.AsInt32());
    case Variant::Kind::kText:
      return "text:" + v.AsText();
    case Variant::Kind::kArray:
      return "array[" + std::to_string(v.AsArray().size()) + "]";
    case Variant::Kind::kObject: {
      auto* fake = dynamic_cast<FakeObject*>(v.AsObject().get());
      return "object:" + (fake ? fake->name() : std::string(v.AsObject() ? "?" : "nothing"));
    }
    case Variant::Kind::kTextRef:
      return "ref(text):" + *v.TextTarget();
    case Variant::Kind::kVariantRef:
      return "ref(variant):" + Describe(*v.VariantTarget());
  }
  return "?";
}

// Describes an array of properties: a Struct named FilterName with the text value pdf gives
// "FilterName=text:pdf". Items that are not Structs are described plainly, and a value that is not
// an array is described whole.
std::string FakeAutomation::DescribeProperties(const Variant& array) {
  Variant items = Deref(array);
  if (items.kind() != Variant::Kind::kArray) return Describe(items);
  std::vector<std::string> parts;
  for (const Variant& item : items.AsArray()) {
    auto* fake = item.kind() == Variant::Kind::kObject
                     ? dynamic_cast<FakeObject*>(item.AsObject().get())
                     : nullptr;
    if (fake && fake->name() == "Struct") {
      parts.push_back(fake->field_name() + "=" + Describe(fake->field_value()));
    } else {
      parts.push_back(Describe(item));
    }
  }
  return Join(parts);
}

// Runs action and returns the message of an Error it throws, or "(no error)"; other exceptions
// pass through.
std::string ErrorMessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace mk::testing
