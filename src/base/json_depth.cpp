#include "base/json_depth.hpp"

namespace quillwave {

namespace {

// The library's own builder of values, refusing to open a level past the limit. (The parse
// with a callback could refuse it too, but it searches the enclosing array for discarded
// values at the end of every element: quadratic in the array's length.)
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
  using Builder = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;

 public:
  explicit DepthLimitedBuilder(nlohmann::json& result) : Builder(result, false) {}

  bool start_object(std::size_t size) { return enter() && Builder::start_object(size); }
  bool start_array(std::size_t size) { return enter() && Builder::start_array(size); }
  bool end_object() {
    --depth_;
    return Builder::end_object();
  }
  bool end_array() {
    --depth_;
    return Builder::end_array();
  }

 private:
  bool enter() { return ++depth_ <= kMaxJsonDepth; }

  int depth_ = 0;
};

}  // namespace

nlohmann::json parse_json_within_depth(std::string_view text) {
  nlohmann::json value;
  DepthLimitedBuilder builder(value);
  // sax_parse calls the builder's own members: it is a template on the builder's type.
  if (!nlohmann::json::sax_parse(text, &builder) || builder.is_errored())
    return nlohmann::json(nlohmann::json::value_t::discarded);
  return value;
}

}  // namespace quillwave
