#include "platform/linux/pulse_audio_input.hpp"

#include <pthread.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace quillwave {

namespace {

// One buffer every 10 ms, as devices deliver. The server hands a record stream whatever its
// source produced (a few milliseconds at a time, or seconds at once): the stream gathers it
// into buffers of this length.
constexpr pa_usec_t kBufferDuration = 10'000;

AudioError pulse_error(int code, AudioErrorKind otherwise = AudioErrorKind::backend_specific) {
  switch (code) {
    case PA_ERR_NOENTITY:
    case PA_ERR_KILLED:
      return {AudioErrorKind::device_not_available, pa_strerror(code)};
    case PA_ERR_ACCESS:
      return {AudioErrorKind::access_denied, pa_strerror(code)};
    default:
      return {otherwise, pa_strerror(code)};
  }
}

struct SourceInfo {
  std::uint32_t index = PA_INVALID_INDEX;
  std::string description;
  std::uint8_t channels = 0;
  std::uint32_t rate = 0;
};

SourceInfo source_info(const pa_source_info& info) {
  return SourceInfo{info.index, info.description ? info.description : info.name,
                    info.sample_spec.channels, info.sample_spec.rate};
}

}  // namespace

// The threaded main loop and the one context on it. Every call into the client library
// happens with the loop locked; the loop thread runs the callbacks with the lock held.
class PulseConnection {
 public:
  explicit PulseConnection(std::optional<std::string> server)
      : server_(std::move(server)), loop_(pa_threaded_mainloop_new()) {
    if (!loop_) throw std::bad_alloc();
    pa_threaded_mainloop_set_name(loop_, "audio-events");
    pa_threaded_mainloop_start(loop_);
  }

  ~PulseConnection() {
    {
      Lock hold(*this);
      drop_context();
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  class Lock {
   public:
    explicit Lock(PulseConnection& owner)
        : loop_(owner.loop_), taken_(!pa_threaded_mainloop_in_thread(loop_)) {
      if (taken_) pa_threaded_mainloop_lock(loop_);
    }
    ~Lock() {
      if (taken_) pa_threaded_mainloop_unlock(loop_);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
    bool taken_;
  };

  pa_threaded_mainloop* loop() { return loop_; }
  void wait() { pa_threaded_mainloop_wait(loop_); }
  static void wake(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

  // With the loop locked: a connected context, connecting anew after a lost connection.
  AudioResult<pa_context*> context() {
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return context_;
    drop_context();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Quillwave");
    if (!context_)
      return std::unexpected(AudioError{AudioErrorKind::backend_specific, "no context"});
    pa_context_set_state_callback(
        context_, [](pa_context*, void* loop) { wake(static_cast<pa_threaded_mainloop*>(loop)); },
        loop_);
    if (pa_context_connect(context_, server_ ? server_->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0)
      return std::unexpected(pulse_error(pa_context_errno(context_)));
    for (;;) {
      pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) {
        watch_sources();
        return context_;
      }
      if (!PA_CONTEXT_IS_GOOD(state))
        return std::unexpected(pulse_error(pa_context_errno(context_)));
      wait();
    }
  }

  // With the loop locked: waits until the operation has run its callbacks. False when it could
  // not be sent or was cancelled by a lost connection; pa_context_errno then says why.
  bool await(pa_operation* operation) {
    if (!operation) return false;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) wait();
    bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
  }

  // With the loop locked and the context ready: the name of the server's default source, empty
  // when it has none.
  std::string default_source() {
    if (default_source_) return *default_source_;
    struct Query {
      pa_threaded_mainloop* loop;
      std::string source;
    } query{loop_, {}};
    auto on_info = [](pa_context*, const pa_server_info* info, void* userdata) {
      auto* into = static_cast<Query*>(userdata);
      if (info && info->default_source_name) into->source = info->default_source_name;
      wake(into->loop);
    };
    if (!await(pa_context_get_server_info(context_, on_info, &query))) return {};
    default_source_ = query.source;
    return query.source;
  }

  // With the loop locked and the context ready: one source by name; its error code when the
  // server has none of that name.
  std::expected<SourceInfo, int> source(const std::string& name) {
    if (auto known = sources_.find(name); known != sources_.end()) return known->second;
    struct Query {
      pa_threaded_mainloop* loop;
      std::optional<SourceInfo> found;
      int error = PA_ERR_NOENTITY;
    } query{loop_, std::nullopt};
    auto on_info = [](pa_context* c, const pa_source_info* info, int eol, void* userdata) {
      auto* into = static_cast<Query*>(userdata);
      if (eol < 0) into->error = pa_context_errno(c);
      if (eol == 0 && info) into->found = source_info(*info);
      wake(into->loop);
    };
    if (!await(pa_context_get_source_info_by_name(context_, name.c_str(), on_info, &query)))
      return std::unexpected(pa_context_errno(context_));
    if (!query.found) return std::unexpected(query.error);
    sources_[name] = *query.found;
    return *query.found;
  }

 private:
  // What the server told of its default source and of the sources asked for is kept, and
  // its change notices keep it current: starting a recording then asks the server for nothing
  // but the stream. A notice drops what it concerns at once and asks again in the background;
  // the answers come in the order asked, so the last one holds.
  void watch_sources() {
    pa_context_set_subscribe_callback(context_, &PulseConnection::on_change, this);
    auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                                    PA_SUBSCRIPTION_MASK_SOURCE);
    if (pa_operation* operation = pa_context_subscribe(context_, mask, nullptr, nullptr))
      pa_operation_unref(operation);
  }

  static void on_change(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                        void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    if (context != self->context_) return;
    auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
      self->default_source_.reset();
      if (pa_operation* operation =
              pa_context_get_server_info(context, &PulseConnection::on_server_info, self))
        pa_operation_unref(operation);
      return;
    }
    if (facility != PA_SUBSCRIPTION_EVENT_SOURCE) return;
    bool held = std::erase_if(self->sources_,
                              [index](const auto& entry) { return entry.second.index == index; });
    if (held && (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_REMOVE)
      if (pa_operation* operation = pa_context_get_source_info_by_index(
              context, index, &PulseConnection::on_source_info, self))
        pa_operation_unref(operation);
  }

  static void on_server_info(pa_context* context, const pa_server_info* info, void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    if (context != self->context_ || !info) return;
    self->default_source_ = info->default_source_name ? info->default_source_name : "";
  }

  static void on_source_info(pa_context* context, const pa_source_info* info, int eol,
                             void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    if (context != self->context_ || eol != 0 || !info) return;
    self->sources_[info->name] = source_info(*info);
  }

  void drop_context() {
    default_source_.reset();
    sources_.clear();
    if (!context_) return;
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }

  std::optional<std::string> server_;
  pa_threaded_mainloop* loop_;
  pa_context* context_ = nullptr;
  std::optional<std::string> default_source_;
  std::map<std::string, SourceInfo> sources_;
};

// A record stream. The loop thread only queues the captured buffers; a thread of the stream's
// own hands them to the data callback, so that the callback may wait for a lock of the
// application without ever holding up the loop, and a caller may hold that lock while it
// builds and starts a stream.
class PulseInputStream : public InputStream {
 public:
  PulseInputStream(std::shared_ptr<PulseConnection> connection, DataCallback on_data,
                   ErrorCallback on_error)
      : connection_(std::move(connection)),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)) {}

  ~PulseInputStream() override {
    {
      PulseConnection::Lock hold(*connection_);
      if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
      }
      // The recording's last moments, shorter than a buffer, are handed on as well.
      if (!gathering_.empty()) enqueue(gathering_);
    }
    {
      std::lock_guard<std::mutex> hold(queue_mutex_);
      closing_ = true;
    }
    queue_ready_.notify_one();
    // Waits for a callback in progress: release no stream while holding a lock it takes.
    if (!delivery_.joinable()) return;
    if (delivery_.get_id() == std::this_thread::get_id())
      delivery_.detach();
    else
      delivery_.join();
  }

  // With the loop locked.
  AudioResult<void> connect(pa_context* context, const std::string& source, std::uint16_t channels,
                            std::uint32_t sample_rate) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, sample_rate, static_cast<std::uint8_t>(channels)};
    if (channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
      return std::unexpected(
          AudioError{AudioErrorKind::stream_config_not_supported, "invalid channel count or rate"});
    stream_ = pa_stream_new(context, "Microphone", &spec, nullptr);
    if (!stream_)
      return std::unexpected(
          pulse_error(pa_context_errno(context), AudioErrorKind::stream_config_not_supported));
    pa_stream_set_state_callback(stream_, on_state, this);
    pa_stream_set_read_callback(stream_, on_readable, this);

    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kBufferDuration, &spec));
    buffer_samples_ = attributes.fragsize / sizeof(float);
    gathering_.reserve(buffer_samples_);
    // DONT_MOVE: a vanished source fails the stream instead of moving it to another source.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(stream_, source.c_str(), &attributes, flags) < 0)
      return std::unexpected(pulse_error(pa_context_errno(context)));
    for (;;) {
      pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) return std::unexpected(pulse_error(pa_context_errno(context)));
      connection_->wait();
    }
    // Started once the stream runs, not before its connect: the server then records already,
    // and what it sends meanwhile waits in the queue.
    delivery_ = std::thread([this] { deliver(); });
    pthread_setname_np(delivery_.native_handle(), "audio-input");
    reporting_ = true;
    return {};
  }

  // The stream records from the build on; this only tells whether it still can.
  AudioResult<void> play() override {
    PulseConnection::Lock hold(*connection_);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
      return std::unexpected(AudioError{AudioErrorKind::device_not_available, "stream failed"});
    return {};
  }

 private:
  static void on_state(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseInputStream*>(userdata);
    if (pa_stream_get_state(stream) == PA_STREAM_FAILED && self->reporting_) {
      self->reporting_ = false;
      // The source went away (unplugged, unloaded, its server gone): the device is lost, and
      // with it the buffer it was filling.
      self->gathering_.clear();
      int code = pa_context_errno(pa_stream_get_context(stream));
      self->on_error_(AudioError{AudioErrorKind::device_not_available, pa_strerror(code)});
    }
    PulseConnection::wake(self->connection_->loop());
  }

  static void on_readable(pa_stream* stream, std::size_t, void* userdata) {
    auto* self = static_cast<PulseInputStream*>(userdata);
    bool queued = false;
    for (;;) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
      if (data)  // null data is a hole in the stream: nothing to hand on
        queued |= self->gather(
            std::span<const float>(static_cast<const float*>(data), bytes / sizeof(float)));
      pa_stream_drop(stream);
    }
    if (queued) self->queue_ready_.notify_one();
  }

  // With the loop locked: true when a whole buffer was queued.
  bool gather(std::span<const float> samples) {
    bool queued = false;
    while (!samples.empty()) {
      std::size_t taken = std::min(buffer_samples_ - gathering_.size(), samples.size());
      gathering_.insert(gathering_.end(), samples.begin(), samples.begin() + taken);
      samples = samples.subspan(taken);
      if (gathering_.size() < buffer_samples_) break;
      enqueue(gathering_);
      gathering_.clear();
      queued = true;
    }
    return queued;
  }

  void enqueue(std::span<const float> samples) {
    std::lock_guard<std::mutex> hold(queue_mutex_);
    std::vector<float> buffer;
    if (!spare_.empty()) {
      buffer = std::move(spare_.back());
      spare_.pop_back();
    }
    buffer.assign(samples.begin(), samples.end());
    queue_.push_back(std::move(buffer));
  }

  void deliver() {
    std::unique_lock<std::mutex> hold(queue_mutex_);
    for (;;) {
      queue_ready_.wait(hold, [this] { return closing_ || !queue_.empty(); });
      // A buffer the device delivered before the stream was stopped is still handed on.
      if (queue_.empty()) return;
      std::vector<float> buffer = std::move(queue_.front());
      queue_.pop_front();
      hold.unlock();
      on_data_(buffer);
      hold.lock();
      if (spare_.size() < kSpareBuffers) spare_.push_back(std::move(buffer));
    }
  }

  static constexpr std::size_t kSpareBuffers = 8;

  std::shared_ptr<PulseConnection> connection_;
  DataCallback on_data_;
  ErrorCallback on_error_;
  pa_stream* stream_ = nullptr;
  bool reporting_ = false;          // errors after the build go to on_error_; loop lock held
  std::size_t buffer_samples_ = 0;  // all channels of one buffer
  std::vector<float> gathering_;    // the buffer being filled; loop lock held

  std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  std::deque<std::vector<float>> queue_;
  std::vector<std::vector<float>> spare_;  // storage of delivered buffers, kept for reuse
  bool closing_ = false;
  std::thread delivery_;
};

PulseAudioInput::PulseAudioInput(std::optional<std::string> server)
    : connection_(std::make_shared<PulseConnection>(std::move(server))) {}

PulseAudioInput::~PulseAudioInput() = default;

std::optional<InputDevice> PulseAudioInput::default_input_device() {
  PulseConnection::Lock hold(*connection_);
  if (!connection_->context()) return std::nullopt;
  std::string source = connection_->default_source();
  if (source.empty()) return std::nullopt;
  return InputDevice{source};
}

AudioResult<std::vector<InputDevice>> PulseAudioInput::devices() {
  PulseConnection::Lock hold(*connection_);
  auto context = connection_->context();
  if (!context) {
    AudioError error = context.error();
    error.kind = AudioErrorKind::backend_specific;
    return std::unexpected(error);
  }
  struct Query {
    pa_threaded_mainloop* loop;
    std::vector<InputDevice> devices;
    int error = 0;
  } query{connection_->loop(), {}};
  auto on_info = [](pa_context* c, const pa_source_info* info, int eol, void* userdata) {
    auto* into = static_cast<Query*>(userdata);
    if (eol < 0) into->error = pa_context_errno(c);
    if (eol == 0 && info && info->monitor_of_sink == PA_INVALID_INDEX)
      into->devices.push_back(InputDevice{info->name});
    PulseConnection::wake(into->loop);
  };
  if (!connection_->await(pa_context_get_source_info_list(*context, on_info, &query)))
    query.error = pa_context_errno(*context);
  if (query.error)
    return std::unexpected(AudioError{AudioErrorKind::backend_specific, pa_strerror(query.error)});
  return std::move(query.devices);
}

bool PulseAudioInput::offers_input(const InputDevice& device) {
  PulseConnection::Lock hold(*connection_);
  auto context = connection_->context();
  if (!context) return false;
  auto source = connection_->source(device.id);
  return source && source->channels > 0;
}

AudioResult<std::string> PulseAudioInput::device_name(const InputDevice& device) {
  PulseConnection::Lock hold(*connection_);
  auto context = connection_->context();
  if (!context) return std::unexpected(context.error());
  auto source = connection_->source(device.id);
  if (!source) return std::unexpected(pulse_error(source.error()));
  return source->description;
}

AudioResult<InputConfig> PulseAudioInput::default_input_config(const InputDevice& device) {
  PulseConnection::Lock hold(*connection_);
  auto context = connection_->context();
  if (!context) return std::unexpected(context.error());
  auto source = connection_->source(device.id);
  if (!source) return std::unexpected(pulse_error(source.error()));
  // The server converts to whatever the stream asks for: 32-bit float is always offered.
  return InputConfig{source->channels, source->rate, SampleFormat::f32};
}

AudioResult<std::shared_ptr<InputStream>> PulseAudioInput::build_input_stream(
    const InputDevice& device, std::uint16_t channels, std::uint32_t sample_rate,
    DataCallback on_data, ErrorCallback on_error) {
  // Declared before the lock: a stream that failed to connect is freed after unlocking.
  auto stream =
      std::make_shared<PulseInputStream>(connection_, std::move(on_data), std::move(on_error));
  {
    PulseConnection::Lock hold(*connection_);
    auto context = connection_->context();
    if (!context) return std::unexpected(context.error());
    if (auto connected = stream->connect(*context, device.id, channels, sample_rate); !connected)
      return std::unexpected(connected.error());
  }
  return stream;
}

AudioInput& system_audio_input() {
  // Never destroyed: streams may still deliver while the process exits.
  static auto* input = new PulseAudioInput();
  return *input;
}

}  // namespace quillwave
