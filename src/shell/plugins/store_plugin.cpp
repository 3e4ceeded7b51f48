// The store plugin: JSON key-value files in the application's data folder.
//
// Page protocol ("plugin:store|CMD" with an arguments object):
//   load {path}           -> resource id (number) of the store of path, loading the file on first
//                            use; the same id for the same path for the whole run
//   get_store {path}      -> that id, or null when path is not loaded
//   get {rid, key, first?} -> [value, exists]; value is null when the key does not exist; with
//                            `first`, a list value comes with at most its first `first` items
//   set {rid, key, value} -> null
//   has {rid, key}        -> boolean
//   delete {rid, key}     -> boolean: whether the key existed
//   clear {rid}, reset {rid} -> null; the store becomes empty
//   keys {rid}            -> array of keys
//   values {rid}          -> array of values
//   entries {rid}         -> array of [key, value]
//   length {rid}          -> number of keys
//   reload {rid}          -> null; the values are read again from the file
//   save {rid}            -> null once the file is written
// Paths are relative to the data folder and may not leave it. Every change is also saved
// automatically 100 ms after the last one.
#include <fmt/format.h>

#include <array>
#include <map>
#include <optional>
#include <system_error>

#include "base/mutexed.hpp"
#include "shell/args.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/store.hpp"
#include "shell/plugins/store_file.hpp"

namespace quillwave {

namespace {

using nlohmann::json;
using StoreCommand = Result<json> (*)(Store& store, const PluginCall& call);

Result<json> with_key(Store& store, const PluginCall& call,
                      json (*body)(json& values, const std::string& key, bool& changed)) {
  auto key = Args(call.args, call.command).text("key");
  if (!key) return fail(key.error());
  return store.update([&](json& values, bool& changed) { return body(values, *key, changed); });
}

Result<json> to_null(Result<void> done) {
  if (!done) return fail(done.error());
  return nullptr;
}

// The commands that work on an open store, sorted by name.
constexpr std::array<std::pair<std::string_view, StoreCommand>, 12> kStoreCommands = {{
    {"clear",
     [](Store& store, const PluginCall&) {
       return store.update([](json& values, bool& changed) {
         values = json::object();
         changed = true;
         return json(nullptr);
       });
     }},
    {"delete",
     [](Store& store, const PluginCall& call) {
       return with_key(store, call, [](json& values, const std::string& key, bool& changed) {
         changed = values.erase(key) > 0;
         return json(changed);
       });
     }},
    {"entries",
     [](Store& store, const PluginCall&) {
       return store.update([](json& values, bool&) {
         json entries = json::array();
         for (auto& [key, value] : values.items()) entries.push_back(json::array({key, value}));
         return entries;
       });
     }},
    {"get",
     [](Store& store, const PluginCall& call) -> Result<json> {
       Args args(call.args, call.command);
       auto key = args.text("key");
       if (!key) return fail(key.error());
       // A list edited by hand may be of any length; a reader that shows only its head takes
       // only that across to the page.
       std::optional<std::uint64_t> first;
       if (!args.optional("first").is_null()) {
         auto count = args.unsigned_number("first");
         if (!count) return fail(count.error());
         first = *count;
       }
       return store.update([&](json& values, bool&) {
         auto found = values.find(*key);
         if (found == values.end()) return json::array({nullptr, false});
         if (!first || !found->is_array() || found->size() <= *first)
           return json::array({*found, true});
         json head(found->begin(), found->begin() + static_cast<std::ptrdiff_t>(*first));
         return json::array({std::move(head), true});
       });
     }},
    {"has",
     [](Store& store, const PluginCall& call) {
       return with_key(store, call, [](json& values, const std::string& key, bool&) {
         return json(values.contains(key));
       });
     }},
    {"keys",
     [](Store& store, const PluginCall&) {
       return store.update([](json& values, bool&) {
         json keys = json::array();
         for (auto& [key, value] : values.items()) keys.push_back(key);
         return keys;
       });
     }},
    {"length",
     [](Store& store, const PluginCall&) {
       return store.update([](json& values, bool&) { return json(values.size()); });
     }},
    {"reload", [](Store& store, const PluginCall&) { return to_null(store.reload()); }},
    {"reset",
     [](Store& store, const PluginCall&) {
       // No defaults are configured, so resetting empties the store.
       return store.update([](json& values, bool& changed) {
         values = json::object();
         changed = true;
         return json(nullptr);
       });
     }},
    {"save", [](Store& store, const PluginCall&) { return to_null(store.save()); }},
    {"set",
     [](Store& store, const PluginCall& call) -> Result<json> {
       Args args(call.args, call.command);
       auto key = args.text("key");
       if (!key) return fail(key.error());
       auto value = args.value("value");
       if (!value) return fail(value.error());
       return store.update([&](json& values, bool& changed) {
         values[*key] = **value;
         changed = true;
         return json(nullptr);
       });
     }},
    {"values",
     [](Store& store, const PluginCall&) {
       return store.update([](json& values, bool&) {
         json list = json::array();
         for (auto& [key, value] : values.items()) list.push_back(value);
         return list;
       });
     }},
}};

static_assert(std::ranges::is_sorted(kStoreCommands, {},
                                     &std::pair<std::string_view, StoreCommand>::first));

class FileStorePlugin : public StorePlugin {
 public:
  explicit FileStorePlugin(std::filesystem::path data_folder)
      : data_folder_(std::move(data_folder)) {}

  // Writes what the automatic save has not written yet.
  ~FileStorePlugin() override {
    if (auto registry = registry_.lock())
      for (auto& [rid, store] : (*registry)->by_rid) (void)store->flush();
  }

  std::string_view name() const override { return "store"; }

  Result<json> call(const PluginCall& call) override {
    try {
      return dispatch(call);
    } catch (const std::exception& error) {
      return fail(fmt::format("plugin:store|{} failed: {}", call.command, error.what()));
    }
  }

  Result<void> open(std::string_view path) override {
    auto opened = open_store(path);
    if (!opened) return fail(opened.error());
    return {};
  }

  json get(std::string_view path, std::string_view key) override {
    auto store = loaded_store(path);
    if (!store) return nullptr;
    auto value = store->update([&](json& values, bool&) {
      auto found = values.find(key);
      return found == values.end() ? json(nullptr) : *found;
    });
    return value ? *value : json(nullptr);
  }

 private:
  struct Registry {
    std::map<std::string, std::uint64_t> rid_by_path;
    std::map<std::uint64_t, std::shared_ptr<Store>> by_rid;
    std::uint64_t next_rid = 1;
  };

  Result<json> dispatch(const PluginCall& call) {
    Args args(call.args, call.command);
    if (call.command == "load") {
      auto path = args.text("path");
      if (!path) return fail(path.error());
      auto rid = open_store(*path);
      if (!rid) return fail(rid.error());
      return *rid;
    }
    if (call.command == "get_store") {
      auto path = args.text("path");
      if (!path) return fail(path.error());
      auto normal = normalize_store_path(*path);
      if (!normal) return fail(normal.error());
      auto registry = registry_.lock();
      if (!registry) return fail("Failed to lock the store registry");
      auto found = (*registry)->rid_by_path.find(normal->generic_string());
      if (found == (*registry)->rid_by_path.end()) return nullptr;
      return found->second;
    }
    auto command = std::ranges::lower_bound(kStoreCommands, call.command, {},
                                            &std::pair<std::string_view, StoreCommand>::first);
    if (command == kStoreCommands.end() || command->first != call.command)
      return fail(not_implemented_text(name(), call.command));
    auto rid = args.unsigned_number("rid");
    if (!rid) return fail(rid.error());
    auto store = store_by_rid(*rid);
    if (!store) return fail(fmt::format("No store is loaded with resource id {}", *rid));
    return command->second(*store, call);
  }

  Result<std::uint64_t> open_store(std::string_view path) {
    auto normal = normalize_store_path(path);
    if (!normal) return fail(normal.error());
    auto registry = registry_.lock();
    if (!registry) return fail("Failed to lock the store registry");
    std::string key = normal->generic_string();
    if (auto found = (*registry)->rid_by_path.find(key); found != (*registry)->rid_by_path.end())
      return found->second;
    std::error_code error;
    std::filesystem::create_directories(data_folder_, error);
    if (error)
      return fail(fmt::format("Failed to create the data folder {}: {}", data_folder_.string(),
                              error.message()));
    std::uint64_t rid = (*registry)->next_rid++;
    (*registry)->by_rid[rid] = std::make_shared<Store>(FolderFile{data_folder_, *normal}, key);
    (*registry)->rid_by_path[key] = rid;
    return rid;
  }

  std::shared_ptr<Store> store_by_rid(std::uint64_t rid) {
    auto registry = registry_.lock();
    if (!registry) return nullptr;
    auto found = (*registry)->by_rid.find(rid);
    return found == (*registry)->by_rid.end() ? nullptr : found->second;
  }

  std::shared_ptr<Store> loaded_store(std::string_view path) {
    auto normal = normalize_store_path(path);
    if (!normal) return nullptr;
    auto registry = registry_.lock();
    if (!registry) return nullptr;
    auto found = (*registry)->rid_by_path.find(normal->generic_string());
    if (found == (*registry)->rid_by_path.end()) return nullptr;
    return (*registry)->by_rid[found->second];
  }

  std::filesystem::path data_folder_;
  Mutexed<Registry> registry_;
};

}  // namespace

std::unique_ptr<StorePlugin> make_store_plugin(std::filesystem::path data_folder) {
  return std::make_unique<FileStorePlugin>(std::move(data_folder));
}

}  // namespace quillwave
