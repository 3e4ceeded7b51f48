#pragma once
// The process's one HTTP client: a libcurl multi handle driven by the client's own network
// thread, which makes it the one connection pool of the process. Tasks hand it requests and
// await the response, whose body reaches them chunk by chunk as it arrives: each step is
// handed back to the awaiting task's executor, so no task holds a thread while it waits (and
// that executor must outlive the wait).
#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/awaitable.hpp"
#include "platform/system_proxy.hpp"

namespace quillwave {

enum class HttpErrorKind {
  timeout,       // the total time limit ran out
  connect,       // no connection could be made, a failed TLS handshake or an unverified
                 // certificate included
  invalid_form,  // a multipart part was refused while building the request
  other,
};

struct HttpError {
  HttpErrorKind kind;
  std::string description;
};

template <class T>
using HttpResult = std::expected<T, HttpError>;

struct FormPart {
  std::string name;
  std::string data;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
};

// A POST request. The multipart form, when not empty, is the body; otherwise `body` is.
struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // appended in order
  std::string body;
  std::vector<FormPart> form;
};

struct ResponseHead {
  long status = 0;
  std::string content_type;  // empty when the response names none
  bool is_success() const { return status >= 200 && status <= 299; }
};

struct ProxySettings {
  std::string http;      // proxy for http:// addresses; empty for none
  std::string https;     // proxy for https:// addresses; empty for none
  std::string no_proxy;  // hosts reached directly, whichever proxy applies
  // No proxy named: the system's proxy settings apply instead (no_proxy names none).
  bool names_no_proxy() const { return http.empty() && https.empty(); }
};

// HTTP_PROXY, HTTPS_PROXY, ALL_PROXY and NO_PROXY, each also in lower case (which wins).
ProxySettings proxies_from_environment();

// "Bearer {key}"
std::string bearer(std::string_view api_key);

struct HttpClientSettings {
  // From the start of the request until its body has been read, streamed bodies included.
  std::chrono::milliseconds total_timeout{30'000};
  // Pooled connections idle for longer are not used again, and are closed.
  std::chrono::milliseconds idle_timeout{30'000};
  ProxySettings proxies = proxies_from_environment();
  // Where the environment sets nothing: the system's proxy for an address, empty for none.
  std::function<std::string(const std::string& url)> system_proxy = system_proxy_for;
};

class HttpClient;
struct Transfer;

class HttpResponse {
 public:
  HttpResponse(std::shared_ptr<HttpClient> client, std::shared_ptr<Transfer> transfer);
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;
  // Abandons a transfer that is still running.
  ~HttpResponse();

  // The status line and headers; fails when the request could not be sent or no head arrived.
  Awaitable<HttpResult<ResponseHead>> head();
  // The next piece of the body; empty when the body has ended. While the reader is behind,
  // the transfer is paused, so that an unread body does not pile up in memory.
  Awaitable<HttpResult<std::optional<std::string>>> next_chunk();
  // The rest of the body; fails as soon as it grows past `limit` bytes, reading no further.
  Awaitable<HttpResult<std::string>> read_all(std::size_t limit);
  // At most the first `limit` bytes of the rest of the body; what follows is not read.
  Awaitable<HttpResult<std::string>> read_prefix(std::size_t limit);

 private:
  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<Transfer> transfer_;
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  using Settings = HttpClientSettings;
  explicit HttpClient(Settings settings = {});
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  // Set when the network layer could not be started; nothing is ever sent then.
  const std::optional<std::string>& build_error() const { return build_error_; }

  // Starts the request without waiting (a look-up of the system's proxy, which may block, runs
  // on the blocking pool). A request that cannot be built (a header value holding a control
  // character, a refused form part) is not sent: its head() reports why.
  std::unique_ptr<HttpResponse> post(HttpRequest request);

  // Ends the network thread for good: every transfer not yet finished fails with "the HTTP
  // client has shut down", and later requests are refused with the same text. The destructor
  // closes the client too.
  void close();

 private:
  friend class HttpResponse;
  void run();
  void enqueue(const std::shared_ptr<Transfer>& transfer);
  void start(const std::shared_ptr<Transfer>& transfer);
  void finish(Transfer& transfer, std::optional<HttpError> error);
  void cancel(const std::shared_ptr<Transfer>& transfer);
  void unpause(const std::shared_ptr<Transfer>& transfer);
  void wake();
  // Closes every pooled connection: the pool is replaced by an empty one.
  void close_idle_connections();
  // The steps of run(), on the network thread. False once close() has been called.
  bool take_queued_changes();
  void finish_completed();
  // How long the thread may sleep; closes the pool once it has been idle for the idle time.
  int next_wait_ms();
  // Takes a transfer out of libcurl's hands and out of running_.
  void drop(Transfer& transfer);

  Settings settings_;
  std::optional<std::string> build_error_;
  void* multi_ = nullptr;  // CURLM*, used only on the network thread (and for wake-ups,
                           // which hold queue_mutex_ so that the handle cannot be replaced)

  std::mutex queue_mutex_;
  std::vector<std::shared_ptr<Transfer>> to_start_;
  std::vector<std::shared_ptr<Transfer>> to_cancel_;
  std::vector<std::shared_ptr<Transfer>> to_unpause_;
  bool stopping_ = false;  // set once, by close()

  // Network thread only. idle_since_ is when the pool began to hold connections with no
  // transfer running; zero while transfers run or the pool is known to be empty.
  std::vector<std::shared_ptr<Transfer>> running_;
  std::chrono::steady_clock::time_point idle_since_{};
  bool pool_may_hold_connections_ = false;
  std::thread network_thread_;
};

using HttpClientPtr = std::shared_ptr<HttpClient>;

// How much of an error answer's body is worth showing; the rest is not read.
inline constexpr std::size_t kShownErrorBodyBytes = 64 * 1024;

// The start of the rest of the body as text (at most kShownErrorBodyBytes), decoded by the
// head's charset; empty when it cannot be read.
Awaitable<std::string> body_text_or_empty(HttpResponse& response, const ResponseHead& head);

// The process-wide client, built once on first use and kept until the process exits.
HttpClientPtr http_client();
// Builds the process-wide client ahead of its first use (the TLS library, the pool, the network
// thread), unless the process is quitting already.
void warm_http_client();
// Closes the process-wide client, if it was ever built, as the process quits.
void close_http_client();

}  // namespace quillwave
