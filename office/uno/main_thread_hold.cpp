/*
 * Hands work from pipe threads to the office's main thread, which sits in notify draining a deque
 * of Task pointers under one mutex and condition variable. Run queues a Task on its own stack and
 * waits, checking every 50 ms whether an unstarted task should be withdrawn. Release lets notify
 * leave once the queue is empty, and AwaitPipeThreadIdle then watches /proc until notify's thread
 * sleeps.
 */
#include "office/uno/main_thread_hold.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

namespace mk::automation::uno {

void SAL_CALL MainThreadHold::notify(const css::uno::Any&) {
  std::unique_lock<std::mutex> lock(mutex_);
  thread_ = std::this_thread::get_id();
  pipe_thread_ = gettid();
  for (;;) {
    changed_.wait(lock, [&] { return !tasks_.empty() || released_; });
    // The predicate held, so an empty queue means released: tasks already queued still run before
    // notify leaves.
    if (tasks_.empty()) break;
    Task* task = tasks_.front();
    tasks_.pop_front();
    // Unlocked while the work runs so Run can queue more and Release can land; the Task stays
    // valid because its Run waits until done.
    lock.unlock();
    (*task->work)();
    lock.lock();
    task->done = true;
    changed_.notify_all();
  }
  thread_ = std::thread::id();
  left_ = true;
  changed_.notify_all();
}

bool MainThreadHold::Run(const std::function<void()>& work, const std::function<bool()>& gone) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A task that calls Run again from the main thread would wait on itself forever, so it runs
  // inline.
  if (thread_ == std::this_thread::get_id()) {
    lock.unlock();
    work();
    return true;
  }
  if (released_) return false;
  Task task{&work};
  tasks_.push_back(&task);
  changed_.notify_all();
  while (!task.done) {
    if (changed_.wait_for(lock, std::chrono::milliseconds(50)) != std::cv_status::timeout) continue;
    // A task that has begun ends soon when the engine goes: its call fails.
    auto queued = std::find(tasks_.begin(), tasks_.end(), &task);
    // Only a task still in the queue is withdrawn; one already running is waited for.
    if (queued != tasks_.end() && (released_ || gone())) {
      tasks_.erase(queued);
      return false;
    }
  }
  return true;
}

void MainThreadHold::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

namespace {

/// True when the thread of this process is asleep, or gone.
bool Asleep(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t after_name = line.rfind(')');
  // The state field follows the last closing parenthesis, since the thread name may hold
  // parentheses itself; "S" is sleeping.
  return after_name == std::string::npos || line.compare(after_name, 3, ") S") == 0;
}

}  // namespace

void MainThreadHold::AwaitPipeThreadIdle(std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  pid_t thread;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns without waiting when notify never came within bound.
    if (!changed_.wait_until(lock, end, [&] { return pipe_thread_ == 0 || left_; })) return;
    thread = pipe_thread_;
  }
  while (thread != 0 && !Asleep(thread) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace mk::automation::uno
