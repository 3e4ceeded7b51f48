#include "app/warm_up.hpp"

#include <boost/asio/post.hpp>

#include "base/blocking_pool.hpp"
#include "net/http_client.hpp"
#include "platform/secret_store.hpp"
#include "platform/system_proxy.hpp"

namespace quillwave {

void warm_up_services() {
  // Side by side: each waits on a different process.
  boost::asio::post(blocking_pool().get_executor(), [] { connect_secret_store(); });
  boost::asio::post(blocking_pool().get_executor(), [] { warm_http_client(); });
  boost::asio::post(blocking_pool().get_executor(), [] { load_system_proxy_settings(); });
}

}  // namespace quillwave
