/*
 * Runs work from other threads on the thread that calls notify, which serves a task queue until
 * Release. Run queues a task and waits for it to finish. Tasks live on the callers' stacks and are
 * passed as pointers under mutex_.
 */
#include "platform/uno/main_thread_hold.h"

#include <algorithm>
#include <chrono>

namespace mk::automation::uno {

void SAL_CALL MainThreadHold::notify(const css::uno::Any&) {
  std::unique_lock<std::mutex> lock(mutex_);
  thread_ = std::this_thread::get_id();
  for (;;) {
    changed_.wait(lock, [&] { return !tasks_.empty() || released_; });
    if (tasks_.empty()) break;
    Task* task = tasks_.front();
    tasks_.pop_front();
    // Unlocked while work runs, so that other callers can queue and poll meanwhile.
    lock.unlock();
    (*task->work)();
    lock.lock();
    task->done = true;
    changed_.notify_all();
  }
  thread_ = std::thread::id();
}

bool MainThreadHold::Run(const std::function<void()>& work, const std::function<bool()>& gone) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A call from the serving thread runs at once; queuing it would make that thread wait for
  // itself.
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
    // Only a task still queued is withdrawn; a begun one is waited for.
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

}  // namespace mk::automation::uno
