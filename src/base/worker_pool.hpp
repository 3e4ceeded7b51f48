#pragma once
// A pool of threads that run what is posted to its executor, like Asio's thread pool, except
// that a handler that throws does not end the process: its thread logs one line, drops that
// handler (and with it the operation it was part of) and goes on running the others.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillwave {

class WorkerPool {
 public:
  using executor_type = boost::asio::io_context::executor_type;

  // `name` opens the line logged for a handler that threw.
  WorkerPool(std::string name, unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  executor_type get_executor() { return context_.get_executor(); }

  // Work not yet begun is dropped; the threads end once the handlers they run have returned.
  void stop();
  void join();
  // As join, for at most `limit`: a thread still in its handler then (a call that waits on a
  // service that does not answer) is left to run on, detached, so the pool must outlive it
  // (one kept for the life of the process). False when one was left.
  bool join_for(std::chrono::milliseconds limit);

 private:
  void run(std::size_t index);

  std::string name_;
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<executor_type> work_;
  std::vector<std::thread> threads_;
  std::mutex ended_mutex_;
  std::condition_variable ended_changed_;
  std::vector<bool> ended_;  // by thread: its run has returned
};

}  // namespace quillwave
