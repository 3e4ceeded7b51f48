#pragma once
// Helpers for tests against the PulseAudio server of the test environment: devices of a test's
// own (a null sink whose monitor feeds a virtual source), fed by pacat/paplay.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace quillwave::testing {

// Runs a command line and answers its standard output; throws when it fails.
inline std::string run_command(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  char chunk[256];
  while (std::size_t read = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, read);
  if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command + "\n" + output);
  return output;
}

// A child process that runs until it is ended.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0)
      throw std::runtime_error("cannot start " + argv[0]);
  }
  ~Child() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

 private:
  pid_t pid_ = 0;
};

// A microphone of the test's own: a null sink, a virtual source on its monitor, and endless
// silence playing into the sink so that the source delivers continuously.
class TestMicrophone {
 public:
  TestMicrophone(const std::string& tag, const std::string& description, int rate, int channels)
      : sink_("qwt_" + tag + "_" + std::to_string(getpid()) + "_sink"), description_(description) {
    std::string spec = " rate=" + std::to_string(rate) + " channels=" + std::to_string(channels);
    sink_module_ = load("module-null-sink sink_name=" + sink_ + spec +
                        " sink_properties=device.description=" + sink_ + "_speaker");
    source_module_ =
        load("module-virtual-source source_name=" + sink_ + "_mic master=" + sink_ + ".monitor" +
             spec + " source_properties=device.description=" + description_);
    silence_ = std::make_unique<Child>(std::vector<std::string>{
        "pacat", "--playback", "--device=" + sink_, "--rate=" + std::to_string(rate),
        "--channels=" + std::to_string(channels), "--format=s16le", "/dev/zero"});
  }
  ~TestMicrophone() {
    silence_.reset();
    try {
      unload_source();
      run_command("pactl unload-module " + sink_module_);
    } catch (...) {
    }
  }

  const std::string& sink() const { return sink_; }
  const std::string& description() const { return description_; }

  // Plays a sound file into the sink in real time; returns when it has been played.
  void play(const std::string& wav) const {
    run_command("paplay --device=" + sink_ + " " + wav + " 2>&1");
  }

  void unload_source() {
    if (source_module_.empty()) return;
    run_command("pactl unload-module " + source_module_);
    source_module_.clear();
  }

 private:
  static std::string load(const std::string& module) {
    std::string index = run_command("pactl load-module " + module);
    while (!index.empty() && (index.back() == '\n' || index.back() == ' ')) index.pop_back();
    return index;
  }

  std::string sink_, description_, sink_module_, source_module_;
  std::unique_ptr<Child> silence_;
};

}  // namespace quillwave::testing
