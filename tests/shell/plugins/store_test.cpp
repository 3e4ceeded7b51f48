#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <set>
#include <thread>

#include "plugin_harness.hpp"
#include "shell/plugins/plugins.hpp"

namespace quillwave {
namespace {

using nlohmann::json;
using testing::invoke;
using testing::read_file;
using testing::write_file;

struct StoreTest : ::testing::Test {
  testing::TempFolder temp;
  std::filesystem::path data = temp.path() / "com.quillwave.app";
  std::filesystem::path settings = data / "settings.json";

  // Loads path and answers its resource id.
  static json load(StorePlugin& store, std::string_view path) {
    auto rid = invoke(store, "load", {{"path", path}});
    EXPECT_TRUE(rid) << rid.error();
    return rid ? *rid : json();
  }
  static json call(StorePlugin& store, std::string_view command, json args) {
    auto answer = invoke(store, command, args);
    EXPECT_TRUE(answer) << command << ": " << answer.error();
    return answer ? *answer : json("failed");
  }
  static json on_disk(const std::filesystem::path& file) {
    return json::parse(read_file(file), nullptr, false);
  }
  // The names in a folder: a save leaves no temporary file behind.
  static std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.insert(entry.path().filename().string());
    return names;
  }
};

TEST_F(StoreTest, SavedValuesAreThereForTheNextRun) {
  {
    auto store = make_store_plugin(data);
    json rid = load(*store, "settings.json");
    call(*store, "set", {{"rid", rid}, {"key", "hotkey"}, {"value", "Cmd+Shift+K"}});
    call(*store, "set", {{"rid", rid}, {"key", "history"}, {"value", {{{"id", "1"}}}}});
    EXPECT_EQ(call(*store, "save", {{"rid", rid}}), json(nullptr));
  }
  EXPECT_EQ(names_in(data), std::set<std::string>{"settings.json"});
  auto store = make_store_plugin(data);
  json rid = load(*store, "settings.json");
  EXPECT_EQ(call(*store, "get", {{"rid", rid}, {"key", "hotkey"}}), json({"Cmd+Shift+K", true}));
  EXPECT_EQ(call(*store, "get", {{"rid", rid}, {"key", "nope"}}), json({nullptr, false}));
  EXPECT_EQ(call(*store, "length", {{"rid", rid}}), json(2));
}

TEST_F(StoreTest, OnePathIsOneStoreForTheNativeSideAndThePage) {
  auto store = make_store_plugin(data);
  EXPECT_EQ(call(*store, "get_store", {{"path", "settings.json"}}), json(nullptr));
  EXPECT_EQ(store->get("settings.json", "hotkey"), json(nullptr));
  ASSERT_TRUE(store->open("settings.json"));
  json rid = call(*store, "get_store", {{"path", "settings.json"}});
  ASSERT_TRUE(rid.is_number_unsigned()) << rid;
  EXPECT_EQ(load(*store, "settings.json"), rid);
  EXPECT_EQ(load(*store, "./settings.json"), rid);
  EXPECT_NE(load(*store, "history.json"), rid);

  call(*store, "set", {{"rid", rid}, {"key", "hotkey"}, {"value", "Ctrl+Space"}});
  EXPECT_EQ(store->get("settings.json", "hotkey"), json("Ctrl+Space"));
  EXPECT_EQ(store->get("settings.json", "other"), json(nullptr));
}

TEST_F(StoreTest, CommandsWorkOnTheObject) {
  auto store = make_store_plugin(data);
  json rid = load(*store, "settings.json");
  call(*store, "set", {{"rid", rid}, {"key", "b"}, {"value", 2}});
  call(*store, "set", {{"rid", rid}, {"key", "a"}, {"value", nullptr}});
  EXPECT_EQ(call(*store, "has", {{"rid", rid}, {"key", "a"}}), json(true));
  EXPECT_EQ(call(*store, "get", {{"rid", rid}, {"key", "a"}}), json({nullptr, true}));
  // `first` takes the head of a list across, and leaves any other value whole.
  call(*store, "set", {{"rid", rid}, {"key", "list"}, {"value", {1, 2, 3}}});
  for (auto [first, head] : std::vector<std::pair<json, json>>{
           {2, {1, 2}}, {0, json::array()}, {3, {1, 2, 3}}, {9, {1, 2, 3}}, {nullptr, {1, 2, 3}}})
    EXPECT_EQ(call(*store, "get", {{"rid", rid}, {"key", "list"}, {"first", first}}),
              json({head, true}))
        << first;
  EXPECT_EQ(call(*store, "get", {{"rid", rid}, {"key", "b"}, {"first", 1}}), json({2, true}));
  EXPECT_EQ(call(*store, "get", {{"rid", rid}, {"key", "nope"}, {"first", 1}}),
            json({nullptr, false}));
  EXPECT_EQ(call(*store, "delete", {{"rid", rid}, {"key", "list"}}), json(true));
  EXPECT_EQ(call(*store, "keys", {{"rid", rid}}), json({"a", "b"}));
  EXPECT_EQ(call(*store, "values", {{"rid", rid}}), json({nullptr, 2}));
  EXPECT_EQ(call(*store, "entries", {{"rid", rid}}), json::parse(R"([["a",null],["b",2]])"));
  EXPECT_EQ(call(*store, "delete", {{"rid", rid}, {"key", "a"}}), json(true));
  EXPECT_EQ(call(*store, "delete", {{"rid", rid}, {"key", "a"}}), json(false));
  EXPECT_EQ(call(*store, "has", {{"rid", rid}, {"key", "a"}}), json(false));
  for (std::string_view emptying : {"clear", "reset"}) {
    call(*store, "set", {{"rid", rid}, {"key", "c"}, {"value", 3}});
    EXPECT_EQ(call(*store, emptying, {{"rid", rid}}), json(nullptr));
    EXPECT_EQ(call(*store, "length", {{"rid", rid}}), json(0)) << emptying;
  }

  call(*store, "save", {{"rid", rid}});
  write_file(settings, R"({"edited":"by hand"})");
  EXPECT_EQ(call(*store, "reload", {{"rid", rid}}), json(nullptr));
  EXPECT_EQ(call(*store, "keys", {{"rid", rid}}), json({"edited"}));
}

TEST_F(StoreTest, ChangesAreSavedAutomatically) {
  auto store = make_store_plugin(data);
  json rid = load(*store, "settings.json");
  for (int i = 0; i < 5; ++i) call(*store, "set", {{"rid", rid}, {"key", "n"}, {"value", i}});
  // Poll: a missing file parses as discarded, which compares unequal to everything, even with !=.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(on_disk(settings) == json({{"n", 4}})) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(on_disk(settings), json({{"n", 4}}));
}

TEST_F(StoreTest, PendingChangesAreWrittenWhenThePluginCloses) {
  {
    auto store = make_store_plugin(data);
    json rid = load(*store, "settings.json");
    call(*store, "set", {{"rid", rid}, {"key", "late"}, {"value", true}});
  }
  EXPECT_EQ(on_disk(settings), json({{"late", true}}));
}

TEST_F(StoreTest, AFailedSaveLeavesThePreviousFileIntact) {
  auto store = make_store_plugin(data);
  json rid = load(*store, "settings.json");
  call(*store, "set", {{"rid", rid}, {"key", "kept"}, {"value", 1}});
  call(*store, "save", {{"rid", rid}});
  std::string before = read_file(settings);

  // A file size limit makes the write fail, even for root.
  rlimit unlimited{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  signal(SIGXFSZ, SIG_IGN);
  rlimit small{4, unlimited.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  call(*store, "set", {{"rid", rid}, {"key", "kept"}, {"value", 2}});
  auto saved = invoke(*store, "save", {{"rid", rid}});
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().rfind("Failed to save store settings.json: ", 0), 0u) << saved.error();
  EXPECT_EQ(read_file(settings), before);
  EXPECT_EQ(names_in(data), std::set<std::string>{"settings.json"});
  EXPECT_EQ(store->get("settings.json", "kept"), json(2));  // nothing lost in memory either

  ASSERT_TRUE(invoke(*store, "save", {{"rid", rid}}));
  EXPECT_EQ(on_disk(settings), json({{"kept", 2}}));
}

TEST_F(StoreTest, AMalformedFileIsKeptAsideAndTheStoreStartsEmpty) {
  for (std::string_view damaged : {R"({"hotkey": "Ctrl+)", "[1, 2]", "", "\xff\xfe"}) {
    testing::TempFolder temp;
    auto folder = temp.path() / "data";
    std::filesystem::create_directories(folder);
    write_file(folder / "settings.json", damaged);
    auto store = make_store_plugin(folder);
    json rid = load(*store, "settings.json");
    EXPECT_EQ(call(*store, "length", {{"rid", rid}}), json(0)) << damaged;
    EXPECT_EQ(read_file(folder / "settings.json.corrupt"), damaged);
    call(*store, "set", {{"rid", rid}, {"key", "fresh"}, {"value", 1}});
    call(*store, "save", {{"rid", rid}});
    EXPECT_EQ(read_file(folder / "settings.json.corrupt"), damaged);
    EXPECT_EQ(on_disk(folder / "settings.json"), json({{"fresh", 1}}));
  }
}

// Nesting past the depth limit would overflow the stack in get, entries, values and save.
TEST_F(StoreTest, AFileNestedTooDeeplyIsMalformedAndOneWithinTheLimitLoads) {
  std::filesystem::create_directories(data);
  const std::string deep = R"({"a":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
  write_file(settings, deep);
  const std::string fine = R"({"a":)" + std::string(100, '[') + std::string(100, ']') + "}";
  write_file(data / "fine.json", fine);
  auto store = make_store_plugin(data);
  json rid = load(*store, "settings.json");
  EXPECT_EQ(call(*store, "get", {{"rid", rid}, {"key", "a"}}), json({nullptr, false}));
  EXPECT_EQ(call(*store, "entries", {{"rid", rid}}), json::array());
  EXPECT_EQ(call(*store, "values", {{"rid", rid}}), json::array());
  EXPECT_EQ(call(*store, "save", {{"rid", rid}}), json(nullptr));
  EXPECT_EQ(read_file(data / "settings.json.corrupt"), deep);
  json fine_rid = load(*store, "fine.json");
  EXPECT_EQ(call(*store, "get", {{"rid", fine_rid}, {"key", "a"}})[1], true);
}

TEST_F(StoreTest, EveryMalformedFileKeptAsideHasItsOwnName) {
  std::filesystem::create_directories(data);
  for (std::string_view damaged : {"first {", "second {", "third {"}) {
    write_file(settings, damaged);
    auto store = make_store_plugin(data);
    load(*store, "settings.json");
  }
  EXPECT_EQ(read_file(data / "settings.json.corrupt"), "first {");
  EXPECT_EQ(read_file(data / "settings.json.corrupt.2"), "second {");
  EXPECT_EQ(read_file(data / "settings.json.corrupt.3"), "third {");
}

TEST_F(StoreTest, AMalformedFileThatCannotBeKeptAsideIsNeverSavedOver) {
  // The name with ".corrupt" added is longer than a file name may be: the rename fails, even
  // for root.
  const std::string name = std::string(245, 'n') + ".json";
  std::filesystem::create_directories(data);
  write_file(data / name, "the user's {");
  auto store = make_store_plugin(data);
  json rid = load(*store, name);
  call(*store, "set", {{"rid", rid}, {"key", "fresh"}, {"value", 1}});
  auto saved = invoke(*store, "save", {{"rid", rid}});
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("could not be kept aside"), std::string::npos) << saved.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the automatic save
  EXPECT_EQ(read_file(data / name), "the user's {");

  std::filesystem::remove(data / name);  // the user took the file away: saving may go on
  EXPECT_EQ(call(*store, "save", {{"rid", rid}}), json(nullptr));
  EXPECT_EQ(on_disk(data / name), json({{"fresh", 1}}));
}

TEST_F(StoreTest, AFolderInPlaceOfTheFileIsLeftAloneAndSavingSaysWhy) {
  std::filesystem::create_directories(settings / "inside");
  auto store = make_store_plugin(data);
  json rid = load(*store, "settings.json");
  EXPECT_EQ(call(*store, "length", {{"rid", rid}}), json(0));
  auto saved = invoke(*store, "save", {{"rid", rid}});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().rfind("Failed to save store settings.json: ", 0), 0u) << saved.error();
  EXPECT_TRUE(std::filesystem::is_directory(settings / "inside"));
  EXPECT_EQ(names_in(data), std::set<std::string>{"settings.json"});
}

// Links that stay inside the data folder are followed; one that leads out of it is not, for
// reading or writing: the store starts empty, its file is kept aside, and where the way to
// the file leads out, saving fails and says why.
TEST_F(StoreTest, LinksOutOfTheDataFolderAreNotFollowed) {
  const auto outside = temp.path() / "outside";
  std::filesystem::create_directories(outside);
  write_file(outside / "settings.json", R"({"secret": 1})");
  std::filesystem::create_directories(data / "real");
  std::filesystem::create_directory_symlink(outside, data / "linked");
  std::filesystem::create_directory_symlink("real", data / "inner");
  std::filesystem::create_symlink(outside / "settings.json", settings);
  auto store = make_store_plugin(data);

  json through_folder = load(*store, "linked/settings.json");
  EXPECT_EQ(call(*store, "length", {{"rid", through_folder}}), json(0));
  call(*store, "set", {{"rid", through_folder}, {"key", "planted"}, {"value", 1}});
  auto saved = invoke(*store, "save", {{"rid", through_folder}});
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("leads out of the folder"), std::string::npos) << saved.error();

  json through_file = load(*store, "settings.json");
  EXPECT_EQ(call(*store, "length", {{"rid", through_file}}), json(0));
  call(*store, "set", {{"rid", through_file}, {"key", "fresh"}, {"value", 1}});
  EXPECT_EQ(call(*store, "save", {{"rid", through_file}}), json(nullptr));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(settings)));
  EXPECT_TRUE(std::filesystem::is_symlink(data / "settings.json.corrupt"));  // the user's link

  json inside = load(*store, "inner/h.json");
  call(*store, "set", {{"rid", inside}, {"key", "x"}, {"value", 1}});
  EXPECT_EQ(call(*store, "save", {{"rid", inside}}), json(nullptr));
  EXPECT_EQ(on_disk(data / "real" / "h.json"), json({{"x", 1}}));

  EXPECT_EQ(names_in(outside), std::set<std::string>{"settings.json"});
  EXPECT_EQ(read_file(outside / "settings.json"), R"({"secret": 1})");
}

// The temporary file has a fresh name, made exclusively: one planted under the old fixed name
// is neither written through nor in the way.
TEST_F(StoreTest, APlantedTemporaryFileIsNeitherFollowedNorInTheWay) {
  const auto outside = temp.path() / "outside";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directories(data);
  std::filesystem::create_symlink(outside / "victim", settings.string() + ".tmp");
  auto store = make_store_plugin(data);
  json rid = load(*store, "settings.json");
  call(*store, "set", {{"rid", rid}, {"key", "fresh"}, {"value", 1}});
  EXPECT_EQ(call(*store, "save", {{"rid", rid}}), json(nullptr));
  EXPECT_EQ(on_disk(settings), json({{"fresh", 1}}));
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  EXPECT_EQ(names_in(data), (std::set<std::string>{"settings.json", "settings.json.tmp"}));
}

TEST_F(StoreTest, AMissingFileStartsEmptyAndFoldersAreCreated) {
  auto store = make_store_plugin(data / "deeper");
  json rid = load(*store, "settings.json");
  EXPECT_EQ(call(*store, "length", {{"rid", rid}}), json(0));
  EXPECT_TRUE(std::filesystem::is_directory(data / "deeper"));
  json nested = load(*store, "sub/folder/h.json");
  call(*store, "set", {{"rid", nested}, {"key", "x"}, {"value", 1}});
  call(*store, "save", {{"rid", nested}});
  EXPECT_EQ(on_disk(data / "deeper" / "sub" / "folder" / "h.json"), json({{"x", 1}}));
}

TEST_F(StoreTest, PathsThatLeaveTheDataFolderAreRefused) {
  auto store = make_store_plugin(data);
  for (std::string_view path :
       {"../settings.json", "/etc/passwd", "a/../../x.json", "..", "", ".", "sub/", "./"}) {
    auto loaded = invoke(*store, "load", {{"path", path}});
    EXPECT_FALSE(loaded) << path;
    EXPECT_FALSE(store->open(path)) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "settings.json"));
  EXPECT_EQ(load(*store, "a/../b.json"), load(*store, "b.json"));
}

TEST_F(StoreTest, BadArgumentsGetClearErrors) {
  auto store = make_store_plugin(data);
  json rid = load(*store, "settings.json");
  struct Case {
    std::string_view command;
    json args;
    std::string_view error_part;
  };
  for (auto& [command, args, error_part] : std::initializer_list<Case>{
           {"load", json::object(), "missing required key path"},
           {"load", {{"path", 3}}, "invalid args `path` for command `load`"},
           {"get", {{"rid", rid}}, "missing required key key"},
           {"get", {{"rid", "1"}, {"key", "a"}}, "invalid args `rid` for command `get`"},
           {"get", {{"rid", -1}, {"key", "a"}}, "invalid args `rid`"},
           {"get", {{"rid", 1.5}, {"key", "a"}}, "invalid args `rid`"},
           {"get", {{"rid", 999}, {"key", "a"}}, "No store is loaded with resource id 999"},
           {"get", {{"rid", rid}, {"key", "a"}, {"first", -1}}, "invalid args `first`"},
           {"get", {{"rid", rid}, {"key", "a"}, {"first", "100"}}, "invalid args `first`"},
           {"set", {{"rid", rid}, {"key", "a"}}, "missing required key value"},
           {"set", {{"rid", rid}, {"key", false}, {"value", 1}}, "invalid args `key`"},
           {"keys", json(nullptr), "missing required key rid"},
           {"keys", json::array({1}), "missing required key rid"},
           {"frobnicate", {{"rid", rid}}, "is not implemented"},
       }) {
    auto answer = invoke(*store, command, args);
    ASSERT_FALSE(answer) << command << " " << args;
    EXPECT_NE(answer.error().find(error_part), std::string::npos) << answer.error();
  }
  EXPECT_EQ(call(*store, "length", {{"rid", rid}}), json(0));
}

}  // namespace
}  // namespace quillwave
