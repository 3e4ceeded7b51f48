#pragma once
// Helpers for tests against a real PulseAudio server: a server of the test's own, devices of the
// test's own (a null sink whose monitor feeds a virtual source), fed by pacat/paplay.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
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

// A child process that runs until it is ended, or until the test process ends however it
// ends: a server left behind by a test that crashed or was killed would run on for good.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    std::string name = argv.front();
    argv.insert(argv.begin(), {"setpriv", "--pdeathsig", "TERM"});
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0)
      throw std::runtime_error("cannot start " + name);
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

// A PulseAudio server for one test process, like the test environment's: a null sink
// "qw_speaker" whose monitor feeds the default source "qw_microphone" (48 kHz stereo, described
// "Test_Microphone"), with silence playing. Tests that load and unload modules side by side on
// one server can make it abort, so each test process talks to a server of its own: the
// constructor points PULSE_SERVER (and so every client this process starts) at it.
class PrivatePulseServer {
 public:
  PrivatePulseServer() {
    const std::filesystem::path& folder = folder_.path;
    std::filesystem::path runtime = folder / "pulse";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::filesystem::path config = folder / "server.pa";
    std::ofstream(config)
        << "load-module module-native-protocol-unix auth-anonymous=1 socket="
        << (runtime / "native").string() << "\n"
        << "load-module module-null-sink sink_name=qw_speaker rate=48000 channels=2 "
           "sink_properties=device.description=Test_Speaker\n"
        << "load-module module-virtual-source source_name=qw_microphone master=qw_speaker.monitor "
           "source_properties=device.description=Test_Microphone\n"
        << "set-default-sink qw_speaker\nset-default-source qw_microphone\n";
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + (runtime / "native").string()).c_str(), 1);
    server_ = std::make_unique<Child>(std::vector<std::string>{
        // Off the session bus, where the test environment's server holds
        // PulseAudio's name.
        "env", "DBUS_SESSION_BUS_ADDRESS=disabled:", "pulseaudio", "-n", "-F", config.string(),
        "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit",
        "--log-target=file:" + (folder / "server.log").string()});
    for (int attempt = 0; std::system("pactl info >/dev/null 2>&1") != 0; ++attempt) {
      if (attempt == 200) throw std::runtime_error("the test's PulseAudio server did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    silence_ = std::make_unique<Child>(std::vector<std::string>{
        "pacat", "--playback", "--device=qw_speaker", "--rate=48000", "--channels=2",
        "--format=s16le", "--latency-msec=40", "/dev/zero"});
  }

 private:
  // A short path of its own, since the socket's path must fit a Unix socket address; removed
  // last, after the server has ended.
  struct Folder {
    Folder() {
      char name[] = "/tmp/qwpa.XXXXXX";
      if (!mkdtemp(name)) throw std::runtime_error("cannot make a folder for PulseAudio");
      path = name;
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
  };

  Folder folder_;
  std::unique_ptr<Child> server_;
  std::unique_ptr<Child> silence_;
};

// A microphone of the test's own: a null sink, a virtual source on its monitor, and endless
// silence playing into the sink so that the source delivers continuously. The silence asks for
// 40 ms of latency, so that the sink renders 10 ms at a time, as a capture device delivers: a
// null sink otherwise renders two seconds at a time, and its monitor delivers in bursts.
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
        "--channels=" + std::to_string(channels), "--format=s16le", "--latency-msec=40",
        "/dev/zero"});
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
