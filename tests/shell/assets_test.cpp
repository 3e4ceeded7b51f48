#include <gtest/gtest.h>

#include "support/test_assets.hpp"

namespace quillwave {
namespace {

using testing::TestAssets;

const TestAssets& page_files() {
  static const TestAssets files({
      {"/index.html", "text/html", "<!doctype html><title>Quillwave</title>"},
      {"/assets/index-abc.js", "text/javascript", "console.log(1)"},
      {"/assets/index-abc.css", "text/css", "body{}"},
      {"/icon.png", "image/png", std::string("\x89PNG\r\n\x1a\n", 8)},
      {"/vite.svg", "image/svg+xml", "<svg/>"},
      {"/assets/notification-stop.mp3", "audio/mpeg", std::string(40704, '\xff')},
      {"/about.html", "text/html", "about page"},
      {"/docs/index.html", "text/html", "docs index"},
      {"/a b.css", "text/css", "spaced"},
  });
  return files;
}

TEST(ServeAsset, LookupFallbacksAndTypes) {
  struct Case {
    const char* request;
    const char* type;
    std::string body;
  };
  const std::string index = "<!doctype html><title>Quillwave</title>";
  const Case cases[] = {
      {"/", "text/html", index},
      {"", "text/html", index},
      {"/index.html", "text/html", index},
      {"/settings", "text/html", index},
      {"/settings/", "text/html", index},
      {"/assets/missing.js", "text/html", index},
      {"/assets/index-abc.js", "text/javascript", "console.log(1)"},
      {"/assets/index-abc.js/", "text/javascript", "console.log(1)"},
      {"/assets/index-abc.css", "text/css", "body{}"},
      {"/icon.png", "image/png", std::string("\x89PNG\r\n\x1a\n", 8)},
      {"/vite.svg", "image/svg+xml", "<svg/>"},
      {"/assets/notification-stop.mp3", "audio/mpeg", std::string(40704, '\xff')},
      {"/about", "text/html", "about page"},
      {"/docs", "text/html", "docs index"},
      {"/docs/", "text/html", "docs index"},
      {"/a%20b.css", "text/css", "spaced"},
      {"/%61bout", "text/html", "about page"},
      {"/a%2", "text/html", index},  // a malformed escape stays as written
  };
  for (const Case& c : cases) {
    auto served = serve_asset(page_files().table(), c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
    EXPECT_EQ(served->bytes, c.body) << c.request;
  }
}

TEST(ServeAsset, FailsOnlyWithoutIndex) {
  TestAssets no_index({{"/app.js", "text/javascript", "x"}});
  EXPECT_FALSE(serve_asset(no_index.table(), "/"));
  EXPECT_FALSE(serve_asset(no_index.table(), "/settings"));
  EXPECT_TRUE(serve_asset(no_index.table(), "/app.js"));
  EXPECT_FALSE(serve_asset({}, "/index.html"));
}

TEST(ServeAsset, TypeFromExtensionWhenTableGivesNone) {
  TestAssets untyped({{"/index.html", "", "i"},
                      {"/x.js", "", "j"},
                      {"/x.css", "", "c"},
                      {"/x.png", "", "p"},
                      {"/x.svg", "", "s"},
                      {"/x.mp3", "", "m"}});
  const std::pair<const char*, const char*> cases[] = {
      {"/", "text/html"},      {"/x.js", "text/javascript"}, {"/x.css", "text/css"},
      {"/x.png", "image/png"}, {"/x.svg", "image/svg+xml"},  {"/x.mp3", "audio/mpeg"},
  };
  for (auto [request, type] : cases)
    EXPECT_EQ(serve_asset(untyped.table(), request)->content_type, type);
}

TEST(ServeAsset, CorruptStreamFailsTheRequest) {
  static const std::uint8_t garbage[] = {1, 2, 3, 4, 5};
  const EmbeddedAsset table[] = {{"/index.html", "text/html", garbage}};
  EXPECT_FALSE(serve_asset(table, "/"));
}

}  // namespace
}  // namespace quillwave
