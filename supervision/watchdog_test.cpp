// The watchdog, each case in a process of its own (testing/child_roles.h): a
// watchdog that fires ends that process with 0 after its message, one that
// does not lets the case end with 42.
#include "supervision/watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "settings/settings_file.h"
#include "testing/engine_fixture.h"
#include "supervision/messages.h"
#include "testing/child_roles.h"
#include "testing/fake_processes.h"
#include "testing/fake_settings_store.h"
#include "testing/scoped_services.h"

namespace mk {
namespace {

constexpr const char* kIniPath = "/home/user/.config/MorvikMaker/mk.ini";
constexpr const char* kIniVariable = "MK_TEST_INI";
constexpr const char* kCaseVariable = "MK_TEST_CASE";
constexpr int kSurvived = 42;
// How long a case watches for a watchdog that should not fire. It only bounds
// the test: a watchdog due at once or after 50 ms fires well within it.
constexpr auto kWatch = std::chrono::milliseconds(500);

const std::string kFired = std::string(supervision_messages::kTimeoutReached) + "\r\n";

std::string Ini(const std::string& lines) { return "[MORVIK_SETTINGS]\r\n" + lines + "\r\n"; }

std::string CaseOf() {
  const char* value = std::getenv(kCaseVariable);
  return value ? value : "";
}

/// The services of a case: settings and a running engine.
template <typename Store = testing::FakeSettingsStore>
struct Supervised {
  Supervised() { AddRunningEngine(&table); }
  Store store;
  testing::FakeProcessTable table;
  testing::ScopedService<Store> use_store{&store};
  testing::ScopedService<testing::FakeProcessTable> use_table{&table};
};

void AwaitFirstRead(const testing::FakeSettingsStore& store) {
  while (store.reads().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

testing::ChildOptions CaseOptions(const std::string& name, const std::string& ini = "") {
  testing::ChildOptions options;
  options.timeout = std::chrono::seconds(60);
  options.env = {{kCaseVariable, name}, {kIniVariable, ini}};
  return options;
}

void ExpectFired(const testing::ChildResult& result) {
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kFired);
  EXPECT_EQ(result.err, kEngineStopped);
}

void ExpectSurvived(const testing::ChildResult& result) {
  EXPECT_EQ(result.exit_code, kSurvived) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "") << "no engine was stopped";
}

// Starts a watchdog over the settings of the case and watches it.
const testing::ChildRole kWatchRole("watch", [] {
  Supervised<> services;
  services.store.SetFile(kIniPath, std::getenv(kIniVariable));
  SharedSettingsReader ini_file;
  if (CaseOf() != "no reader") ini_file.Create(kIniPath);
  if (CaseOf() == "released reader") ini_file.Release();
  auto watchdog = WatchdogThread::Start(&ini_file);
  std::this_thread::sleep_for(kWatch);
  watchdog->Cancel();
  return kSurvived;
});

TEST(WatchdogTest, FiresAfterTheTimeoutOfTheSettings) {
  const struct {
    const char* label;
    std::string ini;
    bool fires;
  } kCases[] = {
      {"zero", Ini("Timeout=0"), true},
      {"50 ms", Ini("Timeout=50"), true},
      {"hexadecimal", Ini("Timeout=$32"), true},
      {"-1 is for ever", Ini("Timeout=-1"), false},
      {"no key: 60000", Ini("ActivateTimeout=1"), false},
      {"no number: 60000", Ini("Timeout=soon"), false},
      {"empty: 60000", Ini("Timeout="), false},
      {"no reader", Ini("Timeout=0"), false},
      {"released reader", Ini("Timeout=0"), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    testing::ChildResult result = kWatchRole.Run(CaseOptions(c.label, c.ini));
    if (c.fires) {
      ExpectFired(result);
    } else {
      ExpectSurvived(result);
    }
  }
}

// Stops a sleeping watchdog, due after 100 ms, in one of three ways.
const testing::ChildRole kStopped("stopped", [] {
  Supervised<> services;
  services.store.SetFile(kIniPath, Ini("Timeout=100"));
  SharedSettingsReader ini_file;
  ini_file.Create(kIniPath);
  auto watchdog = WatchdogThread::Start(&ini_file);
  AwaitFirstRead(services.store);
  if (CaseOf() == "cancel") watchdog->Cancel();
  if (CaseOf() == "destroy") watchdog.reset();
  std::unique_ptr<WatchdogThread> next;
  if (CaseOf() == "start the next") {
    services.store.SetFile(kIniPath, Ini("Timeout=-1"));
    next = WatchdogThread::Start(&ini_file);
  }
  std::this_thread::sleep_for(kWatch);
  return kSurvived;
});

TEST(WatchdogTest, StoppedWatchdogNeverFires) {
  for (const char* how : {"cancel", "destroy", "start the next"}) {
    SCOPED_TRACE(how);
    ExpectSurvived(kStopped.Run(CaseOptions(how)));
  }
}

// A settings store whose reads wait until the test lets them go on.
class GatedSettingsStore : public testing::FakeSettingsStore {
 public:
  std::string ReadProfileString(const std::string& file, const std::string& section,
                                const std::string& key, const std::string& default_value) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      reading_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    }
    std::string value = FakeSettingsStore::ReadProfileString(file, section, key, default_value);
    std::lock_guard<std::mutex> lock(mutex_);
    completed_ = true;
    return value;
  }

  void AwaitReading() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return reading_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool completed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return completed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reading_ = false, open_ = false, completed_ = false;
};

/// A watchdog in the middle of its read of "Timeout=0".
struct WatchdogReadingZero {
  WatchdogReadingZero() {
    services.store.SetFile(kIniPath, Ini("Timeout=0"));
    ini_file.Create(kIniPath);
    watchdog = WatchdogThread::Start(&ini_file);
    services.store.AwaitReading();
  }
  Supervised<GatedSettingsStore> services;
  SharedSettingsReader ini_file;
  std::unique_ptr<WatchdogThread> watchdog;
};

// A cancel that comes while the watchdog reads "Timeout=0": the read
// completes before the cancel does, and the watchdog then stops.
const testing::ChildRole kCancelDuringRead("cancel_during_read", [] {
  WatchdogReadingZero reading;
  bool read_completed_first = false;
  std::thread cancel([&] {
    reading.watchdog->Cancel();
    read_completed_first = reading.services.store.completed();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  reading.services.store.Open();
  cancel.join();
  std::this_thread::sleep_for(kWatch);
  return read_completed_first ? kSurvived : 3;
});

TEST(WatchdogTest, CancelDuringTheReadLetsTheReadCompleteThenStops) {
  ExpectSurvived(kCancelDuringRead.Run(CaseOptions("")));
}

// The run releases its reader while the watchdog reads "Timeout=0" through
// it: the read goes on over the reader it holds, and the watchdog fires.
const testing::ChildRole kReleasedDuringRead("released_during_read", [] {
  WatchdogReadingZero reading;
  reading.ini_file.Release();
  reading.services.store.Open();
  std::this_thread::sleep_for(kWatch);
  return kSurvived;
});

TEST(WatchdogTest, ReaderReleasedDuringTheReadStaysValidUntilTheReadEnds) {
  ExpectFired(kReleasedDuringRead.Run(CaseOptions("")));
}

}  // namespace
}  // namespace mk
