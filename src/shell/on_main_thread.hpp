#pragma once
// Main-thread work awaited by a task: the work is queued to the main loop and the task is
// suspended, holding no worker, until the work has run there.
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "base/awaitable.hpp"
#include "base/log.hpp"
#include "shell/app_handle.hpp"

namespace quillwave {

namespace detail {

// Resumes the task once: with the work's result, or with nothing when the job is dropped
// without having run (the main loop went away, or the work threw).
template <class T, class Work>
class MainThreadJob {
 public:
  MainThreadJob(Work work, Resume<std::optional<T>> resume)
      : work_(std::move(work)), resume_(std::move(resume)) {}
  MainThreadJob(const MainThreadJob&) = delete;
  MainThreadJob& operator=(const MainThreadJob&) = delete;
  ~MainThreadJob() {
    if (resume_) resume_(std::nullopt);
  }

  void run() {
    std::optional<T> result;
    try {
      result.emplace(work_());
    } catch (const std::exception& error) {
      log_line(std::string("main-thread work failed: ") + error.what());
      return;
    }
    std::exchange(resume_, nullptr)(std::move(result));
  }

 private:
  Work work_;
  Resume<std::optional<T>> resume_;
};

}  // namespace detail

// Runs `work` on the main thread, after whatever the main loop is doing now, and gives its
// result to the awaiting task; nothing when the work never ran.
template <class Work>
Awaitable<std::optional<std::invoke_result_t<Work&>>> on_main_thread(AppHandle& app, Work work) {
  using T = std::invoke_result_t<Work&>;
  static_assert(!std::is_void_v<T>, "main-thread work returns its result");
  return suspend_until<std::optional<T>>([&app, work = std::move(work)](
                                             Resume<std::optional<T>> resume) mutable {
    auto job = std::make_shared<detail::MainThreadJob<T, Work>>(std::move(work), std::move(resume));
    app.post_to_main([job = std::move(job)] { job->run(); });
  });
}

}  // namespace quillwave
