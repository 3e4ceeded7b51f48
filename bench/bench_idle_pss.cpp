// Memory of the idle program: the PSS of the program and all its WebKit child processes 10 s
// after start with the window hidden, against a bare GTK window holding a WebKitGTK view on an
// empty page, measured the same way in the same run.
#include <dirent.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr auto kIdle = std::chrono::seconds(10);

// The bare reference: what any program with a hidden web view pays.
int run_bare_webview() {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 95);
  gtk_widget_realize(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "", nullptr);
  gtk_main();
  return 0;
}

std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> parent_of;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    parent_of[pid] = ppid;
  }
  if (proc) closedir(proc);
  return parent_of;
}

long pss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value;
  while (rollup >> key) {
    if (key == "Pss:" && rollup >> value) return value;
    rollup.ignore(1 << 12, '\n');
  }
  return 0;
}

// The process and every descendant (WebKit's web and network processes, their sandbox).
long tree_pss_kib(pid_t root, int& processes) {
  auto parent_of = parents();
  std::vector<pid_t> tree = {root};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (auto [pid, ppid] : parent_of)
      if (ppid == tree[i]) tree.push_back(pid);
  long total = 0;
  for (pid_t pid : tree) total += pss_kib(pid);
  processes = static_cast<int>(tree.size());
  return total;
}

long measure(std::vector<std::string> command, const char* name) {
  std::vector<char*> argv;
  for (auto& part : command) argv.push_back(part.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    return 0;
  }
  std::this_thread::sleep_for(kIdle);
  int processes = 0;
  long pss = tree_pss_kib(pid, processes);
  std::printf("%-28s PSS %7.1f MiB in %d processes\n", name, pss / 1024.0, processes);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // let its WebKit children go
  return pss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--bare") return run_bare_webview();
  long program = measure({QW_PROGRAM}, "quillwave (hidden window)");
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
  long bare = measure({self, "--bare"}, "bare GTK + WebKitGTK view");
  std::printf("RATIO idle_pss_vs_bare_webview %.3f\n",
              bare > 0 ? static_cast<double>(program) / bare : 0);
  return 0;
}
