// The engine service as a careless neighbour, a frozen container or a
// debugger meets it: a service stopped during a document or with its queue
// full, a call stopped while it holds the engine, a service started under
// another locale, its temporary folder removed under it, half a frame, and
// a call killed in the middle of its batch. No call waits without bound, and
// each gets the PDFs its own engines give.
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <functional>

#include "tests/engines_office_test.h"

namespace mk::testing {
namespace {

/// text with every from replaced by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

/// The office's sockets of this user in /tmp.
std::set<std::string> OfficeSockets() {
  std::set<std::string> sockets;
  const std::string prefix = "OSL_PIPE_" + std::to_string(geteuid()) + "_";
  for (const std::string& name : FolderEntries("/tmp")) {
    if (name.rfind(prefix, 0) == 0) sockets.insert(name);
  }
  return sockets;
}

void RemoveTree(const std::string& path) {
  const std::string command = "rm -rf -- '" + path + "'";
  ASSERT_EQ(system(command.c_str()), 0) << command;
}

class ServiceTrustTest : public ServiceOfficeTest {
 protected:
  /// A connection to the service's socket, or -1.
  int ConnectRaw() {
    const std::string path = runtime_.path() + "/mk/service";
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  /// The lines of a call's standard error that say it passed the service by.
  static size_t PassedBy(const std::string& err) {
    return Count(err, "mk: this call converts on engines of its own: ");
  }

  /// Stops the processes that stopped() names while a call's long document
  /// is on the service's engine, and resumes them once the call has ended:
  /// the call converts the document on engines of its own, prints what its
  /// own would print, says why once, and records a second attempt.
  void ExpectTheCallsOwnEnginesConvertWhenStopped(
      const std::function<std::vector<pid_t>()>& stopped) {
    // Once a call has had its document, the engine is warm, and the next one
    // is lent at once.
    StartCall({CopySample("Report.docx", dir_.MakeFolder("first")), dir_.path()})->Wait();
    const std::string source = WriteText(in_, "long.txt", 6000);
    auto call = StartCall({"--report=" + dir_ / "record.jsonl", source, dir_.path()});
    ASSERT_TRUE(call->WaitForOutput(Progress(source), std::chrono::seconds(30)));
    // The document is on the service's engine now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<pid_t> processes = stopped();
    for (pid_t process : processes) kill(process, SIGSTOP);
    ChildResult result = call->Wait();
    for (pid_t process : processes) kill(process, SIGCONT);

    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, Header({"Destination for PDFs: " + dir_.path() + "/"}) + Done(source));
    EXPECT_GT(PdfPages(dir_ / "long.pdf"), 50);
    EXPECT_EQ(PassedBy(result.err), 1u) << result.err;
    EXPECT_EQ(OnlyRecord(dir_ / "record.jsonl")["attempts"], 2)
        << ReadFileBytes(dir_ / "record.jsonl") << result.err;
  }

  /// The record of a call's one document.
  static nlohmann::json OnlyRecord(const std::string& path) {
    const std::vector<std::string> lines = LinesStartingWith(ReadFileBytes(path), "{\"source");
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? nlohmann::json() : nlohmann::json::parse("{\"source" + lines[0]);
  }
};

TEST_F(ServiceTrustTest, ADocumentOfAServiceStoppedUnderItConvertsOnTheCallsOwnEngines) {
  auto service = StartService("Engines=1\n");
  const pid_t pid = service->pid();
  ExpectTheCallsOwnEnginesConvertWhenStopped([pid] { return std::vector<pid_t>{pid}; });
  EndService(std::move(service));
}

TEST_F(ServiceTrustTest, ADocumentOfAnEngineStoppedUnderItConvertsOnTheCallsOwnEngines) {
  auto service = StartService("Engines=1\n");
  // A debugger holds the service's engine.
  const pid_t pid = service->pid();
  ExpectTheCallsOwnEnginesConvertWhenStopped([pid] { return EngineProcesses(pid); });
  EndService(std::move(service));
}

TEST_F(ServiceTrustTest, AStoppedServiceWithAFullQueueIsPassedByAndSigtermEndsACallAtOnce) {
  auto service = StartService("Engines=1\n");
  service->Signal(SIGSTOP);
  // The queue of a service that accepts nothing fills.
  std::vector<int> squatters;
  for (int fd; squatters.size() < 200 && (fd = ConnectRaw()) >= 0;) squatters.push_back(fd);
  ASSERT_LT(squatters.size(), 200u) << "the queue never filled";

  const std::string source = CopySample("Report.docx", in_);
  ChildResult passed = StartCall({source, dir_.path()})->Wait();
  EXPECT_EQ(passed.exit_code, 0) << passed.err;
  EXPECT_EQ(passed.out, Header({"Destination for PDFs: " + dir_.path() + "/"}) + Done(source));
  EXPECT_EQ(PassedBy(passed.err), 1u) << passed.err;
  EXPECT_NE(passed.err.find("does not answer"), std::string::npos) << passed.err;

  // A call that waits to connect ends on SIGTERM as a run does.
  auto cut = StartCall({source, dir_.path()});
  ASSERT_TRUE(cut->WaitForOutput(std::string(56, '+'), std::chrono::seconds(30)));
  const auto sent = Clock::now();
  cut->Signal(SIGTERM);
  ChildResult ended = cut->Wait();
  EXPECT_LT(Clock::now() - sent, std::chrono::seconds(3));
  EXPECT_EQ(ended.term_signal, SIGTERM);

  for (int fd : squatters) close(fd);
  service->Signal(SIGCONT);
  EndService(std::move(service));
}

TEST_F(ServiceTrustTest, ACallGetsThePdfsOfItsOwnLocaleWhoeverStartedTheService) {
  // A sheet's numbers, and how a CSV's are read, follow the locale.
  const std::string csv = in_ + "/numbers.csv";
  std::ofstream(csv) << "price,count\n1.5,2\n1.50,3\n";
  auto service = StartService("Engines=1\n", {{"LANG", "de_DE.UTF-8"}});
  std::set<std::string> texts;
  // Give the service's engine the time to start warm.
  StartCall({CopySample("Report.docx", dir_.MakeFolder("first")), dir_.path()}, false,
            {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}})
      ->Wait();
  const std::vector<pid_t> warm = EngineProcesses(service->pid());
  for (const char* lang : {"de_DE.UTF-8", "C.UTF-8"}) {
    SCOPED_TRACE(lang);
    const std::string own = dir_.MakeFolder(std::string("own-") + lang);
    const std::string served = dir_.MakeFolder(std::string("served-") + lang);
    ChildResult on_own = StartMk({csv, own}, BuiltMkPath(),
                                 {{"LANG", lang}, {"LC_ALL", ""}, {"MK_OWN_ENGINES", "1"}})->Wait();
    auto call = StartCall({csv, served}, false, {{"LANG", lang}, {"LC_ALL", ""}});
    EngineCounter counter(call->pid());
    ChildResult on_service = call->Wait();
    EXPECT_EQ(counter.Stop(), 0) << "the call started engines of its own";
    EXPECT_EQ(on_service.out, Replaced(on_own.out, own, served));
    EXPECT_EQ(PdfText(served + "/numbers.pdf"), PdfText(own + "/numbers.pdf"));
    if (texts.empty()) {
      EXPECT_EQ(EngineProcesses(service->pid()), warm) << "a call of the service's locale "
                                                           "did not find its engine warm";
    }
    texts.insert(PdfText(own + "/numbers.pdf"));
  }
  EXPECT_EQ(texts.size(), 2u) << "the locale made no difference: the test shows nothing";

  EndService(std::move(service));
}

TEST_F(ServiceTrustTest, ACallStoppedWhileItHoldsTheEngineGivesItBack) {
  auto service = StartService("Engines=1\n");
  for (int i = 0; i < 3; ++i) WriteText(in_, "part" + std::to_string(i) + ".txt", 1500);
  SetSettings(Settings("Engines=1\n"));
  auto holder = StartCall({in_ + "/*.txt", dir_.MakeFolder("held")});
  ASSERT_TRUE(holder->WaitForOutput("...done.", std::chrono::seconds(60)));
  holder->Signal(SIGSTOP);
  // Its next document holds the engine, or soon will: it asks nothing more.
  const std::string source = CopySample("Report.docx", dir_.MakeFolder("other"));
  auto other = StartCall({source, dir_.path()});
  EngineCounter counter(other->pid());
  ChildResult result = other->Wait();
  EXPECT_EQ(counter.Stop(), 0) << "the other call waited no more and started engines of its own";
  EXPECT_EQ(result.out, Header({"Destination for PDFs: " + dir_.path() + "/"}) + Done(source));

  holder->Signal(SIGCONT);
  ChildResult held = holder->Wait();
  EXPECT_EQ(held.exit_code, 0) << held.err;
  EXPECT_EQ(Count(held.out, "...done."), 3u) << held.out;
  EndService(std::move(service));
}

TEST_F(ServiceTrustTest, AServiceWhoseTemporaryFolderIsRemovedConvertsEveryDocument) {
  auto service = StartService("Engines=1\n");
  const std::string temp = runtime_.path() + "/mk/temp";
  for (const char* sample : {"Report.docx", "Budget.xlsx", "Notes.odt", "Letter.rtf"}) {
    CopySample(sample, in_);
  }
  const std::set<std::string> sockets_before = OfficeSockets();
  // A cleaner of temporary folders passes.
  for (const std::string& name : FolderEntries(temp)) RemoveTree(temp + "/" + name);
  ChildResult result =
      StartCall({"--report=" + dir_ / "record.jsonl", in_ + "/*.*", dir_.path()})->Wait();
  EXPECT_EQ(result.out, AllDone(in_, dir_.path())) << result.err;
  for (const std::string& line : LinesStartingWith(ReadFileBytes(dir_ / "record.jsonl"),
                                                   "{\"source")) {
    EXPECT_LE(nlohmann::json::parse("{\"source" + line)["attempts"], 2) << line;
  }
  EndService(std::move(service));
  EXPECT_EQ(OfficeSockets(), sockets_before) << "the lost engines' sockets were left in /tmp";
}

TEST_F(ServiceTrustTest, HalfAFrameHoldsUpNoCall) {
  auto service = StartService("Engines=1\n");
  const int half = ConnectRaw();
  ASSERT_GE(half, 0);
  ASSERT_EQ(send(half, "\x05\0", 2, 0), 2);
  const auto sent = Clock::now();
  const std::string source = CopySample("Report.docx", in_);
  auto call = StartCall({source, dir_.path()});
  EngineCounter counter(call->pid());
  ChildResult result = call->Wait();
  EXPECT_EQ(counter.Stop(), 0) << "the call passed the service by";
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, Header({"Destination for PDFs: " + dir_.path() + "/"}) + Done(source));
  // The service gives a frame five seconds to arrive whole.
  std::this_thread::sleep_until(sent + std::chrono::seconds(6));
  close(half);
  ChildResult ended = EndService(std::move(service));
  EXPECT_EQ(Count(ended.err, "sent part of a frame"), 1u) << ended.err;
}

TEST_F(ServiceTrustTest, ACallKilledInItsBatchLeavesNothingInItsTemporaryFolder) {
  auto service = StartService("Engines=2\n");
  for (int i = 0; i < 8; ++i) WriteText(in_, "part" + std::to_string(i) + ".txt", 400);
  SetSettings(Settings("Engines=2\n"));
  auto call = StartCall({in_ + "/*.txt", dir_.path()});
  ASSERT_TRUE(call->WaitForOutput("...done.", std::chrono::seconds(60)));
  call->Signal(SIGKILL);
  call->Wait();
  EXPECT_TRUE(AwaitEmptyFolder(temp_dir_))
      << "the call's staged PDFs were left: " << ::testing::PrintToString(FolderEntries(temp_dir_));
  ChildResult ended = EndService(std::move(service));
  EXPECT_LE(Count(ended.err, "a call went away during its document"), 2u) << ended.err;
}

TEST_F(ServiceTrustTest, ACallSaysOnceThatAnotherUsersFolderStandsWhereItsServiceWould) {
  const std::string planted = runtime_.path() + "/mk";
  ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_EQ(chown(planted.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::string source = CopySample("Report.docx", in_);
  ChildResult result = StartCall({source, dir_.path()})->Wait();
  EXPECT_EQ(result.out, Header({"Destination for PDFs: " + dir_.path() + "/"}) + Done(source));
  EXPECT_EQ(result.err, "mk: this call converts on engines of its own: its folder " + planted +
                            " is refused: another user owns it\n");
}

}  // namespace
}  // namespace mk::testing
