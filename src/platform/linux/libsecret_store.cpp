// The credential store on the Secret Service (libsecret): items of the default collection,
// found by their "service" and "account" attributes alone, so that items stored by the
// desktop's own tools under any schema are found too.
#include <libsecret/secret.h>

#include <memory>

#include "platform/secret_store.hpp"

namespace quillwave {

namespace {

template <class T>
struct GObjectUnref {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct ItemList {
  GList* items = nullptr;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

struct HashTable {
  GHashTable* table;
  ~HashTable() { g_hash_table_unref(table); }
};

struct ValueRef {
  SecretValue* value;
  ~ValueRef() {
    if (value) secret_value_unref(value);
  }
};

// Connection failures and locked or vanished collections are the store being out of reach.
SecretError error_from(GError* error) {
  SecretError::Kind kind = SecretError::Kind::failure;
  if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
      g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
      g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT))
    kind = SecretError::Kind::no_access;
  SecretError result{kind, error->message};
  g_error_free(error);
  return result;
}

HashTable attributes_of(const SecretEntry& entry) {
  HashTable attributes{g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)};
  g_hash_table_insert(attributes.table, g_strdup("service"), g_strdup(entry.service.c_str()));
  g_hash_table_insert(attributes.table, g_strdup("account"), g_strdup(entry.account.c_str()));
  return attributes;
}

GObjectPtr<SecretService> connected_service(GError** error) {
  // libsecret keeps this service, with its session, for every later call of the process.
  return GObjectPtr<SecretService>(secret_service_get_sync(
      static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION), nullptr, error));
}

struct ServiceAndCollection {
  GObjectPtr<SecretService> service;
  GObjectPtr<SecretCollection> collection;
};

SecretResult<ServiceAndCollection> find_default_collection() {
  GError* error = nullptr;
  GObjectPtr<SecretService> service = connected_service(&error);
  if (!service) return std::unexpected(error_from(error));
  GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
  if (error) return std::unexpected(error_from(error));
  if (!collection)
    return std::unexpected(
        SecretError{SecretError::Kind::no_access, "the Secret Service has no default collection"});
  return ServiceAndCollection{std::move(service), std::move(collection)};
}

// The default collection, as long as it is unlocked: a collection left locked at login (an
// automatic login does so) is opened by unlock() alone, which asks the user.
SecretResult<GObjectPtr<SecretCollection>> default_collection() {
  auto found = find_default_collection();
  if (!found) return std::unexpected(found.error());
  if (secret_collection_get_locked(found->collection.get()))
    return std::unexpected(
        SecretError{SecretError::Kind::locked, "the default collection is locked"});
  return std::move(found->collection);
}

// Every item of the entry, with its secret loaded; not found when there is none.
SecretResult<void> find_items(SecretCollection* collection, const SecretEntry& entry,
                              ItemList& found) {
  HashTable attributes = attributes_of(entry);
  GError* error = nullptr;
  found.items = secret_collection_search_sync(
      collection, nullptr, attributes.table,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &error);
  if (error) return std::unexpected(error_from(error));
  if (!found.items)
    return std::unexpected(SecretError{SecretError::Kind::not_found, "no matching item"});
  return {};
}

class LibsecretStore : public SecretStore {
 public:
  SecretResult<std::string> read(const SecretEntry& entry) override {
    auto collection = default_collection();
    if (!collection) return std::unexpected(collection.error());
    ItemList found;
    if (auto searched = find_items(collection->get(), entry, found); !searched)
      return std::unexpected(searched.error());
    auto* item = static_cast<SecretItem*>(found.items->data);
    ValueRef value{secret_item_get_secret(item)};
    if (!value.value) {
      GError* error = nullptr;
      if (!secret_item_load_secret_sync(item, nullptr, &error))
        return std::unexpected(error_from(error));
      value.value = secret_item_get_secret(item);
      if (!value.value)
        return std::unexpected(SecretError{SecretError::Kind::failure, "the item has no secret"});
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.value, &length);
    if (!g_utf8_validate(bytes, static_cast<gssize>(length), nullptr))
      return std::unexpected(SecretError{SecretError::Kind::failure, "Data is not UTF-8 encoded"});
    return std::string(bytes, length);
  }

  // Every item of the entry gets the new secret, so that no stale duplicate is read later.
  SecretResult<void> write(const SecretEntry& entry, std::string_view secret) override {
    auto collection = default_collection();
    if (!collection) return std::unexpected(collection.error());
    ValueRef value{
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain")};
    ItemList found;
    auto searched = find_items(collection->get(), entry, found);
    if (!searched && searched.error().kind != SecretError::Kind::not_found)
      return std::unexpected(searched.error());
    GError* error = nullptr;
    if (!searched) {
      HashTable attributes = attributes_of(entry);
      std::string label = entry.service + " " + entry.account;
      GObjectPtr<SecretItem> created(
          secret_item_create_sync(collection->get(), nullptr, attributes.table, label.c_str(),
                                  value.value, SECRET_ITEM_CREATE_NONE, nullptr, &error));
      if (!created) return std::unexpected(error_from(error));
      return {};
    }
    for (GList* node = found.items; node; node = node->next)
      if (!secret_item_set_secret_sync(static_cast<SecretItem*>(node->data), value.value, nullptr,
                                       &error))
        return std::unexpected(error_from(error));
    return {};
  }

  SecretResult<void> remove(const SecretEntry& entry) override {
    auto collection = default_collection();
    if (!collection) return std::unexpected(collection.error());
    ItemList found;
    if (auto searched = find_items(collection->get(), entry, found); !searched)
      return std::unexpected(searched.error());
    GError* error = nullptr;
    for (GList* node = found.items; node; node = node->next)
      if (!secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &error))
        return std::unexpected(error_from(error));
    return {};
  }

  // The Secret Service shows the desktop's own prompt and waits for the user's answer.
  bool unlock() override {
    auto found = find_default_collection();
    if (!found) return false;
    if (!secret_collection_get_locked(found->collection.get())) return true;
    GList objects{found->collection.get(), nullptr, nullptr};
    GError* error = nullptr;
    gint unlocked =
        secret_service_unlock_sync(found->service.get(), &objects, nullptr, nullptr, &error);
    g_clear_error(&error);
    return unlocked > 0;
  }
};

}  // namespace

std::unique_ptr<SecretStore> make_secret_store() {
  return std::make_unique<LibsecretStore>();
}

void connect_secret_store() {
  GError* error = nullptr;
  GObjectPtr<SecretService> service = connected_service(&error);
  g_clear_error(&error);
}

}  // namespace quillwave
