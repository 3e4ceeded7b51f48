// Loading a settings.json that holds a 50 MB history, as the program does at start (read, parse
// within the depth limit), against the JSON library's plain parse of the same text: median of
// five loads each, side by side in one run. Also shown: the page's save of that history, a
// `plugin:store|set` message read by the bridge on the main loop.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "shell/bridge_router.hpp"
#include "shell/plugins/store_file.hpp"

namespace quillwave {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kHistoryBytes = 50 << 20;
constexpr int kRounds = 5;

nlohmann::json history_of_about(std::size_t bytes) {
  nlohmann::json history = nlohmann::json::array();
  std::size_t size = 0;
  for (int i = 0; size < bytes; ++i) {
    nlohmann::json entry = {
        {"id", "3f2b8c1e-6a4d-4e0b-9c7a-" + std::to_string(100000000000 + i)},
        {"text", "Dictated note number " + std::to_string(i) +
                     ", a sentence or two of ordinary length, as a person speaks them."},
        {"timestamp", 1765000000000 + 60000LL * i},
        {"duration", 5 + i % 40},
        {"wasPolished", i % 3 == 0},
    };
    size += entry.dump().size() + 1;
    history.push_back(std::move(entry));
  }
  return history;
}

template <class Work>
double median_seconds(Work&& work) {
  std::vector<double> seconds;
  for (int round = 0; round < kRounds; ++round) {
    auto began = Clock::now();
    work();
    seconds.push_back(std::chrono::duration<double>(Clock::now() - began).count());
  }
  std::nth_element(seconds.begin(), seconds.begin() + kRounds / 2, seconds.end());
  return seconds[kRounds / 2];
}

int run() {
  // The file as the store writes it, indented: sized to 50 MB by the history's length.
  nlohmann::json history = history_of_about(kHistoryBytes);
  auto text_of = [&] {
    return store_file_text({{"language", "en"}, {"keepHistory", true}, {"history", history}});
  };
  std::string text = text_of();
  history.get_ref<nlohmann::json::array_t&>().resize(history.size() * kHistoryBytes / text.size());
  text = text_of();
  auto folder = std::filesystem::temp_directory_path() /
                ("quillwave-bench-store-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  auto file = folder / "settings.json";
  std::ofstream(file, std::ios::binary) << text;
  auto file_bytes = std::filesystem::file_size(file);

  std::size_t entries = 0;
  double load = median_seconds([&] {
    LoadedStore loaded = load_store_file(FolderFile{folder, "settings.json"});
    entries = loaded.values["history"].size();
  });
  double floor = median_seconds([&] {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::json plain = nlohmann::json::parse(text.str());
    if (plain["history"].size() != entries) std::abort();
  });
  std::string save = nlohmann::json{{"id", 7},
                                    {"cmd", "plugin:store|set"},
                                    {"args", {{"rid", 1}, {"key", "history"}, {"value", history}}}}
                         .dump();
  double message = median_seconds([&] {
    if (!parse_page_message(save)) std::abort();
  });
  std::filesystem::remove_all(folder);

  std::printf("settings.json of %.1f MiB, %zu history entries\n", file_bytes / 1048576.0, entries);
  std::printf("load: %.3f s (plain parse %.3f s); the page's save of it read: %.3f s\n", load,
              floor, message);
  std::printf("RATIO store_load_50mb_history %.3f\n", load / floor);
  return 0;
}

}  // namespace
}  // namespace quillwave

int main() {
  return quillwave::run();
}
