#include "net/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <cstdlib>
#include <cstring>

#include "base/blocking_pool.hpp"
#include "net/text_decoding.hpp"

namespace quillwave {

// One request as the network thread and the waiting task share it.
struct Transfer {
  HttpRequest request;  // owns the bytes curl sends
  std::string proxy;    // empty for a direct connection

  // Network thread only.
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_mime* mime = nullptr;
  struct PartReader {
    const std::string* data;
    std::size_t offset = 0;
  };
  std::deque<PartReader> part_readers;  // stable addresses for curl's callbacks
  long head_status = 0;
  std::string head_content_type;
  char error_text[CURL_ERROR_SIZE] = {};

  // Shared, under the mutex.
  std::mutex mutex;
  std::optional<ResponseHead> head;
  std::deque<std::string> chunks;
  std::size_t buffered = 0;  // bytes in chunks
  bool paused = false;       // the network thread holds the body back until the reader catches up
  bool finished = false;
  std::optional<HttpError> error;
  Resume<bool> reader;  // the task waiting for the next change, if one waits

  // Under the mutex: something the reader may wait for has changed.
  void changed() {
    if (reader) std::exchange(reader, nullptr)(true);
  }

  std::atomic<bool> abandoned{false};

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (mime) curl_mime_free(mime);
    if (header_list) curl_slist_free_all(header_list);
  }
};

namespace {

CURLM* as_multi(void* multi) {
  return static_cast<CURLM*>(multi);
}

HttpError shut_down_error() {
  return {HttpErrorKind::other, "the HTTP client has shut down"};
}

std::string environment(const char* lower, const char* upper) {
  if (const char* value = std::getenv(lower); value && *value) return value;
  if (const char* value = std::getenv(upper); value && *value) return value;
  return {};
}

// A header value may hold tabs and any byte from 32 up, except DEL; anything else could end
// the header early and smuggle in another.
bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 32 && byte != '\t') || byte == 127;
  });
}

std::string trimmed(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

HttpError error_for(CURLcode code, const char* error_text) {
  std::string description = *error_text ? error_text : curl_easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return {HttpErrorKind::timeout, std::move(description)};
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:         // the TLS handshake failed
    case CURLE_PEER_FAILED_VERIFICATION:  // the server's certificate does not verify
      return {HttpErrorKind::connect, std::move(description)};
    default:
      return {HttpErrorKind::other, std::move(description)};
  }
}

void publish_head(Transfer& transfer) {
  std::lock_guard<std::mutex> hold(transfer.mutex);
  if (transfer.head) return;
  transfer.head = ResponseHead{transfer.head_status, transfer.head_content_type};
  transfer.changed();
}

// Sees every header line; a blank line ends a head, and the first final (non-1xx) head is the
// response's.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    auto blank = line.find(' ');
    transfer.head_status =
        blank == std::string_view::npos
            ? 0
            : std::strtol(std::string(line.substr(blank + 1, 3)).c_str(), nullptr, 10);
    transfer.head_content_type.clear();
  } else if (line.size() > 13 && strncasecmp(line.data(), "content-type:", 13) == 0) {
    transfer.head_content_type = trimmed(line.substr(13));
  } else if (trimmed(line).empty() && transfer.head_status >= 200) {
    publish_head(transfer);
  }
  return size * count;
}

// Held back while the reader is behind; the reader lets it go on once it has caught up.
constexpr std::size_t kMaxBufferedBytes = 256 * 1024;

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.abandoned) return 0;  // ends the transfer
  publish_head(transfer);
  std::lock_guard<std::mutex> hold(transfer.mutex);
  if (transfer.buffered >= kMaxBufferedBytes) {
    transfer.paused = true;  // curl keeps these bytes and hands them over again on unpausing
    return CURL_WRITEFUNC_PAUSE;
  }
  transfer.chunks.emplace_back(data, size * count);
  transfer.buffered += size * count;
  transfer.changed();
  return size * count;
}

std::size_t read_part(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& reader = *static_cast<Transfer::PartReader*>(user);
  std::size_t n = std::min(size * count, reader.data->size() - reader.offset);
  std::memcpy(buffer, reader.data->data() + reader.offset, n);
  reader.offset += n;
  return n;
}

int seek_part(void* user, curl_off_t offset, int origin) {
  auto& reader = *static_cast<Transfer::PartReader*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > reader.data->size())
    return CURL_SEEKFUNC_CANTSEEK;
  reader.offset = static_cast<std::size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// Builds the multipart body; the parts' bytes are read in place, not copied.
std::optional<HttpError> build_form(Transfer& transfer) {
  transfer.mime = curl_mime_init(transfer.easy);
  if (!transfer.mime) return HttpError{HttpErrorKind::other, "cannot create a multipart form"};
  for (const FormPart& part : transfer.request.form) {
    curl_mimepart* mime_part = curl_mime_addpart(transfer.mime);
    auto& reader = transfer.part_readers.emplace_back(Transfer::PartReader{&part.data});
    CURLcode code = mime_part ? curl_mime_name(mime_part, part.name.c_str()) : CURLE_OUT_OF_MEMORY;
    if (code == CURLE_OK)
      code = curl_mime_data_cb(mime_part, static_cast<curl_off_t>(part.data.size()), read_part,
                               seek_part, nullptr, &reader);
    if (code == CURLE_OK && part.file_name)
      code = curl_mime_filename(mime_part, part.file_name->c_str());
    if (code == CURLE_OK && part.content_type)
      code = curl_mime_type(mime_part, part.content_type->c_str());
    if (code != CURLE_OK)
      return HttpError{HttpErrorKind::invalid_form,
                       fmt::format("part `{}`: {}", part.name, curl_easy_strerror(code))};
  }
  return std::nullopt;
}

}  // namespace

ProxySettings proxies_from_environment() {
  std::string all = environment("all_proxy", "ALL_PROXY");
  std::string http = environment("http_proxy", "HTTP_PROXY");
  std::string https = environment("https_proxy", "HTTPS_PROXY");
  return ProxySettings{
      .http = http.empty() ? all : http,
      .https = https.empty() ? all : https,
      .no_proxy = environment("no_proxy", "NO_PROXY"),
  };
}

std::string bearer(std::string_view api_key) {
  return fmt::format("Bearer {}", api_key);
}

namespace {

// An empty connection pool. Idle connections are kept for reuse, at most two: the program
// talks to one provider's host at a time, so this stays within two idle connections per host.
CURLM* new_pool() {
  CURLM* multi = curl_multi_init();
  if (multi) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 2L);
  return multi;
}

}  // namespace

HttpClient::HttpClient(Settings settings) : settings_(std::move(settings)) {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    build_error_ = "Failed to build HTTP client";
    return;
  }
  multi_ = new_pool();
  if (!multi_) {
    build_error_ = "Failed to build HTTP client";
    return;
  }
  network_thread_ = std::thread([this] { run(); });
}

HttpClient::~HttpClient() {
  close();
}

void HttpClient::close() {
  std::vector<std::shared_ptr<Transfer>> never_started;
  {
    std::lock_guard<std::mutex> hold(queue_mutex_);
    if (stopping_) return;
    stopping_ = true;
    never_started.swap(to_start_);
  }
  if (network_thread_.joinable()) {
    wake();
    network_thread_.join();  // it fails the transfers it was running on its way out
  }
  for (const auto& transfer : never_started) finish(*transfer, shut_down_error());
  std::lock_guard<std::mutex> hold(queue_mutex_);
  if (multi_) curl_multi_cleanup(as_multi(multi_));
  multi_ = nullptr;
}

void HttpClient::wake() {
  std::lock_guard<std::mutex> hold(queue_mutex_);
  if (multi_) curl_multi_wakeup(as_multi(multi_));
}

std::unique_ptr<HttpResponse> HttpClient::post(HttpRequest request) {
  auto transfer = std::make_shared<Transfer>();
  transfer->request = std::move(request);
  auto response = std::make_unique<HttpResponse>(shared_from_this(), transfer);

  auto refuse = [&](HttpError error) {
    finish(*transfer, std::move(error));
    return std::move(response);
  };
  if (build_error_) return refuse({HttpErrorKind::other, *build_error_});
  for (const auto& [name, value] : transfer->request.headers)
    if (!is_valid_header_value(value))
      return refuse(
          {HttpErrorKind::other,
           fmt::format("invalid value for header `{}`: it holds a control character", name)});

  const ProxySettings& proxies = settings_.proxies;
  if (proxies.names_no_proxy() && settings_.system_proxy) {
    // Asking the system may block: neither the caller's thread nor the network thread waits.
    boost::asio::post(blocking_pool().get_executor(), [self = shared_from_this(), transfer] {
      if (transfer->abandoned) return;
      transfer->proxy = self->settings_.system_proxy(transfer->request.url);
      self->enqueue(transfer);
    });
  } else {
    transfer->proxy = transfer->request.url.starts_with("https://") ? proxies.https : proxies.http;
    enqueue(transfer);
  }
  return response;
}

void HttpClient::enqueue(const std::shared_ptr<Transfer>& transfer) {
  bool queued = false;
  {
    std::lock_guard<std::mutex> hold(queue_mutex_);
    if (!stopping_) {
      to_start_.push_back(transfer);
      queued = true;
    }
  }
  if (!queued) return finish(*transfer, shut_down_error());
  wake();
}

// Once the client is closing, every transfer not yet finished is failed by close().
void HttpClient::cancel(const std::shared_ptr<Transfer>& transfer) {
  {
    std::lock_guard<std::mutex> hold(queue_mutex_);
    if (stopping_) return;
    to_cancel_.push_back(transfer);
  }
  wake();
}

void HttpClient::unpause(const std::shared_ptr<Transfer>& transfer) {
  {
    std::lock_guard<std::mutex> hold(queue_mutex_);
    if (stopping_) return;
    to_unpause_.push_back(transfer);
  }
  wake();
}

// Network thread: configures the easy handle and hands it to the multi handle.
void HttpClient::start(const std::shared_ptr<Transfer>& transfer) {
  Transfer& t = *transfer;
  t.easy = curl_easy_init();
  if (!t.easy) return finish(t, HttpError{HttpErrorKind::other, "cannot create a request"});
  const HttpRequest& request = t.request;

  curl_easy_setopt(t.easy, CURLOPT_PRIVATE, reinterpret_cast<char*>(&t));
  curl_easy_setopt(t.easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(t.easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t.easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(t.easy, CURLOPT_ERRORBUFFER, t.error_text);
  curl_easy_setopt(t.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.total_timeout.count()));
  curl_easy_setopt(
      t.easy, CURLOPT_MAXAGE_CONN,
      static_cast<long>(std::chrono::ceil<std::chrono::seconds>(settings_.idle_timeout).count()));
  curl_easy_setopt(t.easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(t.easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // Set explicitly (the empty text meaning none), so that curl reads no variables of its own.
  curl_easy_setopt(t.easy, CURLOPT_PROXY, t.proxy.c_str());
  curl_easy_setopt(t.easy, CURLOPT_NOPROXY, settings_.proxies.no_proxy.c_str());
  curl_easy_setopt(t.easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(t.easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(t.easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);

  for (const auto& [name, value] : request.headers)
    t.header_list = curl_slist_append(t.header_list, fmt::format("{}: {}", name, value).c_str());
  // No "Expect: 100-continue" round trip before large uploads.
  t.header_list = curl_slist_append(t.header_list, "Expect:");
  curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, t.header_list);

  if (request.form.empty()) {
    curl_easy_setopt(t.easy, CURLOPT_POST, 1L);
    curl_easy_setopt(t.easy, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(t.easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  } else {
    if (auto error = build_form(t)) return finish(t, std::move(error));
    curl_easy_setopt(t.easy, CURLOPT_MIMEPOST, t.mime);
  }

  if (CURLMcode code = curl_multi_add_handle(as_multi(multi_), t.easy); code != CURLM_OK)
    return finish(t, HttpError{HttpErrorKind::other, curl_multi_strerror(code)});
  running_.push_back(transfer);
}

void HttpClient::finish(Transfer& transfer, std::optional<HttpError> error) {
  std::lock_guard<std::mutex> hold(transfer.mutex);
  transfer.finished = true;
  transfer.error = std::move(error);
  transfer.changed();
}

void HttpClient::close_idle_connections() {
  std::lock_guard<std::mutex> hold(queue_mutex_);
  curl_multi_cleanup(as_multi(multi_));
  multi_ = new_pool();
}

// The network thread: each pass takes the queued changes, lets libcurl work, hands out what has
// finished, and waits for the next thing to do.
void HttpClient::run() {
  while (take_queued_changes()) {
    int still_running = 0;
    curl_multi_perform(as_multi(multi_), &still_running);
    finish_completed();
    curl_multi_poll(as_multi(multi_), nullptr, 0, next_wait_ms(), nullptr);
  }
  for (const auto& transfer : std::vector(running_)) {
    drop(*transfer);
    finish(*transfer, shut_down_error());
  }
}

bool HttpClient::take_queued_changes() {
  std::vector<std::shared_ptr<Transfer>> starting, cancelled, unpausing;
  {
    std::lock_guard<std::mutex> hold(queue_mutex_);
    if (stopping_) return false;
    starting.swap(to_start_);
    cancelled.swap(to_cancel_);
    unpausing.swap(to_unpause_);
  }
  auto is_running = [&](const auto& transfer) {
    return std::ranges::find(running_, transfer) != running_.end();
  };
  for (const auto& transfer : cancelled)
    if (is_running(transfer)) {
      drop(*transfer);
      finish(*transfer, HttpError{HttpErrorKind::other, "request abandoned"});
    }
  for (const auto& transfer : unpausing)
    if (is_running(transfer)) curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
  for (const auto& transfer : starting)
    if (!transfer->abandoned) {
      start(transfer);
      pool_may_hold_connections_ = true;
    }
  return true;
}

void HttpClient::finish_completed() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(as_multi(multi_), &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    char* held_by_curl = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &held_by_curl);
    auto* transfer = reinterpret_cast<Transfer*>(held_by_curl);
    CURLcode code = message->data.result;
    auto keep =
        *std::ranges::find_if(running_, [&](const auto& held) { return held.get() == transfer; });
    drop(*transfer);
    if (code == CURLE_OK) {
      publish_head(*transfer);
      finish(*transfer, std::nullopt);
    } else {
      finish(*transfer, error_for(code, transfer->error_text));
    }
  }
}

// libcurl only drops an aged connection when the next request starts; one left idle for the
// whole idle time is closed here, with every other idle one.
int HttpClient::next_wait_ms() {
  using Clock = std::chrono::steady_clock;
  int wait_ms = 1000;
  if (running_.empty() && pool_may_hold_connections_) {
    auto now = Clock::now();
    if (idle_since_ == Clock::time_point{}) idle_since_ = now;
    auto idle_for = now - idle_since_;
    if (idle_for >= settings_.idle_timeout) {
      close_idle_connections();
      pool_may_hold_connections_ = false;
      idle_since_ = {};
    } else {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(settings_.idle_timeout - idle_for);
      wait_ms = static_cast<int>(std::min<long long>(left.count(), wait_ms));
    }
  } else if (running_.empty()) {
    wait_ms = 60'000;  // nothing to do until a request wakes the loop
  } else {
    idle_since_ = {};
  }
  return wait_ms;
}

void HttpClient::drop(Transfer& transfer) {
  curl_multi_remove_handle(as_multi(multi_), transfer.easy);
  std::erase_if(running_, [&](const auto& held) { return held.get() == &transfer; });
}

HttpResponse::HttpResponse(std::shared_ptr<HttpClient> client, std::shared_ptr<Transfer> transfer)
    : client_(std::move(client)), transfer_(std::move(transfer)) {}

HttpResponse::~HttpResponse() {
  transfer_->abandoned = true;
  bool finished;
  {
    std::lock_guard<std::mutex> hold(transfer_->mutex);
    finished = transfer_->finished;
  }
  if (!finished) client_->cancel(transfer_);
}

namespace {

// Waits, holding no thread, until `ready` holds under the transfer's lock; it is then tested
// again after each change.
template <class Ready>
Awaitable<void> until(Transfer& transfer, Ready ready) {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(transfer.mutex);
      if (ready()) co_return;
    }
    auto woken = suspend_until<bool>([&](Resume<bool> resume) {
      std::lock_guard<std::mutex> hold(transfer.mutex);
      transfer.reader = std::move(resume);
      if (ready()) transfer.changed();
    });
    co_await std::move(woken);
  }
}

}  // namespace

Awaitable<HttpResult<ResponseHead>> HttpResponse::head() {
  Transfer& t = *transfer_;
  auto waiting = until(t, [&] { return t.head || t.finished; });
  co_await std::move(waiting);
  std::lock_guard<std::mutex> hold(t.mutex);
  if (t.head) co_return *t.head;
  co_return std::unexpected(t.error.value_or(HttpError{HttpErrorKind::other, "no response"}));
}

Awaitable<HttpResult<std::optional<std::string>>> HttpResponse::next_chunk() {
  Transfer& t = *transfer_;
  auto waiting = until(t, [&] { return !t.chunks.empty() || t.finished; });
  co_await std::move(waiting);
  bool caught_up = false;
  HttpResult<std::optional<std::string>> next;
  {
    std::lock_guard<std::mutex> hold(t.mutex);
    if (!t.chunks.empty()) {
      next = std::move(t.chunks.front());
      t.chunks.pop_front();
      t.buffered -= (*next)->size();
      if (t.paused && t.buffered <= kMaxBufferedBytes / 2) {
        t.paused = false;
        caught_up = true;
      }
    } else if (t.error) {
      next = std::unexpected(*t.error);
    }
  }
  if (caught_up) client_->unpause(transfer_);
  co_return next;
}

Awaitable<HttpResult<std::string>> HttpResponse::read_all(std::size_t limit) {
  std::string body;
  for (;;) {
    auto chunk = co_await next_chunk();
    if (!chunk) co_return std::unexpected(chunk.error());
    if (!*chunk) co_return body;
    if (body.size() + (*chunk)->size() > limit)
      co_return std::unexpected(HttpError{
          HttpErrorKind::other, fmt::format("the response body is larger than {} bytes", limit)});
    body += **chunk;
  }
}

Awaitable<HttpResult<std::string>> HttpResponse::read_prefix(std::size_t limit) {
  std::string body;
  while (body.size() < limit) {
    auto chunk = co_await next_chunk();
    if (!chunk) co_return std::unexpected(chunk.error());
    if (!*chunk) break;
    body.append(**chunk, 0, limit - body.size());
  }
  co_return body;
}

Awaitable<std::string> body_text_or_empty(HttpResponse& response, const ResponseHead& head) {
  auto body = co_await response.read_prefix(kShownErrorBodyBytes);
  co_return body ? decode_body(*body, head.content_type) : std::string();
}

namespace {

std::mutex process_client_mutex;
HttpClientPtr* process_client = nullptr;  // never destroyed: closed as the process quits
bool process_client_closed = false;

}  // namespace

HttpClientPtr http_client() {
  std::lock_guard<std::mutex> hold(process_client_mutex);
  if (!process_client) process_client = new HttpClientPtr(std::make_shared<HttpClient>());
  return *process_client;
}

void warm_http_client() {
  std::lock_guard<std::mutex> hold(process_client_mutex);
  if (!process_client && !process_client_closed)
    process_client = new HttpClientPtr(std::make_shared<HttpClient>());
}

void close_http_client() {
  HttpClientPtr client;
  {
    std::lock_guard<std::mutex> hold(process_client_mutex);
    process_client_closed = true;
    if (process_client) client = *process_client;
  }
  if (client) client->close();
}

}  // namespace quillwave
