// The floor of the hotkey-to-capture figure: a bare PulseAudio record stream on the default
// source, with the program's buffer size, from its connect to its first buffer. The context is
// connected beforehand, as the program's is after its first recording.
// Usage: e2e_first_buffer_floor. Each line read from standard input starts one stream; its
// seconds from connect to first buffer are written back as one line, so that the benchmark can
// take the floor's turns between the program's, under the same conditions.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

struct Probe {
  pa_threaded_mainloop* loop;
  bool got = false;
  std::chrono::steady_clock::time_point first;
};

void wake(pa_context*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

void on_stream_state(pa_stream*, void* probe) {
  pa_threaded_mainloop_signal(static_cast<Probe*>(probe)->loop, 0);
}

void on_read(pa_stream* stream, size_t, void* userdata) {
  auto* probe = static_cast<Probe*>(userdata);
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
    if (data && !probe->got) {
      probe->got = true;
      probe->first = std::chrono::steady_clock::now();
      pa_threaded_mainloop_signal(probe->loop, 0);
    }
    pa_stream_drop(stream);
  }
}

// With the loop locked: one stream from connect to first buffer, in seconds; negative when the
// stream failed.
double one_stream(pa_threaded_mainloop* loop, pa_context* context) {
  Probe probe{loop};
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, 2};
  pa_buffer_attr attributes{};
  attributes.maxlength = attributes.tlength = attributes.prebuf = attributes.minreq =
      static_cast<uint32_t>(-1);
  attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(10'000, &spec));
  auto start = std::chrono::steady_clock::now();
  pa_stream* stream = pa_stream_new(context, "floor", &spec, nullptr);
  pa_stream_set_state_callback(stream, on_stream_state, &probe);
  pa_stream_set_read_callback(stream, on_read, &probe);
  pa_stream_connect_record(
      stream, nullptr, &attributes,
      static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY));
  while (!probe.got && PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
    pa_threaded_mainloop_wait(loop);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  return probe.got ? std::chrono::duration<double>(probe.first - start).count() : -1;
}

}  // namespace

int main() {
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  pa_threaded_mainloop_start(loop);
  pa_threaded_mainloop_lock(loop);
  pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), "first-buffer-floor");
  pa_context_set_state_callback(context, wake, loop);
  pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
  while (pa_context_get_state(context) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
      std::fprintf(stderr, "no PulseAudio server\n");
      return 1;
    }
    pa_threaded_mainloop_wait(loop);
  }
  int status = 0;
  for (std::string line; std::getline(std::cin, line);) {
    double seconds = one_stream(loop, context);
    if (seconds < 0) {
      std::fprintf(stderr, "the stream failed\n");
      status = 1;
      break;
    }
    std::printf("%.6f\n", seconds);
    std::fflush(stdout);
  }
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_threaded_mainloop_unlock(loop);
  pa_threaded_mainloop_stop(loop);
  pa_threaded_mainloop_free(loop);
  return status;
}
