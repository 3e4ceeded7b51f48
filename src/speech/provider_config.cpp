#include "speech/provider_config.hpp"

#include <glib.h>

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

// Full Unicode lower-casing by the default mapping, whatever the locale (g_utf8_strdown follows
// a Turkish locale and makes "OpenAI" "openaı"). Text that is not UTF-8 can match no name and is
// returned as is. Final sigma is left out: Greek text cannot match a name either way.
std::string lower_case(const std::string& name) {
  if (!g_utf8_validate_len(name.data(), name.size(), nullptr)) return name;
  std::string lowered;
  lowered.reserve(name.size());
  for (const char* at = name.data(); at < name.data() + name.size(); at = g_utf8_next_char(at)) {
    gunichar letter = g_utf8_get_char(at);
    // The one letter whose full lower case is two: "i" and a combining dot above.
    if (letter == 0x0130) {
      lowered += "i\u0307";
      continue;
    }
    char bytes[6];
    lowered.append(bytes,
                   static_cast<std::size_t>(g_unichar_to_utf8(g_unichar_tolower(letter), bytes)));
  }
  return lowered;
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
