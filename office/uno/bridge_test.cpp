// The UNO bridge against the real office suite, driven only through the
// automation interface, as the connection drives it.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/automation.h"
#include "platform/engines.h"
#include "platform/file_url.h"
#include "platform/process_control.h"
#include "office/uno/run_folder.h"
#include "testing/built_mk.h"
#include "testing/child_process.h"
#include "testing/child_roles.h"
#include "testing/file_bytes.h"
#include "testing/office_engines.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace mk::automation {
namespace {

using testing::ChildOptions;
using testing::EnginePipes;
using testing::EngineProcesses;
using testing::FolderEntries;
using testing::PdfPages;
using testing::PdfText;
using testing::Shell;
using testing::TempDir;
using testing::WithEnv;

// A flat text document of three paragraphs; style P1 breaks the page before each of the last two,
// so every paragraph starts a page and the tests can find each page by its words.
constexpr const char kThreePages[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
    "<office:automatic-styles><style:style style:name=\"P1\" style:family=\"paragraph\">"
    "<style:paragraph-properties fo:break-before=\"page\"/></style:style>"
    "</office:automatic-styles><office:body><office:text>"
    "<text:p>Alpha page</text:p><text:p text:style-name=\"P1\">Bravo page</text:p>"
    "<text:p text:style-name=\"P1\">Charlie page</text:p>"
    "</office:text></office:body></office:document>\n";

// What one late-bound call gave: status holds the failure of the name lookup or of the call, and
// exception the office's description when it raised one.
struct Outcome {
  HResult status = kOk;
  Variant result;
  ExceptionInfo exception;
};

// The name is resolved to a DispId first; when that fails, Invoke is never reached and status
// carries the lookup's result, such as kDispUnknownName.
Outcome Call(const ObjectRef& object, const std::string& name, CallKind kind,
             std::vector<Variant> args = {}) {
  Outcome outcome;
  DispId id = 0;
  outcome.status = object->GetIdOfName(name, &id);
  if (outcome.status == kOk) {
    outcome.status = object->Invoke(id, kind, &args, &outcome.result, &outcome.exception);
  }
  return outcome;
}

ObjectRef CallForObject(const ObjectRef& object, const std::string& name,
                        std::vector<Variant> args = {}) {
  Outcome outcome = Call(object, name, CallKind::kMethod, std::move(args));
  EXPECT_EQ(outcome.status, kOk) << name << ": " << outcome.exception.description;
  // A failed call, or a result of another kind, gives null, so callers test the object before they
  // use it.
  return outcome.result.kind() == Variant::Kind::kObject ? outcome.result.AsObject() : nullptr;
}

Variant Property(const ObjectRef& manager, const std::string& name, Variant value) {
  // A PropertyValue is built by the manager's Bridge_GetStruct and then filled by property puts on
  // Name and Value.
  ObjectRef value_struct = CallForObject(manager, "Bridge_GetStruct",
                                         {Variant::Text("com.sun.star.beans.PropertyValue")});
  // Name and value go by reference, through TextRef and VariantRef, the way a client passes them;
  // name_copy and value live until both puts have returned.
  std::string name_copy = name;
  EXPECT_EQ(
      Call(value_struct, "Name", CallKind::kPropertyPut, {Variant::TextRef(&name_copy)}).status,
      kOk);
  EXPECT_EQ(
      Call(value_struct, "Value", CallKind::kPropertyPut, {Variant::VariantRef(&value)}).status,
      kOk);
  return Variant::Object(value_struct);
}

/// Every engine pipe that a test of this process has seen: their names are
/// random, and only these sockets can be checked to be gone.
std::set<std::string>& SeenPipes() {
  // Static, so pipes seen in earlier tests of the process are still checked at each TearDown.
  static std::set<std::string> pipes;
  return pipes;
}

/// The engines of this process once count of them show in the process table:
/// a process that has just been started may not show its arguments yet, and
/// an engine told to terminate takes a moment to end.
std::vector<std::string> AwaitEnginePipes(size_t count) {
  // Polls every 10 ms for up to 20 s; when the count is never reached, the last list found is
  // returned, so callers check its size themselves.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::string> pipes = EnginePipes();
  while (pipes.size() != count && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pipes = EnginePipes();
  }
  SeenPipes().insert(pipes.begin(), pipes.end());
  return pipes;
}

class UnoBridgeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The test's objects are released first, since releasing the last one is what lets an engine
    // in use end.
    manager_ = desktop_ = document_ = nullptr;
    // What may still run: a clean engine that waits for a next document, and the spares.
    std::vector<std::string> left = waiting_;
    left.insert(left.end(), spares_.begin(), spares_.end());
    // The expected list is put in EngineSerial order before it is compared with the pipes found.
    std::sort(left.begin(), left.end(), [](const std::string& a, const std::string& b) {
      return testing::EngineSerial(a) < testing::EngineSerial(b);
    });
    EXPECT_EQ(AwaitEnginePipes(left.size()), left) << "an engine was left running";
    // Ending automation use on this thread must stop the spares and any waiting engine, remove
    // every profile from the test's temporary folder and leave no socket of any pipe ever seen.
    factory_->UninitializeThread();
    EXPECT_TRUE(EngineProcesses().empty()) << "the end of automation use stops the spares";
    EXPECT_EQ(FolderEntries(temp_.path()), std::vector<std::string>{})
        << "the end of automation use leaves no profile behind";
    for (const auto& pipe : SeenPipes()) {
      EXPECT_FALSE(testing::PathExists(testing::PipeSocketPath(pipe)))
          << "an engine's pipe was left behind";
    }
  }

  /// Connects and loads a three-page text document.
  void OpenThreePages() {
    source_ = dir_.WriteFile("three pages.fodt", kThreePages);
    manager_ = Connect();
    document_ = Load(manager_, &desktop_, source_);
    ASSERT_TRUE(document_);
  }

  ObjectRef Connect() {
    ObjectRef manager;
    // Each call makes a new service manager object; which engine serves it is left to the pool.
    EXPECT_EQ(factory_->CreateObject(kServiceManagerClassId, &manager), kOk);
    return manager;
  }

  /// count spares wait beside the engine in use, the oldest; they are left
  /// when the last object goes.
  void ExpectSpares(size_t count) {
    // count + 1, because the list holds the engine in use as well: one spare means two pipes.
    spares_ = AwaitEnginePipes(count + 1);
    EXPECT_EQ(spares_.size(), count + 1) << "the engine in use and its spares";
    if (!spares_.empty()) spares_.erase(spares_.begin());
  }

  /// Ends the engine in use as a client does.
  void CloseAndTerminate() {
    // Close(false), then Terminate on the desktop, the order in which a client ends a document;
    // both references are dropped afterwards.
    EXPECT_EQ(Call(document_, "Close", CallKind::kMethod, {Variant::Bool(false)}).status, kOk);
    Outcome terminated = Call(desktop_, "Terminate", CallKind::kMethod);
    EXPECT_EQ(terminated.status, kOk) << terminated.exception.description;
    document_ = desktop_ = nullptr;
  }

  /// Loads path hidden on a new desktop; the document, or null.
  ObjectRef Load(const ObjectRef& manager, ObjectRef* desktop, const std::string& path) {
    *desktop =
        CallForObject(manager, "createInstance", {Variant::Text("com.sun.star.frame.Desktop")});
    Variant args = Variant::Array({Property(manager, "Hidden", Variant::Bool(true)),
                                   Property(manager, "ReadOnly", Variant::Bool(false))});
    // The document is loaded hidden and writable into a new frame (_blank, flags 0), with the
    // property list passed by reference as a client's array argument is.
    return CallForObject(*desktop, "loadComponentFromURL",
                         {Variant::Text(platform::FileUrl(path)), Variant::Text("_blank"),
                          Variant::Int32(0), Variant::VariantRef(&args)});
  }

  Outcome Store(const ObjectRef& manager, const ObjectRef& document, const std::string& pdf,
                std::vector<Variant> filter_data) {
    // The filter data is wrapped in a value object set to the type of a PropertyValue sequence, so
    // the bridge passes a typed sequence; with no filter data it is an empty one.
    Variant data = Variant::Array(std::move(filter_data));
    ObjectRef value = CallForObject(manager, "Bridge_GetValueObject");
    EXPECT_EQ(
        Call(value, "set", CallKind::kMethod,
             {Variant::Text("[]com.sun.star.beans.PropertyValue"), Variant::VariantRef(&data)})
            .status,
        kOk);
    Variant args =
        Variant::Array({Property(manager, "FilterName", Variant::Text("writer_pdf_Export")),
                        Property(manager, "FilterData", Variant::Object(value))});
    return Call(document, "StoreToURL", CallKind::kMethod,
                {Variant::Text(platform::FileUrl(pdf)), Variant::VariantRef(&args)});
  }

  /// Converts the three pages on a new desktop of manager, as a client
  /// does, up to the desktop's terminate.
  void ConvertThreePages(const ObjectRef& manager, const std::string& pdf) {
    // Loads the source on a new desktop, stores it whole, checks for three pages and then ends
    // this use of the engine.
    document_ = Load(manager, &desktop_, source_);
    ASSERT_TRUE(document_);
    ASSERT_EQ(Store(manager, document_, pdf, {}).status, kOk);
    EXPECT_EQ(PdfPages(pdf), 3);
    CloseAndTerminate();
  }

  TempDir dir_;
  // The engines' profiles go to a temporary folder of the test's own.
  TempDir temp_;
  // Declared after temp_ and before factory_ and engines_: members are built in declaration order,
  // so TMPDIR points into temp_ before any engine can start.
  WithEnv temp_env_{"TMPDIR", temp_.path().c_str()};
  std::unique_ptr<ObjectFactory> factory_ = ObjectFactory::CreateReal();
  std::unique_ptr<Engines> engines_ = Engines::CreateReal();
  std::string source_;
  ObjectRef manager_, desktop_, document_;
  std::vector<std::string> spares_;
  /// A clean engine that waits for the next document when the test ends.
  std::vector<std::string> waiting_;
};

TEST_F(UnoBridgeTest, ConvertsWithTypedFilterDataAndAFreshEngineEndsOnTerminate) {
  // From here on each document gets its own engine, which its desktop's Terminate ends.
  engines_->SetFreshEnginePerDocument(true);
  ASSERT_NO_FATAL_FAILURE(OpenThreePages());
  ObjectRef& manager = manager_;
  ObjectRef& desktop = desktop_;
  ObjectRef& document = document_;
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"three pages.fodt"})
      << "the loaded document must leave no lock file beside it";
  // Every profile in the temporary folder is checked for the log that the graphics tests of a
  // first start would write.
  for (const auto& profile : FolderEntries(temp_.path())) {
    EXPECT_FALSE(testing::PathExists(temp_ / profile + "/user/GraphicsRenderTests.log"))
        << "the engine ran the graphics self-tests of a first start with a new version";
  }

  std::string ranged = dir_ / "ranged.pdf";
  // PageRange 2 must keep only the second page; SelectPdfVersion goes as a UInt8, and its effect
  // is checked below by a pdfaid:part entry in the metadata.
  Outcome stored = Store(manager, document, ranged,
                         {Property(manager, "PageRange", Variant::Text("2")),
                          Property(manager, "SelectPdfVersion", Variant::UInt8(1))});
  ASSERT_EQ(stored.status, kOk) << stored.exception.description;
  EXPECT_EQ(PdfPages(ranged), 1);
  std::string text = PdfText(ranged);
  EXPECT_NE(text.find("Bravo page"), std::string::npos) << text;
  EXPECT_EQ(text.find("Alpha page"), std::string::npos) << text;
  EXPECT_NE(Shell("pdfinfo -meta '" + ranged + "'").find("pdfaid:part"), std::string::npos);

  std::string locked = dir_ / "locked.pdf";
  // An open password must be set: qpdf must report that the file needs one, and the text must read
  // with it.
  ASSERT_EQ(Store(manager, document, locked,
                  {Property(manager, "EncryptFile", Variant::Bool(true)),
                   Property(manager, "DocumentOpenPassword", Variant::Text("geheim"))})
                .status,
            kOk);
  EXPECT_EQ(Shell("qpdf --requires-password '" + locked + "'; echo $?"), "0\n");
  EXPECT_NE(PdfText(locked, "geheim").find("Charlie page"), std::string::npos);

  CloseAndTerminate();
  // With a fresh engine per document, no pipe may remain.
  EXPECT_TRUE(AwaitEnginePipes(0).empty()) << "Terminate must end the engine";

  // The same service manager object starts a new engine for the next
  // document, past its first start as the first one was. A second engine
  // starts a spare for the next one.
  document = Load(manager, &desktop, source_);
  ASSERT_TRUE(document);
  // The new engine and one spare: two pipes.
  ExpectSpares(1);
  std::string second = dir_ / "second.pdf";
  ASSERT_EQ(Store(manager, document, second, {}).status, kOk);
  EXPECT_EQ(PdfPages(second), 3);
  EXPECT_NE(PdfText(second).find("Charlie page"), std::string::npos);
}

TEST_F(UnoBridgeTest, ACleanEngineServesTheNextDocumentThroughNewObjects) {
  source_ = dir_.WriteFile("three pages.fodt", kThreePages);
  manager_ = Connect();
  document_ = Load(manager_, &desktop_, source_);
  ASSERT_TRUE(document_);
  // Kept past CloseAndTerminate, so that the old references can be shown to be cut off.
  const ObjectRef old_desktop = desktop_, old_document = document_;
  const std::vector<std::string> first = AwaitEnginePipes(1);
  ASSERT_EQ(first.size(), 1u);
  CloseAndTerminate();
  EXPECT_EQ(AwaitEnginePipes(1), first) << "a clean engine outlives its desktop's terminate";
  // What the ended use held is gone for its client.
  DispId id = 0;
  // The engine still runs, yet these objects now answer kRpcDisconnected, both at name lookup and
  // at a call.
  EXPECT_EQ(old_desktop->GetIdOfName("getComponents", &id), kRpcDisconnected);
  EXPECT_EQ(Call(old_desktop, "Terminate", CallKind::kMethod).status, kRpcDisconnected);
  EXPECT_EQ(Call(old_document, "getURL", CallKind::kMethod).status, kRpcDisconnected);
  manager_ = nullptr;

  // A new service manager object, and a second use of the same engine; from
  // the second use on, a spare waits for a replacement.
  manager_ = Connect();
  ASSERT_NO_FATAL_FAILURE(ConvertThreePages(manager_, dir_ / "second.pdf"));
  EXPECT_NE(PdfText(dir_ / "second.pdf").find("Charlie page"), std::string::npos);
  ExpectSpares(1);
  // The first engine is still the oldest of the two pipes, so the second use ran on it.
  EXPECT_EQ(AwaitEnginePipes(2).front(), first.front());
  // The same service manager object serves a third use on it.
  ASSERT_NO_FATAL_FAILURE(ConvertThreePages(manager_, dir_ / "third.pdf"));
  // The third use also ran on the first engine and started no further spare.
  EXPECT_EQ(AwaitEnginePipes(2), (std::vector<std::string>{first.front(), spares_.front()}));
  // TearDown then expects the first engine still waiting, beside the spare.
  waiting_ = first;
}

TEST_F(UnoBridgeTest, AnEngineInDoubtServesNoFurtherDocument) {
  source_ = dir_.WriteFile("three pages.fodt", kThreePages);
  const std::string corrupt = dir_.WriteFile("corrupt.xlsx", "PK\3\4 not a zip archive");
  // A file stands where the PDF's folder would be.
  const std::string no_folder = platform::FileUrl(dir_ / "three pages.fodt/x.pdf");
  // Each case is the second use of an engine, after a clean one; the third
  // use must find another engine.
  const struct {
    const char* what;
    std::function<void()> fault;
  } kCases[] = {
      {"nothing in doubt", [] {}},
      {"a load that gives no document",
       [&] {
         ObjectRef desktop = CallForObject(manager_, "createInstance",
                                           {Variant::Text("com.sun.star.frame.Desktop")});
         // An empty property list.
         Variant args = Variant::Array({});
         Outcome load = Call(desktop, "loadComponentFromURL", CallKind::kMethod,
                             {Variant::Text(platform::FileUrl(corrupt)), Variant::Text("_blank"),
                              Variant::Int32(0), Variant::VariantRef(&args)});
         // A damaged document fails with its cause; either way nothing loaded.
         EXPECT_TRUE(Failed(load.status) || load.result.kind() != Variant::Kind::kObject);
       }},
      {"an exception of the office",
       [&] {
         ObjectRef desktop;
         document_ = Load(manager_, &desktop, source_);
         // A store to a path below a file must fail.
         EXPECT_TRUE(Failed(Call(document_, "StoreToURL", CallKind::kMethod,
                                 {Variant::Text(no_folder), Variant::Array({})})
                                .status));
       }},
      {"an unknown name",
       [&] {
         ObjectRef desktop;
         document_ = Load(manager_, &desktop, source_);
         EXPECT_EQ(Call(document_, "NoSuchMember", CallKind::kMethod).status, kDispUnknownName);
       }},
      {"a document left open at terminate",
       [&] {
         ObjectRef desktop;
         document_ = Load(manager_, &desktop, source_);
         EXPECT_EQ(Call(desktop, "Terminate", CallKind::kMethod).status, kOk);
       }},
      {"a crash",
       [&] {
         ObjectRef desktop;
         document_ = Load(manager_, &desktop, source_);
         // Every engine process of the test gets SIGKILL, the one in use included.
         for (pid_t pid : EngineProcesses()) kill(pid, SIGKILL);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case starts on a new manager with a first, clean conversion on a single engine.
    manager_ = Connect();
    ASSERT_NO_FATAL_FAILURE(ConvertThreePages(manager_, dir_ / "first.pdf"));
    const std::vector<std::string> clean = AwaitEnginePipes(1);
    ASSERT_EQ(clean.size(), 1u);
    // The fault is the engine's second use.
    c.fault();

    // The client goes on with the service manager object it holds, as the
    // conversion step does after a failed document.
    document_ = Load(manager_, &desktop_, source_);
    ASSERT_TRUE(document_);
    std::vector<std::string> now = AwaitEnginePipes(2);
    // Replaced means that the clean engine's pipe is not among the two found.
    const bool replaced = std::find(now.begin(), now.end(), clean.front()) == now.end();
    // Every case but the first must put the engine in doubt.
    EXPECT_EQ(replaced, std::string(c.what) != "nothing in doubt") << now.size() << " engines";
    ASSERT_EQ(Store(manager_, document_, dir_ / "after.pdf", {}).status, kOk);
    EXPECT_EQ(PdfPages(dir_ / "after.pdf"), 3);
    // All references go and automation use ends, so that the next case starts with no engine.
    manager_ = desktop_ = document_ = nullptr;
    factory_->UninitializeThread();
    EXPECT_TRUE(AwaitEnginePipes(0).empty());
  }
}

TEST_F(UnoBridgeTest, ResolvesNamesWithoutRegardToCase) {
  std::string source = dir_.WriteFile("page.html", "<html><body><p>Web text</p></body></html>");
  ObjectRef manager = Connect();
  ObjectRef desktop;
  ObjectRef document = Load(manager, &desktop, source);
  ASSERT_TRUE(document);
  // Member names are given in mixed case; each must still resolve.
  ObjectRef controller = CallForObject(document, "Getcurrentcontroller");
  ASSERT_TRUE(controller);
  Outcome settings = Call(controller, "getviewsettings", CallKind::kMethodGet);
  ASSERT_EQ(settings.status, kOk);
  ASSERT_EQ(settings.result.kind(), Variant::Kind::kObject);
  EXPECT_EQ(Call(settings.result.AsObject(), "ShowOnlineLayout", CallKind::kPropertyPut,
                 {Variant::Bool(false)})
                .status,
            kOk);
  // The property is written in one case and read in another; the read must give back the bool
  // written.
  Outcome layout = Call(settings.result.AsObject(), "showonlinelayout", CallKind::kMethodGet);
  EXPECT_EQ(layout.result.kind(), Variant::Kind::kBool);
  EXPECT_FALSE(layout.result.AsBool());
  EXPECT_EQ(Call(document, "close", CallKind::kMethod, {Variant::Bool(false)}).status, kOk);
}

TEST_F(UnoBridgeTest, ReportsUnknownNamesBadCallsAndTheOfficesExceptions) {
  ObjectRef manager = Connect();
  ObjectRef desktop =
      CallForObject(manager, "createinstance", {Variant::Text("com.sun.star.frame.Desktop")});
  ObjectRef value_struct = CallForObject(manager, "Bridge_GetStruct",
                                         {Variant::Text("com.sun.star.beans.PropertyValue")});
  ObjectRef value = CallForObject(manager, "Bridge_GetValueObject");
  // Each case calls a method and expects the given status: unknown names on each kind of object,
  // too few arguments, and a struct type that does not exist.
  const struct {
    const char* what;
    ObjectRef object;
    const char* name;
    std::vector<Variant> args;
    HResult status;
  } kCases[] = {
      {"manager", manager, "NoSuchMember", {}, kDispUnknownName},
      {"desktop", desktop, "NoSuchMember", {}, kDispUnknownName},
      {"struct", value_struct, "NoSuchField", {}, kDispUnknownName},
      {"value object", value, "get", {}, kDispUnknownName},
      {"too few arguments",
       desktop,
       "loadComponentFromURL",
       {Variant::Text("private:factory/swriter")},
       kDispBadParamCount},
      {"unknown struct type",
       manager,
       "Bridge_GetStruct",
       {Variant::Text("no.such.Type")},
       kDispTypeMismatch},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call(c.object, c.name, CallKind::kMethod, c.args).status, c.status);
  }
  // An unknown service gives a null result.
  EXPECT_EQ(Call(manager, "createInstance", CallKind::kMethod, {Variant::Text("no.such.Service")})
                .result.kind(),
            Variant::Kind::kNull);

  Variant args = Variant::Array({});
  Outcome failed = Call(desktop, "loadComponentFromURL", CallKind::kMethod,
                        {Variant::Text("nonsense:url"), Variant::Text("_blank"), Variant::Int32(0),
                         Variant::VariantRef(&args)});
  // A failing load reports kDispException, with the office's message in the exception's
  // description.
  EXPECT_EQ(failed.status, kDispException);
  EXPECT_NE(failed.exception.description.find("Unsupported URL"), std::string::npos)
      << failed.exception.description;
  // The failed calls put the desktop's engine in doubt: the manager's next
  // instance came from another engine, and a spare waits after it.
  std::vector<std::string> engines = AwaitEnginePipes(3);
  ASSERT_EQ(engines.size(), 3u) << "the engine in doubt, the next one and a spare";
  // Only the spare is expected to outlive the test's objects; the engine in doubt and the one in
  // use end with them.
  spares_ = {engines.back()};
}

TEST_F(UnoBridgeTest, AKilledEngineDisconnectsItsObjectsAndTheNextCreateInstanceStartsANewOne) {
  ASSERT_NO_FATAL_FAILURE(OpenThreePages());
  ObjectRef& manager = manager_;
  ObjectRef& desktop = desktop_;
  ObjectRef& document = document_;
  // The processes of the engine in use, all killed at once.
  std::vector<pid_t> first = EngineProcesses();
  for (pid_t pid : first) kill(pid, SIGKILL);

  // Both calls must notice the dead engine and answer kRpcDisconnected within 20 s.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Call(document, "Close", CallKind::kMethod, {Variant::Bool(false)}).status,
            kRpcDisconnected);
  EXPECT_EQ(Call(desktop, "Terminate", CallKind::kMethod).status, kRpcDisconnected);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  ObjectRef new_desktop;
  // The manager outlives its engine: the next load starts a new one.
  document = Load(manager, &new_desktop, source_);
  ASSERT_TRUE(document);
  ExpectSpares(1);
  std::vector<pid_t> second = EngineProcesses();
  EXPECT_FALSE(second.empty());
  // No process of the new engine may be one of the killed ones.
  for (pid_t pid : second) EXPECT_EQ(std::count(first.begin(), first.end(), pid), 0);
  std::string pdf = dir_ / "after restart.pdf";
  EXPECT_EQ(Store(manager, document, pdf, {}).status, kOk);
  EXPECT_NE(PdfText(pdf).find("Alpha page"), std::string::npos);
  // Releasing the last object ends the engine (checked by TearDown).
}

TEST_F(UnoBridgeTest, AKilledSpareIsReplacedByANormalStart) {
  engines_->SetFreshEnginePerDocument(true);
  ASSERT_NO_FATAL_FAILURE(OpenThreePages());
  // The first document used and ended its own engine, so the next load runs on a second one and
  // starts a spare.
  CloseAndTerminate();
  document_ = Load(manager_, &desktop_, source_);
  ASSERT_TRUE(document_);
  std::vector<std::string> engines = AwaitEnginePipes(2);
  ASSERT_EQ(engines.size(), 2u) << "the engine in use and a spare";
  // engines[1] is the spare; only its processes are killed.
  std::vector<pid_t> spare = testing::ProcessesOfEngine(engines[1]);
  ASSERT_FALSE(spare.empty());
  for (pid_t pid : spare) kill(pid, SIGKILL);
  CloseAndTerminate();

  // The next load cannot use the dead spare and must start an engine the normal way, within 30 s.
  auto start = std::chrono::steady_clock::now();
  document_ = Load(manager_, &desktop_, source_);
  ASSERT_TRUE(document_);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // Three pipes: the engine in use and two spares.
  ExpectSpares(2);
  std::string pdf = dir_ / "after the spare died.pdf";
  EXPECT_EQ(Store(manager_, document_, pdf, {}).status, kOk);
  EXPECT_EQ(PdfPages(pdf), 3);
}

TEST_F(UnoBridgeTest, AnEngineThatCannotStartFailsAtOnce) {
  const struct {
    const char* program;
  } kCases[] = {{"/bin/true"}, {"/bin/false"}, {"/no/such/program"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.program);
    // The engine program is replaced by one that exits at once, with success or with failure, or
    // by one that does not exist.
    WithEnv program("MK_TEST_ENGINE_PROGRAM", c.program);
    ObjectRef manager;
    auto start = std::chrono::steady_clock::now();
    // Each must fail with kServerExecFailure within 10 s and leave no object.
    EXPECT_EQ(factory_->CreateObject(kServiceManagerClassId, &manager), kServerExecFailure);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(manager);
  }
  ObjectRef other;
  // A class id other than the service manager's is refused.
  EXPECT_EQ(factory_->CreateObject("{00000000-0000-0000-0000-000000000000}", &other),
            kClassNotRegistered);
}

TEST(UnoBridge, SystemMessageTexts) {
  const struct {
    HResult status;
    const char* text;
  } kCases[] = {
      {kClassNotRegistered, "Klasse nicht registriert"},
      {kServerExecFailure, "Fehler bei der Serverausführung"},
      {kRpcDisconnected, "Das aufgerufene Objekt wurde von den Clients getrennt"},
      {kDispTypeMismatch, "Typkonflikt"},
      {kDispBadParamCount, "Ungültige Anzahl an Parametern"},
      {kDispException, ""},
      {kFail, ""},
  };
  // Each status maps to its system message text; kDispException and kFail map to none.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SystemMessageText(c.status), c.text);
  }
}

/// Tells the desktop of manager's engine to terminate.
bool TerminateDesktop(const ObjectRef& manager) {
  // Takes a new desktop from the manager and terminates it; false when either call fails.
  Outcome desktop = Call(manager, "createInstance", CallKind::kMethod,
                         {Variant::Text("com.sun.star.frame.Desktop")});
  return desktop.status == kOk && desktop.result.kind() == Variant::Kind::kObject &&
         Call(desktop.result.AsObject(), "Terminate", CallKind::kMethod).status == kOk;
}

// Ends the process while it still holds an engine, or with MK_CHILD_SPARE
// set a spare and an engine that is ending; normally, or with
// MK_CHILD_END_PROCESS set through EndProcess. Writes the number of engines
// that ran to MK_CHILD_ENGINES_FILE.
const testing::ChildRole kExitHoldingAnEngine("exit_holding_an_engine", [] {
  // Static, so the manager is still held when the process ends, which is the case under test.
  static ObjectRef manager;
  auto factory = ObjectFactory::CreateReal();
  const bool spare = getenv("MK_CHILD_SPARE") != nullptr;
  // MK_CHILD_FRESH chooses a fresh engine per document.
  Engines::CreateReal()->SetFreshEnginePerDocument(getenv("MK_CHILD_FRESH") != nullptr);
  // Exit codes 10 to 13 tell the parent which step failed.
  if (factory->CreateObject(kServiceManagerClassId, &manager) != kOk) return 10;
  if (spare) {
    // With a spare wanted, the first engine's desktop is terminated and a second manager is made.
    if (!TerminateDesktop(manager)) return 11;
    if (factory->CreateObject(kServiceManagerClassId, &manager) != kOk) return 12;
  }
  // The number of pipes goes to the file for the parent: two when a spare is wanted, else one.
  std::ofstream(getenv("MK_CHILD_ENGINES_FILE")) << AwaitEnginePipes(spare ? 2 : 1).size();
  // A fresh engine per document: the second engine is still ending when the
  // process ends; else it waits for a next document.
  if (spare && !TerminateDesktop(manager)) return 13;
  if (getenv("MK_CHILD_END_PROCESS")) platform::EndProcess(0);
  return 0;
});

TEST(UnoBridge, EndingTheProcessLeavesNoEngine) {
  const struct {
    const char* what;
    bool spare;
    bool fresh;
    bool end_process;
    const char* engines;
  } kCases[] = {
      {"an engine, normal end", false, false, false, "1"},
      {"a spare and an ending engine, normal end", true, true, false, "2"},
      {"a spare and an ending engine, EndProcess", true, true, true, "2"},
      {"a spare and a clean engine that waits, normal end", true, false, false, "2"},
      {"a spare and a clean engine that waits, EndProcess", true, false, true, "2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ChildOptions options;
    // Each child gets its own TMPDIR, so that folder must end up holding only the engines file.
    options.env = {{"MK_CHILD_ENGINES_FILE", dir / "engines"}, {"TMPDIR", dir.path()}};
    if (c.spare) options.env.push_back({"MK_CHILD_SPARE", "1"});
    if (c.fresh) options.env.push_back({"MK_CHILD_FRESH", "1"});
    if (c.end_process) options.env.push_back({"MK_CHILD_END_PROCESS", "1"});
    options.timeout = std::chrono::seconds(120);
    auto child = kExitHoldingAnEngine.Start(options);
    pid_t pid = child->pid();
    testing::ChildResult result = child->Wait();
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(testing::ReadFileBytes(dir / "engines"), c.engines) << "engines that were running";
    // No engine process of the child may outlive it.
    EXPECT_TRUE(EngineProcesses(pid).empty());
    // After EndProcess the guard removes them (and the sockets they list in
    // /tmp) a moment after the process.
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::seconds(c.end_process ? 10 : 0);
    while (FolderEntries(dir.path()) != std::vector<std::string>{"engines"} &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"engines"})
        << "the engines' profiles are left";
  }
}

/// Binds a socket at path, as an engine does; the socket stays when the
/// descriptor is closed.
bool MakeSocket(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Binding creates the socket file; closing the descriptor leaves it, as an engine that died
  // would.
  bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return bound;
}

TEST(UnoBridge, TheFirstEngineOfAProcessRemovesWhatEnginesOfEndedRunsLeftBehind) {
  // A run lives while a process holds the lock in its folder, whatever the
  // process numbers say. The sockets of a run's engines have random names:
  // the engines' folders list them.
  TempDir temp;
  // The names carry the user and process numbers, so test processes running side by side cannot
  // clash.
  const std::string sockets =
      "/tmp/OSL_PIPE_" + std::to_string(getuid()) + "_mk_test_" + std::to_string(getpid());
  const std::string ended_socket = sockets + "_ended";
  const std::string live_socket = sockets + "_live";
  const std::string not_a_socket = sockets + "_file";
  // Run aaaaaa has a lock that no process holds, so it has ended; its engine lists a socket and a
  // plain file.
  temp.WriteFile("mk-run-aaaaaa/lock", "");
  temp.WriteFile("mk-run-aaaaaa/engine-cccccc/sockets", ended_socket + "\n" + not_a_socket + "\n");
  temp.WriteFile("mk-run-aaaaaa/engine-cccccc/user/registrymodifications.xcu", "");
  temp.WriteFile("mk-run-aaaaaa/registry-dddddd/extensions/buildid", "");
  temp.MakeFolder("mk-run-eeeeee");          // its run was removing it
  temp.WriteFile("mk-new-gggggg/lock", "");  // its run was killed making it
  temp.MakeFolder("mk-new-hhhhhh");          // a run is making it
  // Run bbbbbb is live: an open file description lock is held on its lock file for as long as live
  // stays open.
  int live = open(temp.WriteFile("mk-run-bbbbbb/lock", "").c_str(), O_RDWR | O_CLOEXEC);
  temp.WriteFile("mk-run-bbbbbb/engine-ffffff/sockets", live_socket + "\n");
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(fcntl(live, F_OFD_SETLK, &lock), 0);
  ASSERT_TRUE(MakeSocket(ended_socket));
  ASSERT_TRUE(MakeSocket(live_socket));
  // A plain file named in the sockets list, which the sweep must leave.
  fclose(fopen(not_a_socket.c_str(), "w"));

  ChildOptions options;
  options.env = {{"MK_CHILD_ENGINES_FILE", temp / "engines"}, {"TMPDIR", temp.path()}};
  options.timeout = std::chrono::seconds(120);
  // The child's first engine sweeps the temporary folder before it starts.
  testing::ChildResult result = kExitHoldingAnEngine.Run(options);
  ASSERT_EQ(result.exit_code, 0) << result.out;

  std::vector<std::string> left = FolderEntries(temp.path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"engines", "mk-new-hhhhhh", "mk-run-bbbbbb"}))
      << "the ended runs' folders go, a running one's and one being made stay, the child's "
         "own is removed";
  EXPECT_FALSE(testing::PathExists(ended_socket));
  EXPECT_TRUE(testing::PathExists(live_socket));
  EXPECT_TRUE(testing::PathExists(not_a_socket)) << "only sockets are taken from /tmp";
  close(live);
  // Removes what was made in /tmp, whether or not the sweep took it.
  for (const std::string& path : {ended_socket, live_socket, not_a_socket}) unlink(path.c_str());
}

TEST(UnoBridge, RunsInOneTemporaryFolderNeverSweepAwayEachOthersFolders) {
  // Every process sweeps once, at its first engine, while others are making
  // their run folders and the folders in them.
  TempDir temp;
  WithEnv tmpdir("TMPDIR", temp.path().c_str());
  std::vector<pid_t> runs;
  // Four forked processes each run 1000 rounds of sweeping, then making, filling and removing a
  // folder in their run.
  for (int i = 0; i < 4; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int round = 0; round < 1000; ++round) {
        uno::SweepLeftovers();
        const std::string folder = uno::MakeFolderInRun("engine-");
        // Exit 1 means no folder could be made, 2 that the folder was gone before its file was
        // written.
        if (folder.empty()) _exit(1);
        FILE* file = fopen((folder + "/profile").c_str(), "w");
        if (!file) _exit(2);
        fclose(file);
        uno::RemoveFolderInRun(folder);
      }
      _exit(0);
    }
    runs.push_back(pid);
  }
  for (pid_t pid : runs) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "a run lost its folder to another's sweep (" << status << ")";
  }
}

TEST(UnoBridge, TheShippedToolHasNoTestSeam) {
  // The built tool is read as raw bytes; neither test environment name may appear in it anywhere.
  const std::string tool = testing::ReadFileBytes(testing::BuiltMkPath());
  for (const char* seam : {"MK_TEST_ENGINE_PROGRAM", "MK_TEST_LEAK_ENGINE_PIPES"}) {
    EXPECT_EQ(tool.find(seam), std::string::npos) << seam;
  }
}

}  // namespace
}  // namespace mk::automation
