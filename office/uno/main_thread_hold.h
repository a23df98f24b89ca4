// The office's main thread, held for the calls of the bridge. The office
// queues work of its own for its main thread (the windows of a view, such
// as a comment's margin window) and expects it to run only after the calls
// that made it: its own converter loads, stores and closes a document on
// that thread in one go. Calls over the pipe arrive on other threads while
// the main thread is idle, so that queued work would run in the middle of a
// document's life, and some of it ends the engine when the suite is
// installed without its GUI. Held, the main thread runs our calls and
// nothing else. Private to the bridge's files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <com/sun/star/awt/XCallback.hpp>
#include <cppuhelper/implbase1.hxx>

#include "office/uno/runtime.h"

namespace mk::automation::uno {

/// The engine's main thread calls notify (asked through the engine's
/// AsyncCallback service) and stays in it, running the tasks that Run hands
/// it, until Release: a call into the engine made from within notify runs on
/// the engine's main thread, because the pipe keeps the identity of threads.
class MainThreadHold : public cppu::WeakImplHelper1<css::awt::XCallback> {
 public:
  void SAL_CALL notify(const css::uno::Any&) override;

  /// Runs task on the engine's main thread and waits for its end; at once
  /// when called from that thread. False when the hold has been released,
  /// or gone() turns true before the task began.
  bool Run(const std::function<void()>& task, const std::function<bool()>& gone);
  /// Lets the main thread go back to its own work; later tasks are refused.
  void Release();
  /// After Release: waits, at most for bound, until the pipe's thread that
  /// brought notify is back asleep in the runtime's thread pool. When the
  /// last connection goes, the runtime joins the pool's threads, and one
  /// that has not yet gone back to wait there misses the call to end and
  /// keeps the join waiting for two seconds.
  void AwaitPipeThreadIdle(std::chrono::milliseconds bound);

 private:
  struct Task {
    const std::function<void()>* work;
    bool done = false;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task*> tasks_;
  std::thread::id thread_;
  bool released_ = false;
  pid_t pipe_thread_ = 0;  ///< the thread in notify, from the moment it came
  bool left_ = false;      ///< notify has returned
};

}  // namespace mk::automation::uno
