#include "app/text_injection.hpp"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <utility>

#include "base/log.hpp"

namespace quillwave {

namespace {

// Between the clipboard write and the paste chord, so that the clipboard has settled.
constexpr std::chrono::milliseconds kClipboardSettle{80};
// The typing goes one character at a time, at a fast typist's pace; the pause between two
// characters is spent in the main loop, which meanwhile serves the windows, the page's calls
// and the hotkey.
constexpr std::chrono::milliseconds kBetweenCharacters{12};

// A transcript comes from a server: its control characters could drive a terminal (ESC ends a
// bracketed paste) or cut the text short (NUL). Tab and line feed are kept; the bytes removed
// never occur inside a UTF-8 sequence.
std::string without_control_characters(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7F) continue;
    kept += c;
  }
  return kept;
}

Result<void> write_clipboard(TextInjector& injector, std::string_view text) {
  if (auto opened = injector.open_clipboard(); !opened)
    return fail(fmt::format("Failed to init clipboard: {}", opened.error()));
  if (auto written = injector.write_clipboard(text); !written)
    return fail(fmt::format("Failed to set clipboard: {}", written.error()));
  return {};
}

Result<void> send_paste_chord(TextInjector& injector) {
  auto synthesizer = injector.make_synthesizer();
  if (!synthesizer) return fail(synthesizer.error());
  return (*synthesizer)->send_paste_chord();
}

// Where the character that begins at `from` ends: before the next byte that begins one. Bytes
// that are not UTF-8 stay as the synthesiser finds them.
std::size_t end_of_character(std::string_view text, std::size_t from) {
  std::size_t end = from + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end;
}

// Types the text from `from` on, a character now and the rest on later turns of the main loop;
// the reply comes after the last character or with the first failure.
void type_from(const AppHandlePtr& app, std::shared_ptr<InputSynthesizer> synthesizer,
               std::string text, std::size_t from, InjectionReply reply) {
  std::size_t end = end_of_character(text, from);
  if (auto typed = synthesizer->type_text(std::string_view(text).substr(from, end - from));
      !typed) {
    reply(fail(fmt::format("Failed to type text: {}", typed.error())));
    return;
  }
  if (end == text.size()) {
    reply({});
    return;
  }
  app->post_to_main_after(kBetweenCharacters, [app, synthesizer, text = std::move(text), end,
                                               reply = std::move(reply)]() mutable {
    type_from(app, std::move(synthesizer), std::move(text), end, std::move(reply));
  });
}

void type_instead(const AppHandlePtr& app, TextInjector& injector, std::string text,
                  std::string_view paste_error, InjectionReply reply) {
  log_line(fmt::format("Clipboard injection failed: {}. Falling back to typing.", paste_error));
  auto synthesizer = injector.make_synthesizer();
  if (!synthesizer) {
    reply(fail(synthesizer.error()));
    return;
  }
  if (text.empty()) {
    reply({});
    return;
  }
  type_from(app, std::move(*synthesizer), std::move(text), 0, std::move(reply));
}

// Resumes the waiting task once: with the injection's result, or with nothing when the work
// is dropped before it answers (the main loop went away).
class Answer {
 public:
  explicit Answer(Resume<std::optional<Result<void>>> resume) : resume_(std::move(resume)) {}
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer() {
    if (resume_) resume_(std::nullopt);
  }
  void operator()(Result<void> result) {
    if (resume_) std::exchange(resume_, nullptr)(std::move(result));
  }

 private:
  Resume<std::optional<Result<void>>> resume_;
};

// Runs work on the main thread and awaits the result that it hands to its reply, holding no
// worker meanwhile.
Awaitable<std::optional<Result<void>>> main_thread_reply(AppHandle& app,
                                                         std::function<void(InjectionReply)> work) {
  return suspend_until<std::optional<Result<void>>>(
      [&app, work = std::move(work)](Resume<std::optional<Result<void>>> resume) {
        auto answer = std::make_shared<Answer>(std::move(resume));
        app.post_to_main([answer = std::move(answer), work]() mutable {
          work([answer = std::move(answer)](Result<void> result) { (*answer)(std::move(result)); });
        });
      });
}

}  // namespace

void InjectionQueue::run(Job job) {
  waiting_.push_back(std::move(job));
  if (!busy_) start_next();
}

void InjectionQueue::start_next() {
  if (waiting_.empty()) {
    busy_ = false;
    return;
  }
  busy_ = true;
  Job job = std::move(waiting_.front());
  waiting_.pop_front();
  job([this] { start_next(); });
}

void inject_on_main_thread(const AppHandlePtr& app, std::unique_ptr<TextInjector> injector,
                           std::string text, InjectionReply reply) {
  if (auto written = write_clipboard(*injector, text); !written) {
    type_instead(app, *injector, std::move(text), written.error(), std::move(reply));
    return;
  }
  std::shared_ptr<TextInjector> held = std::move(injector);
  held->prepare_chord([app, held, text = std::move(text), reply]() {
    app->post_to_main_after(kClipboardSettle, [app, held, text, reply]() {
      auto pasted = send_paste_chord(*held);
      if (pasted)
        reply({});
      else
        type_instead(app, *held, text, pasted.error(), reply);
    });
  });
}

Awaitable<Result<nlohmann::json>> inject_text(CommandContext& context,
                                              MakeTextInjector make_injector) {
  auto read = context.text("text");
  if (!read) co_return fail(read.error());
  std::string text = without_control_characters(*read);
  auto state = context.state<TextInjectionState>("TextInjectionState");
  if (!state) co_return fail(state.error());
  if (!make_injector) make_injector = (*state)->make_injector;
  if (!make_injector) co_return fail("No text injection on this desktop");
  // Named, not temporaries of the co_await expression: the compiler destroys those twice.
  std::function<void(InjectionReply)> work = [app = context.app, queue = (*state)->queue,
                                              make_injector,
                                              text = std::move(text)](InjectionReply reply) {
    queue->run([app, make_injector, text, reply](std::function<void()> finished) {
      inject_on_main_thread(app, make_injector(), text, [reply, finished](Result<void> result) {
        reply(std::move(result));
        finished();
      });
    });
  };
  auto replying = main_thread_reply(*context.app, std::move(work));
  auto injected = co_await std::move(replying);
  if (!injected) co_return fail("Main thread dispatch failed");
  if (!*injected) co_return fail(injected->error());
  co_return nullptr;
}

}  // namespace quillwave
