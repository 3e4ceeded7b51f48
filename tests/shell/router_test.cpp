#include <gtest/gtest.h>

#include "shell/app_origin.hpp"
#include "shell/bridge_router.hpp"
#include "shell/event_hub.hpp"
#include "shell/event_plugin.hpp"
#include "support/fake_app.hpp"

namespace quillwave {
namespace {

using nlohmann::json;
using testing::CapturedReply;
using testing::FakeApp;

class EchoPlugin : public Plugin {
 public:
  std::string_view name() const override { return "echo"; }
  Result<json> call(const PluginCall& call) override {
    if (call.command == "throw") throw std::runtime_error("broken");
    if (call.command == "fail") return fail("echo failed");
    return json{{"command", call.command}, {"args", call.args}};
  }
};

struct Routed {
  std::shared_ptr<CapturedReply> reply;
  std::vector<std::string> handled;
};

Routed route(std::string name, json args = json::object()) {
  static EchoPlugin echo;
  Routed routed{std::make_shared<CapturedReply>(), {}};
  BridgeRoutes routes{
      [](std::string_view plugin) -> Plugin* { return plugin == "echo" ? &echo : nullptr; },
      [](std::string_view command, std::string_view) {
        return command != "plugin:echo|refused" && command != "plugin:window|set_position";
      },
      [&routed](CommandCall call, const AppHandlePtr&) {
        if (call.name == "boom") throw std::runtime_error("handler broke");
        if (call.name != "greet") return false;
        routed.handled.push_back(call.name);
        call.responder->resolve("hello");
        return true;
      }};
  CommandCall call{.name = std::move(name), .args = std::move(args)};
  call.responder = testing::capture(routed.reply);
  route_call(std::move(call), routes, std::make_shared<FakeApp>());
  return routed;
}

TEST(Router, NamesAndTheirAnswers) {
  struct Case {
    const char* name;
    bool ok;
    json answer;
  };
  const Case cases[] = {
      {"greet", true, "hello"},
      {"Greet", false, "Command Greet not found"},
      {"greet ", false, "Command greet  not found"},
      {"app:greet", false, "Command app:greet not found"},
      {"", false, "Command  not found"},
      {"plugin:echo|say", true, {{"command", "say"}, {"args", {{"a", 1}}}}},
      {"plugin:echo|refused", false, "Command plugin:echo|refused not allowed by ACL"},
      {"plugin:window|set_position", false,
       "Command plugin:window|set_position not allowed by ACL"},
      {"plugin:nowhere|x", false, "plugin:nowhere|x is not implemented by this program"},
      {"plugin:echo", false, "Command plugin:echo not found"},
      {"plugin:echo|fail", false, "echo failed"},
      {"plugin:echo|throw", false, "plugin:echo|throw failed: broken"},
      {"boom", false, "boom failed: handler broke"},
  };
  for (const Case& c : cases) {
    auto routed = route(c.name, {{"a", 1}});
    EXPECT_EQ(routed.reply->answers, 1) << c.name;
    EXPECT_EQ(routed.reply->ok, c.ok) << c.name;
    EXPECT_EQ(routed.reply->body, c.answer) << c.name;
  }
}

TEST(Router, PageMessages) {
  struct Case {
    const char* text;
    bool valid;
    std::uint64_t id;
    const char* cmd;
    json args;
  };
  const Case cases[] = {
      {R"({"id":7,"cmd":"greet","args":{"name":"x"}})", true, 7, "greet", {{"name", "x"}}},
      {R"({"id":1,"cmd":"greet"})", true, 1, "greet", json::object()},
      {R"({"id":1,"cmd":"greet","args":null})", true, 1, "greet", json::object()},
      {R"({"id":1,"cmd":"greet","args":[1]})", true, 1, "greet", json::array({1})},
      {R"({"cmd":"greet"})", false},
      {R"({"id":0,"cmd":"greet"})", false},
      {R"({"id":-3,"cmd":"greet"})", false},
      {R"({"id":"1","cmd":"greet"})", false},
      {R"({"id":1.5,"cmd":"greet"})", false},
      {R"({"id":1,"cmd":5})", false},
      {R"({"id":1})", false},
      {"[1,2]", false},
      {"not json", false},
      {"", false},
  };
  const std::string nested =
      R"({"id":1,"cmd":"x","args":)" + std::string(20, '[') + std::string(20, ']') + "}";
  EXPECT_TRUE(parse_page_message(nested));
  for (const Case& c : cases) {
    auto message = parse_page_message(c.text);
    ASSERT_EQ(message.has_value(), c.valid) << c.text;
    if (!message) continue;
    EXPECT_EQ(message->id, c.id);
    EXPECT_EQ(message->cmd, c.cmd);
    EXPECT_EQ(message->args, c.args);
    EXPECT_EQ(message->unreadable, "");
  }
}

// A call whose id can be read is answered, with the reason it cannot be served.
TEST(Router, UnreadablePageMessagesKeepTheirId) {
  struct Case {
    std::string text;
    std::uint64_t id;
    const char* cmd;
    const char* reason;
  };
  const Case cases[] = {
      {R"({"id":4,"cmd":"greet","args":{"name":"\ud800"}})", 4, "greet",
       "invalid message for command `greet`: "},
      {R"({"id":5,"cmd":"greet","args":{"name":"a\udc00b"}})", 5, "greet", "surrogate"},
      {R"({"id":6,"cmd":"x","args":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
       6, "x", "invalid message for command `x`: values are nested deeper than 128 levels"},
      {"{\"id\":7,\"cmd\":\"gr\xff\"}", 7, "", "invalid message: "},
      {R"({"id":8,"cmd":"greet","args":{"name":"x"})", 8, "greet",
       "invalid message for command `greet`: "},
  };
  for (const Case& c : cases) {
    auto message = parse_page_message(c.text);
    ASSERT_TRUE(message) << c.text.substr(0, 60);
    EXPECT_EQ(message->id, c.id);
    EXPECT_EQ(message->cmd, c.cmd);
    EXPECT_NE(message->unreadable.find(c.reason), std::string::npos) << message->unreadable;
  }
}

TEST(AppOrigin, OnlyTheApplicationsOwnPages) {
  const std::pair<const char*, bool> cases[] = {
      {"quillwave://localhost/index.html", true},
      {"quillwave://localhost", true},
      {"quillwave://localhost/", true},
      {"quillwave://localhost?x", true},
      {"quillwave://localhost.example.com/index.html", false},
      {"quillwave://localhost:8080/index.html", false},
      {"quillwave://other/index.html", false},
      {"https://localhost/index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (auto [uri, own] : cases) EXPECT_EQ(is_app_uri(uri), own) << uri;
  EXPECT_EQ(app_url("index.html"), "quillwave://localhost/index.html");
}

TEST(EventPlugin, ArgumentsAndNames) {
  EventHub hub;
  auto plugin = make_event_plugin(hub);
  FakeApp app;
  auto call = [&](std::string_view command, json args) {
    return plugin->call(PluginCall{command, args, "main", app});
  };
  EXPECT_EQ(call("listen", {{"event", "ping"}, {"handler", 42}}).value(), 42);
  EXPECT_TRUE(hub.has_listeners("ping"));
  EXPECT_EQ(call("listen", {{"event", "bad name!"}, {"handler", 1}}).error(),
            "invalid args `event` for command `listen`: only alphanumeric, '-', '/', ':', '_' "
            "permitted for event names");
  EXPECT_EQ(call("listen", {{"event", "ping"}}).error(),
            "invalid args `handler` for command `listen`: command listen missing required key "
            "handler");
  EXPECT_TRUE(call("unlisten", {{"event", "ping"}, {"eventId", 42}}));
  EXPECT_FALSE(hub.has_listeners("ping"));

  EXPECT_TRUE(call("emit", {{"event", "a"}, {"payload", 1}}));
  EXPECT_TRUE(call("emit", {{"event", "b"}}));
  EXPECT_TRUE(call("emit_to", {{"target", "main"}, {"event", "c"}, {"payload", "x"}}));
  EXPECT_TRUE(call("emit_to", {{"target", {{"kind", "Any"}}}, {"event", "d"}}));
  EXPECT_TRUE(call("emit_to", {{"target", "other"}, {"event", "e"}}));
  EXPECT_TRUE(call("emit_to", {{"target", {{"kind", "App"}}}, {"event", "f"}}));
  auto events = app.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].payload, 1);
  EXPECT_EQ(events[1].payload, nullptr);
  EXPECT_EQ(events[2].name, "c");
  EXPECT_EQ(events[3].name, "d");
  EXPECT_EQ(call("nothing", json::object()).error(),
            "plugin:event|nothing is not implemented by this program");
}

}  // namespace
}  // namespace quillwave
