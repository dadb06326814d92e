// A thread that runs one task at a time beside its owner: Start hands a task over, Wait blocks
// until it has run and returns its result. The runtime's decoder feeds the dependent view on
// one while the caller's thread feeds the base view.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace mfxsw {

class SideWorker {
 public:
  SideWorker() : thread_([this] { Run(); }) {}
  ~SideWorker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  SideWorker(const SideWorker&) = delete;
  SideWorker& operator=(const SideWorker&) = delete;

  // One task at a time: the owner calls Wait before the next Start.
  void Start(std::function<bool()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task_ = std::move(task);
      busy_ = true;
    }
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return !busy_; });
    return result_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || task_ != nullptr; });
      if (stop_) return;
      std::function<bool()> task = std::move(task_);
      task_ = nullptr;
      lock.unlock();
      const bool result = task();
      lock.lock();
      result_ = result;
      busy_ = false;
      cv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::function<bool()> task_;
  bool busy_ = false, stop_ = false, result_ = true;
  std::thread thread_;  // last: it starts once the members it uses exist
};

}  // namespace mfxsw
