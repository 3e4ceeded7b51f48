#pragma once
// A scripted audio input layer for unit tests of the recorder's and the test's logic: devices,
// configurations and failures are set by the test, which also plays the device's threads by
// calling the streams' callbacks.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_input.hpp"

namespace quillwave::testing {

class FakeAudioInput : public AudioInput {
 public:
  struct Device {
    std::string id;
    std::optional<std::string> name;  // none: the name cannot be read
    bool input = true;
    AudioResult<InputConfig> config = InputConfig{2, 48000};
  };

  // What the layer knows of one built stream; outlives the stream itself.
  struct Built {
    std::string device;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    DataCallback on_data;
    ErrorCallback on_error;
    int plays = 0;
    bool released = false;
  };

  std::vector<Device> devices_list;
  std::optional<std::string> default_id;
  std::optional<AudioError> list_error, build_error, play_error;
  std::function<void()> during_build;      // runs inside build_input_stream
  std::function<void(Built&)> on_release;  // runs inside the stream's release
  std::vector<std::shared_ptr<Built>> built;

  // A stored stream and its callback's handle on the recorder hold each other; a test that
  // ends while recording leaves them to this.
  ~FakeAudioInput() override {
    on_release = nullptr;
    for (auto& stream : built) stream->on_data = nullptr;
  }

  std::optional<InputDevice> default_input_device() override {
    if (!default_id) return std::nullopt;
    return InputDevice{*default_id};
  }
  AudioResult<std::vector<InputDevice>> devices() override {
    if (list_error) return std::unexpected(*list_error);
    std::vector<InputDevice> all;
    for (const Device& device : devices_list) all.push_back({device.id});
    return all;
  }
  bool offers_input(const InputDevice& device) override { return find(device).input; }
  AudioResult<std::string> device_name(const InputDevice& device) override {
    const Device& found = find(device);
    if (!found.name) return std::unexpected(AudioError{{}, "unreadable name"});
    return *found.name;
  }
  AudioResult<InputConfig> default_input_config(const InputDevice& device) override {
    return find(device).config;
  }
  AudioResult<std::shared_ptr<InputStream>> build_input_stream(const InputDevice& device,
                                                               std::uint16_t channels,
                                                               std::uint32_t sample_rate,
                                                               DataCallback on_data,
                                                               ErrorCallback on_error) override {
    if (during_build) during_build();
    if (build_error) return std::unexpected(*build_error);
    auto record = std::make_shared<Built>(
        Built{device.id, channels, sample_rate, std::move(on_data), std::move(on_error)});
    built.push_back(record);
    return std::make_shared<Stream>(*this, record);
  }

  Built& last() { return *built.back(); }

 private:
  class Stream : public InputStream {
   public:
    Stream(FakeAudioInput& owner, std::shared_ptr<Built> record)
        : owner_(owner), record_(std::move(record)) {}
    ~Stream() override {
      if (owner_.on_release) owner_.on_release(*record_);
      record_->released = true;
    }
    AudioResult<void> play() override {
      ++record_->plays;
      if (owner_.play_error) return std::unexpected(*owner_.play_error);
      return {};
    }

   private:
    FakeAudioInput& owner_;
    std::shared_ptr<Built> record_;
  };

  const Device& find(const InputDevice& device) {
    for (const Device& candidate : devices_list)
      if (candidate.id == device.id) return candidate;
    static const Device absent{
        "", std::nullopt, false,
        std::unexpected(AudioError{AudioErrorKind::device_not_available, "gone"})};
    return absent;
  }
};

}  // namespace quillwave::testing
