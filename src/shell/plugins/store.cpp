#include "shell/plugins/store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "shell/async_runtime.hpp"
#include "shell/plugins/store_file.hpp"

namespace quillwave {

namespace {

constexpr std::chrono::milliseconds kAutosaveDelay{100};

}  // namespace

Store::Store(FolderFile file, std::string name) : file_(std::move(file)), name_(std::move(name)) {
  LoadedStore loaded = load_store_file(file_);
  auto record = record_.lock();
  (*record)->values = std::move(loaded.values);
  (*record)->keep_aside_error = std::move(loaded.keep_aside_error);
}

void Store::schedule_autosave(Record& record) {
  // Made at the first change, so that a store only read starts no workers. Re-arming cancels
  // the pending wait, so a burst of changes gives one save.
  if (!record.autosave) record.autosave.emplace(async_runtime().get_executor());
  record.autosave->expires_after(kAutosaveDelay);
  record.autosave->async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
    if (error) return;
    // A failed automatic save is tried again on the next change; an explicit save reports it.
    if (auto store = weak.lock()) (void)store->save();
  });
}

Result<void> Store::make_room_for_save() {
  {
    auto record = record_.lock();
    if (!record) return fail(lock_error_text());
    if ((*record)->keep_aside_error.empty()) return {};
  }
  if (auto aside = keep_malformed_file_aside(file_); !aside)
    return fail(fmt::format(
        "Failed to save store {}: {} holds no valid store and could not be kept aside, so it "
        "is left as it is: {}",
        name_, (file_.folder / file_.relative).string(), aside.error()));
  if (auto record = record_.lock()) (*record)->keep_aside_error.clear();
  return {};
}

Result<void> Store::save() {
  std::lock_guard<std::mutex> hold_file(file_mutex_);
  if (auto room = make_room_for_save(); !room) return room;
  std::string text;
  std::uint64_t changes = 0;
  {
    auto record = record_.lock();
    if (!record) return fail(lock_error_text());
    text = store_file_text((*record)->values);
    changes = (*record)->changes;
  }
  std::error_code error;
  std::filesystem::create_directories(file_.folder, error);  // the write makes those below it
  if (error)
    return fail(fmt::format("Failed to save store {}: cannot create {}: {}", name_,
                            file_.folder.string(), error.message()));
  if (auto written = write_file_atomically(file_, text); !written)
    return fail(fmt::format("Failed to save store {}: {}", name_, written.error()));
  if (auto record = record_.lock())
    (*record)->saved_changes = std::max((*record)->saved_changes, changes);
  return {};
}

Result<void> Store::flush() {
  {
    auto record = record_.lock();
    if (!record) return fail(lock_error_text());
    if ((*record)->changes == (*record)->saved_changes) return {};
  }
  return save();
}

Result<void> Store::reload() {
  std::lock_guard<std::mutex> hold_file(file_mutex_);
  LoadedStore loaded = load_store_file(file_);
  auto record = record_.lock();
  if (!record) return fail(lock_error_text());
  (*record)->values = std::move(loaded.values);
  (*record)->keep_aside_error = std::move(loaded.keep_aside_error);
  (*record)->saved_changes = (*record)->changes;
  if ((*record)->autosave) (*record)->autosave->cancel();
  return {};
}

std::string Store::lock_error_text() const {
  return fmt::format("Failed to lock store {}", name_);
}

}  // namespace quillwave
