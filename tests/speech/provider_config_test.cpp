#include "speech/provider_config.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <future>
#include <vector>

namespace quillwave {
namespace {

struct Row {
  std::optional<std::string> provider;
  const char* base_url;
  const char* stt_model;
  const char* chat_model;
};

TEST(ProviderConfig, NamesSelectTheirRowWhateverTheirCase) {
  const char* openai = "https://api.openai.com/v1";
  const char* local = "http://localhost:11434/v1";
  const char* groq = "https://api.groq.com/openai/v1";
  const Row rows[] = {
      {"openai", openai, "whisper-1", "gpt-4o-mini"},
      {"OpenAI", openai, "whisper-1", "gpt-4o-mini"},
      {"OPENAI", openai, "whisper-1", "gpt-4o-mini"},
      {"ollama", local, "whisper", "llama3"},
      {"OLLAMA", local, "whisper", "llama3"},
      {"Custom", local, "whisper", "llama3"},
      {"groq", groq, "whisper-large-v3-turbo", "llama-3.1-8b-instant"},
      {"", groq, "whisper-large-v3-turbo", "llama-3.1-8b-instant"},
      {"anthropic", groq, "whisper-large-v3-turbo", "llama-3.1-8b-instant"},
      {" openai", groq, "whisper-large-v3-turbo", "llama-3.1-8b-instant"},
      {std::string("openai\0x", 8), groq, "whisper-large-v3-turbo", "llama-3.1-8b-instant"},
      {"\xff", groq, "whisper-large-v3-turbo", "llama-3.1-8b-instant"},
      {std::nullopt, groq, "whisper-large-v3-turbo", "llama-3.1-8b-instant"},
  };
  for (const Row& row : rows) {
    ProviderConfig config = provider_config(row.provider, "key", std::nullopt);
    SCOPED_TRACE(row.provider.value_or("(absent)"));
    EXPECT_EQ(config.base_url, row.base_url);
    EXPECT_EQ(config.stt_model, row.stt_model);
    EXPECT_EQ(config.chat_model, row.chat_model);
    EXPECT_EQ(config.api_key, "key");
  }
}

TEST(ProviderConfig, LowerCasingCoversMoreThanAscii) {
  // U+0130 lower-cases to "i" with a combining dot, so it is no plain "i".
  EXPECT_EQ(provider_config("OPENA\u0130", "", std::nullopt).base_url,
            "https://api.groq.com/openai/v1");
  // Full-width letters lower-case to full-width letters, not to ASCII.
  EXPECT_EQ(provider_config("\uFF2F\uFF30\uFF25\uFF2E\uFF21\uFF29", "", std::nullopt).base_url,
            "https://api.groq.com/openai/v1");
}

// A Turkish locale lower-cases "I" to a dotless "ı"; the names must not follow it.
TEST(ProviderConfig, NamesDoNotFollowTheLocale) {
  std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_TRUE(std::setlocale(LC_ALL, "tr_TR.UTF-8")) << "scripts/install-deps makes tr_TR.UTF-8";
  std::vector<std::string> bases;
  for (const char* name : {"OpenAI", "OPENAI", "CUSTOM", "OLLAMA"})
    bases.push_back(provider_config(name, "", std::nullopt).base_url);
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_EQ(bases,
            (std::vector<std::string>{"https://api.openai.com/v1", "https://api.openai.com/v1",
                                      "http://localhost:11434/v1", "http://localhost:11434/v1"}));
}

TEST(ProviderConfig, OverrideReplacesOnlyTheSpeechModel) {
  EXPECT_EQ(provider_config("openai", "k", "").stt_model, "");
  EXPECT_EQ(provider_config("openai", "k", "gpt-4o-transcribe").stt_model, "gpt-4o-transcribe");
  EXPECT_EQ(provider_config("openai", "k", "gpt-4o-transcribe").chat_model, "gpt-4o-mini");
  EXPECT_EQ(provider_config("openai", "k", std::nullopt).stt_model, "whisper-1");
  EXPECT_EQ(provider_config("openai", " k\n", std::nullopt).api_key, " k\n");
}

TEST(ProviderConfig, EveryCallSharesTheOneClient) {
  std::vector<std::future<HttpClientPtr>> calls;
  for (int i = 0; i < 8; ++i)
    calls.push_back(std::async(std::launch::async,
                               [] { return provider_config("groq", "k", std::nullopt).client; }));
  HttpClientPtr first = provider_config(std::nullopt, "", std::nullopt).client;
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->build_error());
  for (auto& call : calls) EXPECT_EQ(call.get(), first);
  EXPECT_EQ(http_client(), first);
}

}  // namespace
}  // namespace quillwave
