// The generated asset table: what the page document names is there, stored losslessly, with
// the right types; and the default window icon is the decoded 32 x 32 RGBA picture.
#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.hpp"

namespace quillwave {
namespace {

std::optional<EmbeddedAsset> find(std::string_view path) {
  for (const auto& asset : page_assets()) {
    if (asset.path == path) return asset;
  }
  return std::nullopt;
}

std::optional<EmbeddedAsset> find_matching(const std::regex& pattern) {
  for (const auto& asset : page_assets()) {
    if (std::regex_match(std::string(asset.path), pattern)) return asset;
  }
  return std::nullopt;
}

std::string decompress(const EmbeddedAsset& asset) {
  auto* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::string out;
  const auto* next_in = asset.brotli.data();
  std::size_t available_in = asset.brotli.size();
  auto result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t chunk[16384];
    std::uint8_t* next_out = chunk;
    std::size_t available_out = sizeof chunk;
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), next_out - chunk);
  }
  BrotliDecoderDestroyInstance(decoder);
  EXPECT_EQ(result, BROTLI_DECODER_RESULT_SUCCESS) << asset.path;
  EXPECT_EQ(available_in, 0u) << asset.path << ": bytes after the end of the stream";
  return out;
}

std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

TEST(PageAssets, EveryPathIsRootedAndEveryStreamDecodes) {
  ASSERT_FALSE(page_assets().empty());
  for (const auto& asset : page_assets()) {
    EXPECT_TRUE(asset.path.starts_with("/")) << asset.path;
    EXPECT_FALSE(asset.content_type.empty()) << asset.path;
    EXPECT_FALSE(decompress(asset).empty()) << asset.path;
  }
}

TEST(PageAssets, DocumentLoadsTheScriptBeforeTheStylesheetAndBothAreEmbedded) {
  auto document = find("/index.html");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->content_type, "text/html");
  const auto html = decompress(*document);

  std::smatch script, stylesheet, icon;
  ASSERT_TRUE(std::regex_search(
      html, script,
      std::regex(R"re(<script type="module" crossorigin src="(/assets/[^"]+\.js)">)re")));
  ASSERT_TRUE(std::regex_search(
      html, stylesheet,
      std::regex(R"re(<link rel="stylesheet" crossorigin href="(/assets/[^"]+\.css)">)re")));
  ASSERT_TRUE(std::regex_search(
      html, icon,
      std::regex(R"re(<link rel="icon" type="image/svg\+xml" href="(/[^"/]+\.svg)")re")));
  EXPECT_LT(script.position(), stylesheet.position());
  EXPECT_EQ(html.find("<script", script.position() + 1), std::string::npos) << "one script only";

  // Every element in order, a link by its rel: the document carries nothing else.
  std::vector<std::string> elements;
  const std::regex start_tag(R"re(<([a-z]+)([^>]*)>)re"), rel(R"re(\brel="([^"]*)")re");
  for (std::sregex_iterator at(html.begin(), html.end(), start_tag), end; at != end; ++at) {
    std::smatch link;
    const std::string attributes = (*at)[2];
    std::string element = (*at)[1].str();
    if (std::regex_search(attributes, link, rel)) element.append(" ").append(link[1].str());
    elements.push_back(element);
  }
  EXPECT_EQ(elements,
            (std::vector<std::string>{"html", "head", "meta", "link icon", "meta", "title",
                                      "script", "link stylesheet", "body", "div"}));
  EXPECT_NE(
      html.find(
          R"re(<div id="root" style="background: transparent; width: 100%; height: 100%"></div>)re"),
      std::string::npos);

  const struct {
    std::string path;
    std::string_view type;
  } referenced[] = {
      {script[1], "text/javascript"}, {stylesheet[1], "text/css"}, {icon[1], "image/svg+xml"}};
  for (const auto& [path, type] : referenced) {
    auto asset = find(path);
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(asset->content_type, type) << path;
  }
}

TEST(PageAssets, CuesAreWholeFramesOfTheExpectedLength) {
  const struct {
    const char* pattern;
    std::size_t bytes;
  } cues[] = {{R"re(/assets/notification-start-[\w-]+\.mp3)re", 16'128},
              {R"re(/assets/notification-stop-[\w-]+\.mp3)re", 40'704}};
  for (const auto& cue : cues) {
    auto asset = find_matching(std::regex(cue.pattern));
    ASSERT_TRUE(asset) << cue.pattern;
    EXPECT_EQ(asset->content_type, "audio/mpeg");
    const auto bytes = decompress(*asset);
    ASSERT_EQ(bytes.size(), cue.bytes) << asset->path;
    // MPEG-1 Layer III, no CRC, 256 kbit/s, 48 kHz, no padding; joint stereo.
    for (std::size_t at = 0; at < bytes.size(); at += 768) {
      EXPECT_EQ(big_endian(bytes, at) & 0xFFFFFEC0u, 0xFFFBD440u) << asset->path << " @" << at;
    }
  }
}

TEST(PageAssets, LogoIsA512PixelRgbaPngAndFontsAreLocal) {
  auto logo = find("/icon.png");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->content_type, "image/png");
  const auto png = decompress(*logo);
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(big_endian(png, 16), 512u);
  EXPECT_EQ(big_endian(png, 20), 512u);
  EXPECT_EQ(png[24], 8) << "bit depth";
  EXPECT_EQ(png[25], 6) << "colour type RGBA";
  EXPECT_EQ(png[28], 0) << "not interlaced";

  auto css = decompress(*find_matching(std::regex(R"re(/assets/[^/]+\.css)re")));
  EXPECT_EQ(css.find("@import"), std::string::npos) << "nothing is fetched from outside";
  std::smatch font;
  ASSERT_TRUE(
      std::regex_search(css, font, std::regex(R"re(url\((/assets/jost-[^)]+\.woff2)\))re")));
  auto font_file = find(font[1].str());
  ASSERT_TRUE(font_file) << font[1];
  EXPECT_EQ(font_file->content_type, "font/woff2");
}

TEST(WindowIcon, IsThirtyTwoSquarePixelsOfRgbaAndPartlyTransparent) {
  const auto rgba = default_window_icon_rgba();
  ASSERT_EQ(rgba.size(), 32u * 32u * 4u);
  std::size_t clear = 0, opaque = 0;
  for (std::size_t i = 3; i < rgba.size(); i += 4) {
    clear += rgba[i] == 0;
    opaque += rgba[i] == 255;
  }
  EXPECT_GT(clear, 0u);
  EXPECT_GT(opaque, 0u);
}

}  // namespace
}  // namespace quillwave
