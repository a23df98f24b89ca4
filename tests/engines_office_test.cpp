// The built mk with several office engines in one batch: the same lines, the
// same PDF names and pages as one engine; a time-out, an interrupt and a kill
// that leave exactly what was printed; Auto inside a memory group. (An
// engine's death under a document, tried again on a fresh one, is
// office_failures_test.cpp's.)
#include "tests/engines_office_test.h"

namespace mk::testing {
namespace {

TEST_F(EnginesOfficeTest, ThreeEnginesGiveTheLinesNamesAndPagesOfOne) {
  // Same-stem pairs whose document that fails may come first in the folder's
  // order: its name must go to the other.
  for (const char* sample : {"Report.docx", "Budget.xlsx", "Pitch.pptx", "Notes.odt", "Letter.rtf",
                             "Minutes.doc", "Sales.xls", "Readme.txt", "Plan.odg", "Logo.png"}) {
    CopySample(sample, in_);
  }
  CopySample("Report.docx", in_, "memo.docx");
  WriteEmpty(in_ + "/memo.doc");
  CopySample("Notes.odt", in_, "note.odt");
  WriteEmpty(in_ + "/note.docx");
  CopySample("Letter.rtf", in_, "Letter.doc");
  WriteText(in_, "long.txt", 3000);
  const std::string one = dir_.MakeFolder("one");
  const std::string three = dir_.MakeFolder("three");

  SetSettings(Settings("ActivateTimeout=True\nTimeout=120000\nEngines=1\n"));
  ChildResult with_one = RunMk({in_ + "/*.*", one});
  SetSettings(Settings("ActivateTimeout=True\nTimeout=120000\nEngines=3\n"));
  auto mk = StartMk({in_ + "/*.*", three});
  EngineCounter counter(mk->pid());
  ChildResult with_three = mk->Wait();
  const int peak = counter.Stop();

  std::string expected = with_one.out;
  for (size_t at = expected.find(one); at != std::string::npos; at = expected.find(one, at)) {
    expected.replace(at, one.size(), three);
  }
  EXPECT_EQ(with_three.out, expected);
  EXPECT_EQ(with_three.exit_code, 0);
  EXPECT_EQ(with_three.err, "");
  EXPECT_EQ(Pdfs(three), Pdfs(one));
  EXPECT_GE(Pdfs(one).size(), 12u) << with_one.out;
  // One engine and its spare make two.
  EXPECT_GE(peak, 3) << "the documents did not convert side by side";
  ExpectNoEngineLeft();
}

TEST_F(EnginesOfficeTest, AutoStartsNoMoreEnginesThanItsMemoryGroupBears) {
  if (platform::UsableCores() < 2 || platform::AvailableMemoryBytes() < (int64_t{2} << 30)) {
    GTEST_SKIP() << "Auto starts one engine on this machine in any group";
  }
  std::string reason;
  std::unique_ptr<MemoryGroup> group = MemoryGroup::Make(&reason);
  if (!group) GTEST_SKIP() << "no memory group for the test: " << reason;
  // Room for one engine at its peak, not for two.
  ASSERT_TRUE(group->SetLimit(int64_t{3} << 29, &reason)) << reason;
  for (int i = 0; i < 4; ++i) WriteText(in_, "doc" + std::to_string(i) + ".txt", 300);
  SetSettings(Settings("ActivateTimeout=False\nEngines=Auto\n"));

  auto mk = StartMk(group->CommandIn(BuiltMkPath(), {in_ + "/*.txt"}), "/bin/sh");
  // Engines side by side all start at once; one engine gets a spare only
  // from its second document on.
  int first_engines = 0;
  const auto end = Clock::now() + std::chrono::seconds(120);
  while (mk->OutputSoFar().find("...done.") == std::string::npos && Clock::now() < end) {
    first_engines = std::max(first_engines, CountEngines(EngineProcesses(mk->pid())));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ChildResult result = mk->Wait();

  EXPECT_EQ(first_engines, 1);
  std::string expected = Header();
  for (const std::string& name : FolderEntries(in_)) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) {
      expected += Done(in_ + "/" + name);
    }
  }
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(group->Kills(), 0);
  ExpectNoEngineLeft();
}

TEST_F(EnginesOfficeTest, AnEngineThatHasNoDocumentLeftEndsBeforeTheBatch) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteText(in_, name, 20);
  // The last in the folder's order takes some 1800 pages: its engine
  // converts long after the other has served its last document.
  const std::vector<std::string> names = FolderEntries(in_);
  const std::string last = WriteText(in_, names[2], 60000);
  SetSettings(Settings("ActivateTimeout=False\nEngines=2\n"));

  auto mk = StartMk({in_ + "/*.txt"});
  ASSERT_TRUE(mk->WaitForOutput(Done(in_ + "/" + names[1]), std::chrono::seconds(120)));
  // The last document is in turn: the engine that served the other document
  // has nothing left, and ends while it converts.
  int engines = CountEngines(EngineProcesses(mk->pid()));
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (engines > 1 && mk->OutputSoFar().find(Done(last)) == std::string::npos &&
         Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    engines = CountEngines(EngineProcesses(mk->pid()));
  }
  const bool last_converting = mk->OutputSoFar().find(Done(last)) == std::string::npos;
  ChildResult result = mk->Wait();

  EXPECT_EQ(engines, 1);
  EXPECT_TRUE(last_converting) << "the last document was done before the idle engine ended";
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            Header() + Done(in_ + "/" + names[0]) + Done(in_ + "/" + names[1]) + Done(last));
  ExpectNoEngineLeft();
}

TEST_F(EnginesOfficeTest, ATimeOutAmongQuickDocumentsLeavesWhatWasPrinted) {
  const std::string out = dir_.MakeFolder("out");
  for (int i = 0; i < 6; ++i) WriteText(in_, "quick" + std::to_string(i) + ".txt", 20);
  // Some 4500 pages: far longer than the time-out, also on a quick machine.
  const std::string slow = WriteText(in_, "slow.txt", 150000);
  for (int i = 6; i < 10; ++i) WriteText(in_, "quick" + std::to_string(i) + ".txt", 20);
  SetSettings(Settings("ActivateTimeout=True\nTimeout=6000\nEngines=3\n"));

  ChildResult result = StartMk({in_ + "/*.txt", out})->Wait();

  EXPECT_EQ(result.exit_code, 0);
  // Every document before the slow one in the folder's order is done, then
  // the run ends at the slow one.
  std::string expected = Header({"Destination for PDFs: " + out + "/"});
  for (const std::string& name : FolderEntries(in_)) {
    if (in_ + "/" + name == slow) break;
    expected += Done(in_ + "/" + name);
  }
  expected += Progress(slow) + kFired;
  EXPECT_EQ(result.out, expected);
  ExpectPrintedPdfsOnly(result.out, in_, out);
  ExpectNoEngineLeft();
}

TEST_F(EnginesOfficeTest, AnInterruptLeavesWhatWasPrinted) {
  const std::string out = dir_.MakeFolder("out");
  for (int i = 0; i < 12; ++i) WriteText(in_, "doc" + std::to_string(i) + ".txt", 600);
  SetSettings(Settings("ActivateTimeout=False\nEngines=3\n"));

  auto mk = StartMk({in_ + "/*.txt", out});
  // Some documents are done and others converting.
  const std::vector<std::string> names = FolderEntries(in_);
  ASSERT_TRUE(mk->WaitForOutput(Done(in_ + "/" + names[2]), std::chrono::seconds(120)));
  mk->Signal(SIGINT);
  ChildResult result = mk->Wait();

  EXPECT_EQ(result.exit_code, 0);
  ASSERT_GE(result.out.size(), kAborted.size());
  EXPECT_EQ(result.out.substr(result.out.size() - kAborted.size()), kAborted);
  ExpectPrintedPdfsOnly(result.out, in_, out);
  ExpectNoEngineLeft();
  // What the engines leave goes with them: the guard of the run removes it.
  EXPECT_TRUE(AwaitEmptyFolder(temp_dir_)) << "mk left temporary files behind";
}

TEST_F(EnginesOfficeTest, AKilledMkWithThreeEnginesLeavesNone) {
  for (int i = 0; i < 9; ++i) WriteText(in_, "doc" + std::to_string(i) + ".txt", 3000);
  SetSettings(Settings("ActivateTimeout=False\nEngines=3\n"));

  auto mk = StartMk({in_ + "/*.txt"});
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (CountEngines(EngineProcesses(mk->pid())) < 3 && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(CountEngines(EngineProcesses(mk->pid())), 3);
  const std::vector<pid_t> engines = EngineProcesses(mk->pid());
  mk->Signal(SIGKILL);
  mk->Wait();

  const auto gone_by = Clock::now() + std::chrono::seconds(5);
  auto alive = [&] {
    int count = 0;
    for (pid_t engine : engines) {
      const std::string stat = ReadFileBytes("/proc/" + std::to_string(engine) + "/stat");
      if (!stat.empty() && stat.find(") Z") == std::string::npos) ++count;
    }
    return count;
  };
  while (alive() > 0 && Clock::now() < gone_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(alive(), 0) << "engines outlived a killed mk";
  for (pid_t engine : engines) kill(engine, SIGKILL);
}

TEST_F(ServiceOfficeTest, AMixedBatchPrintsNamesAndRecordsTheSameOnTheServiceAsOnItsOwn) {
  for (const char* sample : {"Report.docx", "Budget.xlsx", "Pitch.pptx", "Notes.odt", "Letter.rtf",
                             "Minutes.doc", "Plan.odg", "Logo.png"}) {
    CopySample(sample, in_);
  }
  CopySample("Report.docx", in_, "memo.docx");
  WriteEmpty(in_ + "/memo.doc");
  CopySample("Letter.rtf", in_, "Letter.doc");
  SetSettings(Settings("ActivateTimeout=True\nTimeout=120000\nEngines=2\n"));
  auto service = StartService("Engines=2\n");
  const std::string served = dir_.MakeFolder("served");
  const std::string own = dir_.MakeFolder("own");

  auto call = StartCall({"--report=" + dir_ / "served.jsonl", in_ + "/*.*", served});
  EngineCounter counter(call->pid());
  ChildResult on_service = call->Wait();
  EXPECT_EQ(counter.Stop(), 0) << "the call started engines of its own";
  ChildResult on_its_own =
      StartCall({"--report=" + dir_ / "own.jsonl", in_ + "/*.*", own}, /*own=*/true)->Wait();

  std::string expected = on_its_own.out;
  for (size_t at = expected.find(own); at != std::string::npos; at = expected.find(own, at)) {
    expected.replace(at, own.size(), served);
  }
  EXPECT_EQ(on_service.out, expected);
  EXPECT_EQ(on_service.err, on_its_own.err);
  EXPECT_EQ(on_service.exit_code, 0);
  EXPECT_EQ(Pdfs(served), Pdfs(own));
  EXPECT_GE(Pdfs(served).size(), 9u) << on_service.out;
  EXPECT_EQ(RecordLines(dir_ / "served.jsonl", served), RecordLines(dir_ / "own.jsonl", own));
  EXPECT_TRUE(FolderEntries(temp_dir_).empty()) << "a call left temporary files behind";
  EndService(std::move(service));
}

TEST_F(ServiceOfficeTest, CallsAtOnceTakeTurnsOnAOneEngineService) {
  // Three calls that each ask for two engines, on a service that allows
  // one: a document of each in turn, never more than the service's engine
  // (and the spare that replaces it).
  auto service = StartService("Engines=1\n");
  SetSettings(Settings("ActivateTimeout=False\nEngines=2\n"));
  std::vector<std::string> ins, outs;
  std::vector<std::unique_ptr<Child>> calls;
  for (int c = 0; c < 3; ++c) {
    ins.push_back(dir_.MakeFolder("in" + std::to_string(c)));
    outs.push_back(dir_.MakeFolder("out" + std::to_string(c)));
    for (int i = 0; i < 6; ++i) WriteText(ins[c], "doc" + std::to_string(i) + ".txt", 300);
  }
  EngineCounter engines(service->pid());
  for (int c = 0; c < 3; ++c) calls.push_back(StartCall({ins[c] + "/*.txt", outs[c]}));
  // When the first call has all its documents, the others have some.
  int others_when_first_ended = -1;
  for (const auto end = Clock::now() + std::chrono::seconds(240); Clock::now() < end;) {
    std::vector<size_t> done;
    for (const auto& call : calls) done.push_back(Count(call->OutputSoFar(), "...done."));
    const auto most = std::max_element(done.begin(), done.end());
    if (*most == 6) {
      others_when_first_ended = 0;
      for (size_t count : done) others_when_first_ended += static_cast<int>(count);
      others_when_first_ended -= 6;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (int c = 0; c < 3; ++c) {
    ChildResult result = calls[c]->Wait();
    EXPECT_EQ(result.out, AllDone(ins[c], outs[c]));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(Pdfs(outs[c]).size(), 6u);
  }
  EXPECT_GE(others_when_first_ended, 2) << "one call's batch went before the others' documents";
  EXPECT_LE(engines.Stop(), 2) << "the service ran more engines than its settings allow";
  EndService(std::move(service));
}

TEST_F(ServiceOfficeTest, ATimeOutCountsFromWhenTheServiceLendsTheDocumentAnEngine) {
  // The service's one engine is busy with another call's long document: the
  // quick documents wait their turn, and their time-out does not run
  // meanwhile.
  auto service = StartService("Engines=1\n");
  const std::string long_in = dir_.MakeFolder("long_in"), long_out = dir_.MakeFolder("long_out");
  const std::string out = dir_.MakeFolder("out");
  WriteText(long_in, "long.txt", 40000);
  for (int i = 0; i < 2; ++i) WriteText(in_, "quick" + std::to_string(i) + ".txt", 20);
  SetSettings(Settings("ActivateTimeout=False\nEngines=1\n"));
  auto busy = StartCall({long_in + "/*.txt", long_out});
  ASSERT_TRUE(busy->WaitForOutput(Progress(long_in + "/long.txt"), std::chrono::seconds(60)));
  SetSettings(Settings("ActivateTimeout=True\nTimeout=3000\nEngines=1\n"));

  const auto start = Clock::now();
  ChildResult quick = StartCall({in_ + "/*.txt", out})->Wait();
  const auto waited = Clock::now() - start;
  ChildResult long_result = busy->Wait();

  EXPECT_EQ(quick.out, AllDone(in_, out));
  EXPECT_EQ(long_result.out, AllDone(long_in, long_out));
  EndService(std::move(service));
  if (waited < std::chrono::seconds(3)) {
    GTEST_SKIP() << "the long document did not keep the engine longer than the time-out";
  }
}

TEST_F(ServiceOfficeTest, ACallCutShortStopsOnlyItsOwnDocumentsEngine) {
  // Two engines: one call's cut leaves the other's documents converting.
  const struct {
    const char* what;
    std::string morvik_settings;
    int signal;  // 0: the time-out cuts the call
  } kCases[] = {
      {"killed", "ActivateTimeout=False\nEngines=1\n", SIGKILL},
      {"interrupted", "ActivateTimeout=False\nEngines=1\n", SIGINT},
      {"timed out", "ActivateTimeout=True\nTimeout=4000\nEngines=1\n", 0},
  };
  auto service = StartService("Engines=2\n");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    const std::string cut_in = work.MakeFolder("cut_in"), cut_out = work.MakeFolder("cut_out");
    const std::string other_in = work.MakeFolder("in"), other_out = work.MakeFolder("out");
    WriteText(cut_in, "a.txt", 20);
    // Some 4500 pages: far longer than the time-out.
    WriteText(cut_in, "b.txt", 150000);
    for (int i = 0; i < 8; ++i) WriteText(other_in, "doc" + std::to_string(i) + ".txt", 200);
    SetSettings(Settings(c.morvik_settings));

    auto cut = StartCall({cut_in + "/*.txt", cut_out});
    ASSERT_TRUE(cut->WaitForOutput(Progress(cut_in + "/b.txt"), std::chrono::seconds(120)));
    auto other = StartCall({other_in + "/*.txt", other_out});
    if (c.signal != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      cut->Signal(c.signal);
    }
    ChildResult cut_result = cut->Wait();
    ChildResult other_result = other->Wait();

    EXPECT_EQ(other_result.out, AllDone(other_in, other_out));
    EXPECT_EQ(other_result.exit_code, 0);
    if (c.signal != SIGKILL) {
      const std::string& last = c.signal == 0 ? kFired : kAborted;
      ASSERT_GE(cut_result.out.size(), last.size()) << cut_result.out;
      EXPECT_EQ(cut_result.out.substr(cut_result.out.size() - last.size()), last);
    }
    ExpectPrintedPdfsOnly(cut_result.out, cut_in, cut_out);
    // The service stopped the engine of the cut document; the next call
    // finds a fresh one and its own run folder sweeps what the cut one left.
    ChildResult next = StartCall({cut_in + "/a.txt", other_out})->Wait();
    EXPECT_EQ(next.out.find("...done."), next.out.rfind("...done.")) << next.out;
    EXPECT_NE(next.out.find("...done."), std::string::npos) << next.out;
    EXPECT_TRUE(FolderEntries(temp_dir_).empty()) << "a cut call's staged files were left";
    ExpectPrintedPdfsOnly(cut_result.out, cut_in, cut_out);
  }
  EXPECT_LE(CountEngines(EngineProcesses(service->pid())), 3);
  EndService(std::move(service));
}

TEST_F(ServiceOfficeTest, WhenTheServiceIsKilledEachCallFinishesOnEnginesOfItsOwn) {
  auto service = StartService("Engines=1\n");
  const pid_t service_pid = service->pid();
  const std::string out = dir_.MakeFolder("out");
  for (int i = 0; i < 6; ++i) WriteText(in_, "doc" + std::to_string(i) + ".txt", 600);
  SetSettings(Settings("ActivateTimeout=False\nEngines=1\n"));

  auto call = StartCall({in_ + "/*.txt", out});
  const std::vector<std::string> names = FolderEntries(in_);
  ASSERT_TRUE(call->WaitForOutput(Done(in_ + "/" + names[0]), std::chrono::seconds(120)));
  service->Signal(SIGKILL);
  service->Wait();
  ChildResult result = call->Wait();

  EXPECT_EQ(result.out, AllDone(in_, out));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(Pdfs(out).size(), 6u);
  ExpectNoEngineOf(service_pid);
  // The socket it left costs a later call one refused connect; the next
  // service takes its place.
  ChildResult later = StartCall({in_ + "/" + names[0], out})->Wait();
  EXPECT_NE(later.out.find("...done."), std::string::npos) << later.out;
  EndService(StartService("Engines=1\n"));
}

TEST_F(ServiceOfficeTest, TheServiceSaysWhyItReplacesAnEngine) {
  auto service = StartService("Engines=1\n");
  const pid_t service_pid = service->pid();
  SetSettings(Settings("ActivateTimeout=False\nEngines=1\n"));
  // An engine serves 50 documents.
  const std::string many = dir_.MakeFolder("many");
  for (int i = 0; i < 51; ++i) WriteText(many, "doc" + std::to_string(i) + ".txt", 5);
  EXPECT_EQ(StartCall({many + "/*.txt"})->Wait().exit_code, 0);
  // An engine dies under a document, which is tried once more.
  const std::string slow = WriteText(in_, "slow.txt", 10000);
  auto call = StartCall({slow});
  ASSERT_TRUE(call->WaitForOutput(Progress(slow), std::chrono::seconds(60)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (pid_t engine : EngineProcesses(service_pid)) {
    if (ReadFileBytes("/proc/" + std::to_string(engine) + "/comm") == "soffice.bin\n") {
      kill(engine, SIGKILL);
    }
  }
  ChildResult result = call->Wait();
  EXPECT_NE(result.out.find("...done."), std::string::npos) << result.out;

  ChildResult ended = EndService(std::move(service));
  EXPECT_EQ(Count(ended.err, "mk: an engine is replaced: it served 50 documents\n"), 1u)
      << ended.err;
  EXPECT_EQ(Count(ended.err, "mk: an engine is replaced: it ended during a document\n"), 1u)
      << ended.err;
}

TEST_F(ServiceOfficeTest, AnUnprivilegedUsersCallsConvertOnTheirOwnService) {
  // Root passes every check of modes and owners: the service's folder, its
  // privacy and the peer of each connection are tried as nobody.
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string home = dir_.MakeFolder("home");
  const std::string out = dir_.MakeFolder("out");
  for (const std::string& folder :
       {settings_dir_.path(), settings_dir_ / "MorvikMaker", work_dir_, dir_.path(), in_}) {
    chmod(folder.c_str(), 0755);
  }
  for (const std::string& folder : {temp_dir_, home, out}) chmod(folder.c_str(), 01777);
  CopySample("Report.docx", in_);
  SetSettings(Settings("ActivateTimeout=False\nEngines=1\n"));
  chmod((settings_dir_ / "MorvikMaker/mk.ini").c_str(), 0644);
  auto as_nobody = [&](std::vector<std::string> args) {
    ChildOptions options;
    options.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", BuiltMkPath()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = {
        {"XDG_CONFIG_HOME", settings_dir_.path()}, {"TMPDIR", temp_dir_}, {"HOME", home}};
    options.unset_env = {"XDG_RUNTIME_DIR"};
    options.working_dir = work_dir_;
    options.timeout = std::chrono::seconds(300);
    return Child::Start("/usr/bin/setpriv", options);
  };
  const std::string folder = temp_dir_ + "/mk-" + std::to_string(nobody->pw_uid);

  auto service = as_nobody({"--serve"});
  ASSERT_TRUE(
      service->WaitForOutput("Listening at " + folder + "/service\n", std::chrono::seconds(60)));
  struct stat st = {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  auto call = as_nobody({in_ + "/Report.docx", out});
  EngineCounter counter(call->pid());
  ChildResult result = call->Wait();
  EXPECT_EQ(counter.Stop(), 0) << "the call started an engine of its own";
  EXPECT_EQ(result.out,
            Header({"Destination for PDFs: " + out + "/"}) + Done(in_ + "/Report.docx"));
  EXPECT_GT(PdfPages(out + "/Report.pdf"), 0);

  service->Signal(SIGTERM);
  ChildResult ended = service->Wait();
  EXPECT_EQ(ended.exit_code, 0) << ended.err;
  ExpectNoEngineOf(service->pid());
}

TEST_F(ServiceOfficeTest, CallsWhoseSettingsAskStartOneServiceThatEndsWhenNoCallComes) {
  const std::string out = dir_.MakeFolder("out");
  for (int i = 0; i < 3; ++i) WriteText(in_, "doc" + std::to_string(i) + ".txt", 20);
  SetSettings(Settings("ActivateTimeout=False\nEngines=1\nServiceIdleSeconds=8\n"));

  // Three calls at once find no service: each converts on its own engine
  // and starts one, of which one serves.
  std::vector<std::unique_ptr<Child>> calls;
  for (int i = 0; i < 3; ++i)
    calls.push_back(StartCall({in_ + "/doc" + std::to_string(i) + ".txt", out}));
  for (auto& call : calls) {
    ChildResult result = call->Wait();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("...done."), std::string::npos) << result.out;
  }
  const pid_t service = ServicePid(std::chrono::seconds(60));
  ASSERT_GT(service, 0) << "no call started a service";
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Services().size() > 1 && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(Services(), std::vector<pid_t>{service});

  // A later call converts on it, and starts neither an engine nor a service.
  auto call = StartCall({in_ + "/doc0.txt", dir_.MakeFolder("later")});
  EngineCounter counter(call->pid());
  ChildResult later = call->Wait();
  EXPECT_EQ(counter.Stop(), 0) << "the call started an engine of its own";
  EXPECT_NE(later.out.find("...done."), std::string::npos) << later.out;
  EXPECT_EQ(Services(), std::vector<pid_t>{service});

  // No call comes: it ends by itself, its engines and socket with it.
  const auto idle_end = Clock::now() + std::chrono::seconds(60);
  while (kill(service, 0) == 0 && Clock::now() < idle_end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(kill(service, 0), 0) << "the service outlived its idle time";
  EXPECT_LT(ServicePid(std::chrono::seconds(0)), 0);
  ExpectNoEngineOf(service);
}

}  // namespace
}  // namespace mk::testing
