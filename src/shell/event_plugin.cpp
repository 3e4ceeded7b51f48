#include "shell/event_plugin.hpp"

#include "shell/args.hpp"

namespace quillwave {

namespace {

// Whether an emit_to target names the page's window: a label, or {kind, label}.
bool target_is_page(const nlohmann::json& target, std::string_view window_label) {
  if (target.is_string()) return target.get<std::string>() == window_label;
  if (!target.is_object()) return false;
  std::string kind = target.value("kind", "");
  if (kind == "Any") return true;
  if (kind == "App") return false;
  auto label = target.find("label");
  return label != target.end() && label->is_string() && label->get<std::string>() == window_label;
}

class EventPlugin : public Plugin {
 public:
  explicit EventPlugin(EventHub& hub) : hub_(hub) {}
  std::string_view name() const override { return "event"; }

  Result<nlohmann::json> call(const PluginCall& call) override {
    Args args(call.args, call.command);
    if (call.command == "listen") {
      auto event = event_name(args);
      if (!event) return fail(event.error());
      auto handler = args.unsigned_number("handler");
      if (!handler) return fail(handler.error());
      hub_.listen(*event, *handler);
      return *handler;
    }
    if (call.command == "unlisten") {
      auto event = event_name(args);
      if (!event) return fail(event.error());
      auto id = args.unsigned_number("eventId");
      if (!id) return fail(id.error());
      hub_.unlisten(*event, *id);
      return nullptr;
    }
    if (call.command == "emit" || call.command == "emit_to") {
      nlohmann::json target;
      if (call.command == "emit_to") {
        auto given = args.value("target");
        if (!given) return fail(given.error());
        target = **given;
      }
      auto event = event_name(args);
      if (!event) return fail(event.error());
      if (call.command == "emit_to" && !target_is_page(target, call.window_label)) return nullptr;
      auto sent = call.app.emit(*event, args.optional("payload"));
      if (!sent) return fail(sent.error());
      return nullptr;
    }
    return fail(not_implemented_text(name(), call.command));
  }

 private:
  static Result<std::string> event_name(const Args& args) {
    auto event = args.text("event");
    if (!event) return fail(event.error());
    if (!is_valid_event_name(*event)) return fail(args.invalid("event", kInvalidEventNameText));
    return event;
  }
  EventHub& hub_;
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin(EventHub& hub) {
  return std::make_unique<EventPlugin>(hub);
}

}  // namespace quillwave
