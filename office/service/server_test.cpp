// The engine service over the fake automation server and its engines: what
// a call's frames make it do, its pulses, and the calls it never waits for.
// Each test runs as a process of its own (ctest runs them so): a service
// takes the console's signals, once in a process.
#include "office/service/server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "office/service/protocol.h"
#include "office/service/socket_io.h"
#include "testing/fake_automation.h"
#include "testing/fake_engines.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace mk::service {
namespace {

using testing::FakeAutomation;
using testing::FakeEngines;

class ServeTest : public ::testing::Test {
 protected:
  ServeTest() {
    chmod(runtime_.path().c_str(), 0700);
    engines_.set_staging_base(runtime_.path());
    served_ = std::async(std::launch::async, [this] { return Serve(fake_, engines_, 1); });
    const std::string socket = runtime_.path() + "/mk/service";
    const auto end = Clock::now() + std::chrono::seconds(10);
    struct stat st;
    while (stat(socket.c_str(), &st) != 0 && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~ServeTest() override {
    // The service ends on its own once no call has come for a second.
    EXPECT_EQ(served_.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    if (served_.valid()) EXPECT_EQ(served_.get(), 0);
  }

  /// A greeted connection.
  int Connect() {
    const int fd =
        ConnectWithin(runtime_.path() + "/mk/service", Clock::now() + std::chrono::seconds(5), &full_);
    EXPECT_GE(fd, 0);
    if (fd >= 0) EXPECT_TRUE(Ask<HelloAnswer>(fd, HelloRequest{}).has_value());
    return fd;
  }

  /// The answer to request, past the pulses; counts them.
  template <typename Answer, typename Request>
  std::optional<Answer> Ask(int fd, const Request& request, ObjectOf object_of = {}) {
    if (!SendFrame(fd, Encode(request), Clock::now() + std::chrono::seconds(5))) return {};
    std::string bytes;
    for (;;) {
      if (ReceiveFrame(fd, &bytes, Clock::now() + std::chrono::seconds(20)) != Received::kFrame) {
        return {};
      }
      if (bytes[0] != char(Message::kPulse)) return Decode<Answer>(bytes, object_of);
      ++pulses_;
    }
  }

  testing::TempDir runtime_;
  testing::WithEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
  testing::WithEnv idle_{kIdleSecondsVariable, "1"};
  FakeAutomation fake_;
  FakeEngines engines_{&fake_};
  std::future<int> served_;
  bool full_ = false;
  int pulses_ = 0;
};

TEST_F(ServeTest, ACallsFramesBecomeTheLateBoundCallsOfItsDocument) {
  const int fd = Connect();
  ASSERT_TRUE(Ask<BeginAnswer>(fd, BeginRequest{true, {"LANG=de_DE.UTF-8", "TZ=UTC"}, ""}));
  auto created = Ask<CreateAnswer>(fd, CreateRequest{automation::kServiceManagerClassId});
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->status, automation::kOk);
  auto named = Ask<IdOfNameAnswer>(fd, IdOfNameRequest{created->object, "createInstance"});
  ASSERT_TRUE(named.has_value());
  InvokeRequest invoke{created->object, named->id, 0,
                       {automation::Variant::Text("com.sun.star.frame.Desktop")}, true};
  ObjectId desktop = 0;
  auto invoked = Ask<InvokeAnswer>(fd, invoke, [&](ObjectId id) -> automation::ObjectRef {
    desktop = id;
    return nullptr;
  });
  ASSERT_TRUE(invoked.has_value());
  EXPECT_EQ(invoked->status, automation::kOk);
  EXPECT_GT(desktop, created->object) << "each object of the document has a number of its own";
  // An object of no number fails as a lost one does.
  auto unknown = Ask<IdOfNameAnswer>(fd, IdOfNameRequest{99, "Terminate"});
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(unknown->status, automation::kRpcDisconnected);
  ASSERT_TRUE(Ask<EndAnswer>(fd, EndRequest{}));
  close(fd);

  std::string lines;
  for (const std::string& line : fake_.Lines()) lines += line + "\n";
  EXPECT_NE(lines.find("ServiceManager.createInstance method(text:com.sun.star.frame.Desktop)"),
            std::string::npos)
      << lines;
  EXPECT_EQ(engines_.fresh_engine_choices().back(), true);
  EXPECT_EQ(engines_.environments().back(),
            (std::vector<std::string>{"LANG=de_DE.UTF-8", "TZ=UTC"}));
}

TEST_F(ServeTest, AQueuedCallHearsPulsesAndHalfAFrameHoldsUpNoOne) {
  const int holder = Connect();
  ASSERT_TRUE(Ask<BeginAnswer>(holder, BeginRequest{}));
  // Half a frame, and a call that waits for the one engine: the service
  // answers the second, and tells it every second that it lives.
  const int half = ConnectWithin(runtime_.path() + "/mk/service",
                                 Clock::now() + std::chrono::seconds(5), &full_);
  ASSERT_EQ(send(half, "\x05\0", 2, MSG_NOSIGNAL), 2);
  const int waiter = Connect();
  auto begun = std::async(std::launch::async,
                          [&] { return Ask<BeginAnswer>(waiter, BeginRequest{}).has_value(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_TRUE(Ask<EndAnswer>(holder, EndRequest{}));
  EXPECT_TRUE(begun.get());
  EXPECT_GE(pulses_, 1);
  ASSERT_TRUE(Ask<EndAnswer>(waiter, EndRequest{}));
  // The half frame is closed within its bound.
  std::string bytes;
  EXPECT_EQ(ReceiveFrame(half, &bytes, Clock::now() + std::chrono::seconds(10)),
            Received::kClosed);
  for (int fd : {holder, half, waiter}) close(fd);
}

TEST_F(ServeTest, ACallThatAsksNothingDuringItsDocumentGivesItsEngineBack) {
  const int fd = Connect();
  ASSERT_TRUE(Ask<BeginAnswer>(fd, BeginRequest{}));
  // The call stops: ten seconds later its engine is stopped and the link
  // closed.
  std::string bytes;
  Received got;
  do {
    got = ReceiveFrame(fd, &bytes, Clock::now() + std::chrono::seconds(15));
  } while (got == Received::kFrame);
  EXPECT_EQ(got, Received::kClosed);
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (engines_.stops() == 0 && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(engines_.stops(), 1);
  close(fd);
}

}  // namespace
}  // namespace mk::service
