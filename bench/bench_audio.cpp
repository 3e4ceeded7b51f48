// The recorder's input callback on a 10 ms stereo 48 kHz buffer against a plain memcpy of the
// same buffer, measured side by side; and what handing one level event to a GLib main loop run
// by another thread costs the audio thread, also while that loop is busy.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "audio/recorder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using quillwave::EventSink;

constexpr std::size_t kBufferSamples = 480 * 2;  // 10 ms, 2 channels, 48 kHz
constexpr int kBuffersPerBatch = 256;            // one recording-buffer's worth stays in L2
constexpr int kRounds = 400;

// The callback's own work: the level event goes nowhere.
class SilentSink : public EventSink {
 public:
  quillwave::Result<void> emit(std::string_view, const nlohmann::json& payload) override {
    benchmark::DoNotOptimize(&payload);
    return {};
  }
};

double nanoseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Posted {
  std::string event;
  nlohmann::json payload;
};

// Posts like the shell's emit: a small closure with the payload, run later by the loop's thread.
void post_level(GMainContext* context, float level) {
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        benchmark::DoNotOptimize(static_cast<Posted*>(data)->payload);
        return G_SOURCE_REMOVE;
      },
      new Posted{"audio-level", level}, [](gpointer data) { delete static_cast<Posted*>(data); });
}

struct PostCost {
  double median, p99, worst;  // ns
};

// Per-post cost of `count` posts, one every `pace`; `busy_ms` keeps
// the loop's thread in one callback for that long while the posts are made.
PostCost measure_posts(int count, std::chrono::microseconds pace, int busy_ms) {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread main_thread([&] {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  });
  while (!g_main_loop_is_running(loop)) std::this_thread::yield();
  if (busy_ms > 0) {
    auto* busy = new int(busy_ms);
    g_main_context_invoke_full(
        context, G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
          std::this_thread::sleep_for(std::chrono::milliseconds(*static_cast<int*>(data)));
          return G_SOURCE_REMOVE;
        },
        busy, [](gpointer data) { delete static_cast<int*>(data); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the loop is now inside it
  }
  std::vector<double> each;
  each.reserve(count);
  for (int i = 0; i < count; ++i) {
    auto start = Clock::now();
    post_level(context, 0.25f);
    each.push_back(nanoseconds_since(start));
    if (pace.count() > 0) std::this_thread::sleep_until(start + pace);
  }
  std::sort(each.begin(), each.end());
  PostCost cost{each[each.size() / 2], each[each.size() * 99 / 100], each.back()};
  g_main_context_invoke(
      context,
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  main_thread.join();
  g_main_loop_unref(loop);
  g_main_context_unref(context);
  return cost;
}

}  // namespace

int main() {
  std::mt19937 random(7);
  std::normal_distribution<float> speech(0.0f, 0.2f);
  std::vector<float> buffer(kBufferSamples);
  for (float& sample : buffer) sample = speech(random);

  SilentSink app;
  quillwave::Mutexed<quillwave::AudioRecorder> recorder;
  (**recorder.lock()).samples.reserve(kBufferSamples * kBuffersPerBatch);
  std::vector<float> copies(kBufferSamples * kBuffersPerBatch);

  std::vector<double> callback_ns, memcpy_ns, ratios;
  for (int round = 0; round < kRounds; ++round) {
    (**recorder.lock()).samples.clear();  // emptied, storage kept, as from one start to the next
    auto start = Clock::now();
    for (int i = 0; i < kBuffersPerBatch; ++i)
      quillwave::recording_input_callback(app, recorder, buffer);
    double callback = nanoseconds_since(start) / kBuffersPerBatch;

    start = Clock::now();
    for (int i = 0; i < kBuffersPerBatch; ++i) {
      std::memcpy(copies.data() + i * kBufferSamples, buffer.data(),
                  kBufferSamples * sizeof(float));
      benchmark::ClobberMemory();
    }
    double copy = nanoseconds_since(start) / kBuffersPerBatch;
    if (round < kRounds / 10) continue;  // warm-up
    callback_ns.push_back(callback);
    memcpy_ns.push_back(copy);
    ratios.push_back(callback / copy);
  }

  PostCost idle = measure_posts(5000, std::chrono::microseconds(200), 0);
  PostCost busy = measure_posts(2000, std::chrono::microseconds(0), 200);

  std::printf("buffer: %zu samples (10 ms, stereo, 48 kHz)\n", kBufferSamples);
  std::printf("input callback (rms + lock + append): %.0f ns per buffer (median)\n",
              median(callback_ns));
  std::printf("plain memcpy of the buffer:           %.0f ns per buffer (median)\n",
              median(memcpy_ns));
  std::printf(
      "audio-level handed to a GLib main loop run by another thread, one post every "
      "200 us: median %.0f ns, p99 %.0f ns, worst %.0f ns\n",
      idle.median, idle.p99, idle.worst);
  std::printf(
      "the same while that thread is inside a 200 ms callback:               "
      "median %.0f ns, p99 %.0f ns, worst %.0f ns\n",
      busy.median, busy.p99, busy.worst);
  std::printf("RATIO audio_callback_vs_memcpy %.2f\n", median(ratios));
  return 0;
}
