#pragma once
// One store: the in-memory JSON object of one file, saved 100 ms after its last change.
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/mutexed.hpp"
#include "base/result.hpp"
#include "platform/atomic_file.hpp"

namespace quillwave {

class Store : public std::enable_shared_from_this<Store> {
 public:
  // Loads file (see load_store_file); name is the path the page knows it by.
  Store(FolderFile file, std::string name);

  // Runs body(values, changed) under the lock and answers its result; a body that sets changed
  // schedules the automatic save.
  template <class Body>
  Result<nlohmann::json> update(Body&& body) {
    auto record = record_.lock();
    if (!record) return fail(lock_error_text());
    bool changed = false;
    nlohmann::json answer = body((*record)->values, changed);
    if (changed) {
      ++(*record)->changes;
      schedule_autosave(**record);
    }
    return answer;
  }

  // Writes the whole object to the file atomically, creating its folder when needed.
  Result<void> save();
  // Saves only when a change has not been written yet.
  Result<void> flush();
  // Replaces the values by what the file holds now; unsaved changes are dropped.
  Result<void> reload();

 private:
  struct Record {
    nlohmann::json values;
    std::uint64_t changes = 0;  // counts changes; equal to saved_changes when nothing is pending
    std::uint64_t saved_changes = 0;
    std::optional<boost::asio::steady_timer> autosave;  // made at the first change
    // Set while the file is malformed and not yet kept aside: saving would destroy it.
    std::string keep_aside_error;
  };

  void schedule_autosave(Record& record);
  // Keeps a malformed file aside before the first save over it; file_mutex_ held.
  Result<void> make_room_for_save();
  std::string lock_error_text() const;

  FolderFile file_;
  std::string name_;
  std::mutex file_mutex_;  // one reader or writer of the file at a time; taken before record_
  Mutexed<Record> record_;
};

}  // namespace quillwave
