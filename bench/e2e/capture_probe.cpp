// Preloaded into the program by the hotkey-to-capture benchmark: notes the CLOCK_MONOTONIC time
// of the first buffer each record stream delivers, one line per stream, in $QW_CAPTURE_PROBE.
// It only watches; every call goes on to the client library unchanged.
#include <dlfcn.h>
#include <pulse/stream.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

std::atomic<bool> waiting_for_first{false};

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void note_first_buffer() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (const char* path = std::getenv("QW_CAPTURE_PROBE")) {
    if (FILE* out = std::fopen(path, "a")) {
      std::fprintf(out, "%lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
      std::fclose(out);
    }
  }
}

}  // namespace

extern "C" int pa_stream_connect_record(pa_stream* s, const char* dev, const pa_buffer_attr* attr,
                                        pa_stream_flags_t flags) {
  static auto real =
      next<int (*)(pa_stream*, const char*, const pa_buffer_attr*, pa_stream_flags_t)>(
          "pa_stream_connect_record");
  waiting_for_first = true;
  return real(s, dev, attr, flags);
}

extern "C" int pa_stream_peek(pa_stream* s, const void** data, size_t* nbytes) {
  static auto real = next<int (*)(pa_stream*, const void**, size_t*)>("pa_stream_peek");
  int result = real(s, data, nbytes);
  if (result == 0 && *data && *nbytes > 0 && waiting_for_first.exchange(false)) note_first_buffer();
  return result;
}
