#include "speech/provider_config.hpp"

#include <glib.h>

#include <memory>

namespace quillwave {

namespace {

struct ProviderRow {
  const char* base_url;
  const char* stt_model;
  const char* chat_model;
};

constexpr ProviderRow kOpenAi{"https://api.openai.com/v1", "whisper-1", "gpt-4o-mini"};
constexpr ProviderRow kLocalServer{"http://localhost:11434/v1", "whisper", "llama3"};
constexpr ProviderRow kGroq{"https://api.groq.com/openai/v1", "whisper-large-v3-turbo",
                            "llama-3.1-8b-instant"};

// Full Unicode lower-casing. Text that is not UTF-8, or holds a NUL, can match no name and is
// returned as is (the C lower-casing would stop at a NUL).
std::string lower_case(const std::string& name) {
  if (name.find('\0') != std::string::npos ||
      !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
    return name;
  std::unique_ptr<gchar, decltype(&g_free)> lowered(
      g_utf8_strdown(name.data(), static_cast<gssize>(name.size())), g_free);
  return lowered ? std::string(lowered.get()) : name;
}

const ProviderRow& row_for(const std::string& lowered) {
  if (lowered == "openai") return kOpenAi;
  if (lowered == "ollama" || lowered == "custom") return kLocalServer;
  return kGroq;
}

}  // namespace

ProviderConfig provider_config(const std::optional<std::string>& provider,
                               const std::string& api_key,
                               const std::optional<std::string>& stt_model_override) {
  const ProviderRow& row = row_for(lower_case(provider.value_or("groq")));
  return ProviderConfig{
      .base_url = row.base_url,
      .api_key = api_key,
      .stt_model = stt_model_override.value_or(row.stt_model),
      .chat_model = row.chat_model,
      .client = http_client(),
  };
}

}  // namespace quillwave
