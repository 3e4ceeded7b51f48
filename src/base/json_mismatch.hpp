#pragma once
// How a JSON value that is not of the expected type is described, in the page's argument errors
// and in the errors about a service's answers alike.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quillwave {

// The JSON reader's description of a mismatch, e.g. `invalid type: string "true", expected a
// boolean`.
std::string type_mismatch_text(const nlohmann::json& found, std::string_view expected);

}  // namespace quillwave
