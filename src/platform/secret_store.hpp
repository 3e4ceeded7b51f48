#pragma once
// Generic passwords in the user's default credential store, one item per (service, account).
// Calls are synchronous and block (run them off the main thread); each goes to the store
// (nothing is cached). Only unlock() ever asks the user anything.
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quillwave {

struct SecretEntry {
  std::string service;
  std::string account;
};

struct SecretError {
  enum class Kind {
    not_found,  // no item for the entry
    no_access,  // no store running, or the default collection missing or unreachable
    locked,     // the default collection is locked: unlock() may open it
    failure,    // anything else
  };
  Kind kind;
  std::string detail;  // the store's own text
};

template <class T>
using SecretResult = std::expected<T, SecretError>;

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret of the item found by service and account alone, whatever else the item carries.
  // A secret that is not valid UTF-8 fails with the failure kind.
  virtual SecretResult<std::string> read(const SecretEntry& entry) = 0;
  // Replaces the secret of the item found, or adds a new item when there is none.
  virtual SecretResult<void> write(const SecretEntry& entry, std::string_view secret) = 0;
  virtual SecretResult<void> remove(const SecretEntry& entry) = 0;
  // Asks the desktop to unlock the default collection, which shows its prompt and waits for
  // the user's answer. False when the user dismisses it or the unlock fails.
  virtual bool unlock() = 0;
};

// The platform's backend: the Secret Service's default collection.
std::unique_ptr<SecretStore> make_secret_store();

// Opens the connection to the store and its session, which the backend's first call would
// otherwise open; kept for the calls that follow. Blocks; a failure is left to those calls.
void connect_secret_store();

}  // namespace quillwave
