// The built mk against another local user of the machine: the engines'
// pipes are its own, and nothing that others may put in a destination or in
// /tmp stalls a run, fools it, or outlives it.
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "office_test.h"

namespace mk::testing {
namespace {

using Clock = std::chrono::steady_clock;

/// The tests have a /tmp of their own (see main): only there may the
/// squatter seize names, which in a /tmp shared with the machine would be
/// other programs' names too.
bool g_own_tmp = false;

constexpr const char kServerExecFailure[] =
    "Error: Fehler bei der Serverausführung, ClassID: {DC6F290F-60A5-4558-ABDB-79029FA613A8}\r\n";

/// The names that the squatter's report says it bound from the leak file:
/// an engine's pipe (mk_ and 128 random bits) or its single-instance pipe.
/// The others are names that it guessed.
std::vector<std::string> LeakedNames(const std::string& report) {
  const std::string accept = PipeSocketPath("mk_");
  std::vector<std::string> leaked;
  for (const std::string& name : LinesStartingWith(report, "bound ")) {
    if ((name.rfind(accept, 0) == 0 && name.size() == accept.size() + 32 &&
         name.find('_', accept.size()) == std::string::npos) ||
        name.rfind(PipeSocketPath("SingleOfficeIPC_"), 0) == 0) {
      leaked.push_back(name);
    }
  }
  return leaked;
}

/// The pipe squatter (testing/pipe_squatter.cpp) run as the unprivileged
/// user nobody, in a folder of its own that it may write.
class Squatter {
 public:
  /// leak_mode: empty, or "first" or "all" (see the squatter).
  explicit Squatter(const std::string& mk_temp, const std::string& leak_mode = "") {
    char pattern[] = "/tmp/mk-squat-XXXXXX";
    folder_ = mkdtemp(pattern);
    const passwd* nobody = getpwnam("nobody");
    if (nobody) chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid);
    ChildOptions options;
    options.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", MK_PIPE_SQUATTER_PATH};
    if (g_own_tmp) options.args.push_back("--seize");
    options.args.insert(options.args.end(), {std::to_string(getuid()), Report(), mk_temp});
    if (!leak_mode.empty()) options.args.insert(options.args.end(), {LeakFile(), leak_mode});
    options.timeout = std::chrono::seconds(600);
    child_ = Child::Start("/usr/bin/setpriv", options);
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!PathExists(Report() + ".ready") && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Squatter() {
    Stop();
    // Whatever a squatter that did not end in order left behind.
    const std::string sockets = ReadFileBytes(Report() + ".sockets");
    for (const std::string& socket : LinesStartingWith(sockets, "/"))
      unlink(("/" + socket).c_str());
    RemoveTree(folder_);
  }

  bool Ready() { return PathExists(Report() + ".ready"); }
  std::string LeakFile() const { return folder_ + "/leak"; }

  /// Ends the squatter, which removes its sockets; what it bound and the
  /// connections that reached it.
  std::string Stop() {
    if (child_) {
      child_->Signal(SIGTERM);
      child_->Wait();
      child_.reset();
      report_ = ReadFileBytes(Report());
    }
    return report_;
  }

 private:
  std::string Report() const { return folder_ + "/report"; }
  static void RemoveTree(const std::string& folder) {
    for (const std::string& name : FolderEntries(folder)) unlink((folder + "/" + name).c_str());
    rmdir(folder.c_str());
  }

  std::string folder_;
  std::unique_ptr<Child> child_;
  std::string report_;
};

class SecurityOfficeTest : public OfficeTest {
 protected:
  SecurityOfficeTest() {
    // The squatter sees the run folders in mk's temporary folder, as it
    // would in a /tmp shared by all.
    chmod(settings_dir_.path().c_str(), 0711);
    chmod(temp_dir_.c_str(), 0755);
    SetSettings(
        "[SECURITY]\nDocEncryption=True\nDocumentOpenPassword=secret\n"
        "[MORVIK_SETTINGS]\nActivateTimeout=False\nFreshEnginePerDocument=True\n");
    chmod((settings_dir_ / "MorvikMaker/mk.ini").c_str(), 0600);
  }

  /// Sockets that the engines of mk's run list (run_folder.h), while it runs.
  std::vector<std::string> ListedSockets() {
    std::vector<std::string> sockets;
    for (const std::string& run : FolderEntries(temp_dir_)) {
      for (const std::string& folder : FolderEntries(temp_dir_ + "/" + run)) {
        const std::string list = ReadFileBytes(temp_dir_ + "/" + run + "/" + folder + "/sockets");
        for (const std::string& socket : LinesStartingWith(list, "/"))
          sockets.push_back("/" + socket);
      }
    }
    return sockets;
  }

  void ExpectEncryptedPdf(const std::string& pdf) {
    EXPECT_GT(PdfPages(pdf, "secret"), 0) << pdf;
    EXPECT_EQ(PdfPages(pdf), -1) << pdf << " opens without its password";
  }

  std::string in_ = dir_.MakeFolder("in");
};

// In a temporary folder that all may write, as /tmp, the squatter makes the
// folder of the user's engine service and binds its socket before any
// service does: the service refuses the folder, and calls convert on engines
// of their own without a byte to the squatter.
TEST_F(SecurityOfficeTest, AServiceFolderThatAnotherUserMadeFirstIsRefused) {
  chmod(temp_dir_.c_str(), 01777);
  CopySample("Notes.odt", in_);
  CopySample("Readme.txt", in_);
  Squatter squatter(temp_dir_);
  ASSERT_TRUE(squatter.Ready());
  const std::string folder = temp_dir_ + "/mk-" + std::to_string(getuid());
  ASSERT_TRUE(PathExists(folder + "/service"));

  ChildOptions options;
  options.args = {"--serve"};
  options.env = {{"XDG_CONFIG_HOME", settings_dir_.path()}, {"TMPDIR", temp_dir_}};
  options.unset_env = {"XDG_RUNTIME_DIR"};
  options.timeout = std::chrono::seconds(60);
  ChildResult service = Child::Start(BuiltMkPath(), options)->Wait();
  EXPECT_EQ(service.exit_code, 1);
  EXPECT_EQ(service.out, "");
  EXPECT_EQ(service.err, "mk: the folder " + folder +
                             " is not private (another user owns it): the service does not "
                             "start\n");

  const struct {
    std::string source;
    size_t done;
  } kCalls[] = {{in_ + "/Notes.odt", 1}, {in_ + "/*.*", 2}};
  for (const auto& call : kCalls) {
    ChildResult result = StartMk({call.source}, BuiltMkPath(), {{"XDG_RUNTIME_DIR", ""}})->Wait();
    EXPECT_EQ(Count(result.out, "...done.\r\n"), call.done) << result.out;
    EXPECT_EQ(result.exit_code, 0);
    unlink((in_ + "/Notes.pdf").c_str());
    unlink((in_ + "/Readme.pdf").c_str());
  }
  const std::string report = squatter.Stop();
  const std::vector<std::string> bound = LinesStartingWith(report, "bound ");
  EXPECT_NE(std::find(bound.begin(), bound.end(), folder + "/service"), bound.end()) << report;
  EXPECT_EQ(LinesStartingWith(report, "connection "), std::vector<std::string>{})
      << "a call reached the squatter";
}

// The squatter binds what it can learn or guess before the engines start,
// and, where the tests have a /tmp of their own, seizes each of their names
// that it sees leave /tmp: an office that restarted on a fresh profile would
// hand its command line to the squatter and never open mk's pipe.
TEST_F(SecurityOfficeTest, ASquatterOfEveryNameItLearnsOrSeesReachesNoEngine) {
  for (const char* sample : {"Notes.odt", "Letter.rtf", "Readme.txt", "Stock.ods"}) {
    CopySample(sample, in_);
  }
  const std::vector<std::string> kAll = {"Notes.pdf", "Letter.pdf", "Readme.pdf", "Stock.pdf"};
  const struct {
    const char* what;
    std::string source;
    std::string morvik_settings;
    std::vector<std::string> pdfs;
  } kCases[] = {
      {"a single call", in_ + "/Notes.odt", "", {"Notes.pdf"}},
      {"a batch, an engine per document", in_ + "/*.*", "FreshEnginePerDocument=True\n", kAll},
      {"a batch on two engines", in_ + "/*.*", "Engines=2\n", kAll},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetSettings(
        "[SECURITY]\nDocEncryption=True\nDocumentOpenPassword=secret\n"
        "[MORVIK_SETTINGS]\nActivateTimeout=False\n" +
        c.morvik_settings);
    chmod((settings_dir_ / "MorvikMaker/mk.ini").c_str(), 0600);
    Squatter squatter(temp_dir_);
    ASSERT_TRUE(squatter.Ready());

    ChildResult result = RunMk({c.source});
    const std::string report = squatter.Stop();

    EXPECT_EQ(Count(result.out, "...done.\r\n"), c.pdfs.size()) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(LinesStartingWith(report, "connection "), std::vector<std::string>{})
        << "a connection reached the squatter";
    for (const std::string& pdf : c.pdfs) {
      ExpectEncryptedPdf(in_ + "/" + pdf);
      unlink((in_ + "/" + pdf).c_str());
    }
  }
}

// The seam hands the squatter an engine's names before the engine starts, as
// if it had guessed them: the pipe mk connects to, or the office's
// single-instance pipe, which would take the engine's command line.
TEST_F(SecurityOfficeTest, ALeakedPipeIsRefusedAndTheDocumentConvertsOnAFreshEngine) {
  const std::string source = CopySample("Notes.odt", in_);
  const struct {
    const char* mode;
    std::string name_prefix;
  } kCases[] = {
      {"first", PipeSocketPath("mk_")},
      {"single-instance", PipeSocketPath("SingleOfficeIPC_")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    Squatter squatter(temp_dir_, c.mode);
    ASSERT_TRUE(squatter.Ready());

    ChildResult result = RunMk({source}, MK_ENGINE_SEAM_EXE_PATH,
                               {{"MK_TEST_LEAK_ENGINE_PIPES", squatter.LeakFile()}});
    const std::string report = squatter.Stop();

    const std::vector<std::string> leaked = LeakedNames(report);
    ASSERT_EQ(leaked.size(), 1u) << report;
    EXPECT_EQ(leaked.front().rfind(c.name_prefix, 0), 0u)
        << "the leaked name was bound before its engine started: " << leaked.front();
    EXPECT_EQ(LinesStartingWith(report, "connection "), std::vector<std::string>{});
    EXPECT_EQ(result.out, Header() + Done(source));
    ExpectEncryptedPdf(in_ + "/Notes.pdf");
    unlink((in_ + "/Notes.pdf").c_str());
  }
}

TEST_F(SecurityOfficeTest, EveryPipeTakenFailsTheDocumentWithoutAConnection) {
  const std::string source = CopySample("Notes.odt", in_);
  Squatter squatter(temp_dir_, "all");
  ASSERT_TRUE(squatter.Ready());

  ChildResult result = RunMk({source}, MK_ENGINE_SEAM_EXE_PATH,
                             {{"MK_TEST_LEAK_ENGINE_PIPES", squatter.LeakFile()}});
  const std::string report = squatter.Stop();

  EXPECT_GE(LeakedNames(report).size(), 3u) << "a few refusals, then none";
  EXPECT_EQ(LinesStartingWith(report, "connection "), std::vector<std::string>{});
  EXPECT_EQ(result.out.rfind(
                Header() + "Convert " + source + " to PDF...failed.\r\n" + kServerExecFailure, 0),
            0u)
      << result.out;
  EXPECT_FALSE(PathExists(in_ + "/Notes.pdf"));
}

TEST_F(SecurityOfficeTest, EveryPipeTakenSaysWhichSocketAndWhoseItIs) {
  const std::string source = CopySample("Notes.odt", in_);
  Squatter squatter(temp_dir_, "all");
  ASSERT_TRUE(squatter.Ready());

  ChildResult result = RunMk({source}, MK_ENGINE_SEAM_EXE_PATH,
                             {{"MK_TEST_LEAK_ENGINE_PIPES", squatter.LeakFile()}});
  const std::vector<std::string> leaked = LeakedNames(squatter.Stop());
  ASSERT_FALSE(leaked.empty());

  EXPECT_EQ(result.out, Header() + "Convert " + source + " to PDF...failed.\r\n" +
                            kServerExecFailure + "refused to connect: the engine's pipe " +
                            leaked.back() + " is a socket owned by nobody (uid " +
                            std::to_string(getpwnam("nobody")->pw_uid) +
                            "), not by root (uid 0)\r\n");
}

TEST_F(SecurityOfficeTest, AnEngineThatCannotStartSaysWhyInEnglish) {
  const std::string source = CopySample("Readme.txt", in_);
  const std::string read_only = dir_.MakeFolder("read-only");
  chmod(read_only.c_str(), 0555);
  for (const std::string& folder :
       {settings_dir_.path(), settings_dir_ / "MorvikMaker", work_dir_, dir_.path(), in_}) {
    chmod(folder.c_str(), 0777);
  }
  chmod((settings_dir_ / "MorvikMaker/mk.ini").c_str(), 0644);
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    std::string cause;
  } kCases[] = {
      {"TMPDIR read-only",
       {{"TMPDIR", read_only}},
       "cannot create the engine's folder in " + read_only + ": Permission denied"},
      {"TMPDIR missing",
       {{"TMPDIR", dir_ / "missing"}},
       "cannot create the engine's folder in " + dir_ / "missing" + ": No such file or directory"},
      {"no office program",
       {{"MK_TEST_ENGINE_PROGRAM", "/no/such/program"}},
       "cannot start the office program /no/such/program: No such file or directory"},
      {"an office program that ends",
       {{"MK_TEST_ENGINE_PROGRAM", "/bin/false"}},
       "the office program /bin/false ended before it answered, with exit code 1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ChildOptions options;
    options.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", MK_ENGINE_SEAM_EXE_PATH,
                    source};
    // The case's own variables first: the first of a name is the one taken.
    options.env = c.env;
    options.env.insert(
        options.env.end(),
        {{"XDG_CONFIG_HOME", settings_dir_.path()}, {"TMPDIR", temp_dir_}, {"HOME", work_dir_}});
    options.working_dir = work_dir_;
    chmod(temp_dir_.c_str(), 0777);
    ChildResult result = RunChild("/usr/bin/setpriv", options);
    EXPECT_EQ(result.out, Header() + "Convert " + source + " to PDF...failed.\r\n" +
                              kServerExecFailure + c.cause + "\r\n");
  }
  chmod(read_only.c_str(), 0755);
}

TEST_F(SecurityOfficeTest, WhatOthersPutInTheDestinationNeitherStallsNorFoolsARun) {
  const std::string source = CopySample("Readme.txt", in_, "memo.txt");
  const std::string out = dir_.MakeFolder("out");
  // Anyone who may write the destination may put these there: a FIFO named
  // like another PDF's claim, and a dangling link where the PDF would go.
  ASSERT_EQ(mkfifo((out + "/.other.pdf.mk-claim").c_str(), 0666), 0);
  ASSERT_EQ(symlink("/nowhere/memo.pdf", (out + "/memo.pdf").c_str()), 0);

  ChildResult result = RunMk({source, out});

  EXPECT_EQ(result.out, Header({"Destination for PDFs: " + out + "/"}) + Done(source));
  char target[256] = {};
  EXPECT_GT(readlink((out + "/memo.pdf").c_str(), target, sizeof target - 1), 0)
      << "the link is kept";
  EXPECT_STREQ(target, "/nowhere/memo.pdf");
  ExpectEncryptedPdf(out + "/memo (1).pdf");
  struct stat st;
  EXPECT_TRUE(lstat((out + "/.other.pdf.mk-claim").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

TEST_F(SecurityOfficeTest, AKilledRunLeavesNoEngineSocketOrRunFolder) {
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "A line of a long text that takes the office a while.\n";
  dir_.WriteFile("in/a.txt", text);
  dir_.WriteFile("in/b.txt", text);
  dir_.WriteFile("in/c.txt", text);

  ChildOptions options;
  options.args = {in_ + "/*.txt"};
  options.env = {{"XDG_CONFIG_HOME", settings_dir_.path()}, {"TMPDIR", temp_dir_}};
  options.working_dir = work_dir_;
  auto mk = Child::Start(BuiltMkPath(), options);
  // The first document's engine at work, the spares of the next ones started.
  std::vector<std::string> sockets;
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < end) {
    sockets = ListedSockets();
    size_t bound = 0;
    for (const std::string& socket : sockets) bound += PathExists(socket) ? 1 : 0;
    if (bound >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(sockets.empty());
  ASSERT_EQ(mk->OutputSoFar().find("...done."), std::string::npos) << "the run was too quick";

  const pid_t pid = mk->pid();
  mk->Signal(SIGKILL);
  mk->Wait();
  const auto gone = Clock::now() + std::chrono::seconds(20);
  while ((!EngineProcesses(pid).empty() || !FolderEntries(temp_dir_).empty()) &&
         Clock::now() < gone) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(EngineProcesses(pid).empty()) << "an engine outlived mk";
  EXPECT_EQ(FolderEntries(temp_dir_), std::vector<std::string>{}) << "the run folder outlived mk";
  for (const std::string& socket : sockets) {
    EXPECT_FALSE(PathExists(socket)) << socket << " outlived mk";
  }
  for (pid_t engine : EngineProcesses(pid)) kill(engine, SIGKILL);
}

TEST_F(SecurityOfficeTest, APasswordInASettingsFileThatOthersMayReadIsWarnedOf) {
  const std::string source = CopySample("Readme.txt", in_);
  const std::string settings = settings_dir_ / "MorvikMaker/mk.ini";
  chmod(settings.c_str(), 0644);

  ChildResult result = RunMk({source});

  EXPECT_EQ(result.out, Header() + Done(source)) << "the conversion goes on as before";
  EXPECT_EQ(result.err, "mk: warning: the settings file " + settings +
                            " holds a password, and other users may read it. It should be "
                            "readable by its owner alone (chmod 600).\r\n");
  ExpectEncryptedPdf(in_ + "/Readme.pdf");
}

}  // namespace
}  // namespace mk::testing

namespace {

/// The folder right below /tmp that holds path ("/tmp/x" for "/tmp/x/y");
/// empty when path is not below /tmp.
std::string FolderBelowTmp(const std::string& path) {
  const std::string tmp = "/tmp/";
  if (path.compare(0, tmp.size(), tmp) != 0) return "";
  return path.substr(0, path.find('/', tmp.size()));
}

// The tests get a /tmp of their own, a file system in a mount namespace of
// this program, where the machine allows one. A source or build tree that
// lies in the machine's /tmp (a clone there) is bound back into it at the
// same place: the tests run the built programs and read the samples.
bool OwnTmp() {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return false;
  }
  // Held open in this namespace, to be bound back once /tmp is covered.
  char exe[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::vector<std::pair<std::string, int>> kept;
  for (const std::string& path :
       {std::string(exe, length > 0 ? length : 0), std::string(MK_SAMPLES_DIR)}) {
    const std::string folder = FolderBelowTmp(path);
    if (folder.empty() || (!kept.empty() && kept.front().first == folder)) continue;
    const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    kept.emplace_back(folder, fd);
  }
  if (mount("mk-test-tmp", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) return false;
  for (const auto& [folder, fd] : kept) {
    const std::string from = "/proc/self/fd/" + std::to_string(fd);
    if (mkdir(folder.c_str(), 0755) != 0 ||
        mount(from.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      umount2("/tmp", MNT_DETACH);
      return false;
    }
    close(fd);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  mk::testing::g_own_tmp = OwnTmp();
  if (!mk::testing::g_own_tmp) {
    fprintf(stderr, "note: the tests share /tmp with the machine: %s\n", strerror(errno));
  }
  return RUN_ALL_TESTS();
}
