#include "app/parse_hotkey.hpp"

#include <gtest/gtest.h>

namespace quillwave {
namespace {

TEST(ParseHotkey, AcceptedTexts) {
  struct Case {
    const char* text;
    std::uint32_t mods;
    std::uint8_t code;
    std::uint32_t id;
  } cases[] = {
      {"Ctrl+Shift+Space", 0x208, 62, 0x0208003E},
      {"Control+Shift+Space", 0x208, 62, 0x0208003E},
      {"Cmd+Shift+K", 0x2200, 29, 0x2200001D},
      {"Cmd+V", 0x2000, 40, 0x20000028},
      {"Meta+V", 0x2000, 40, 0x20000028},
      {"Super+V", 0x2000, 40, 0x20000028},
      {"Option+Alt+Space", 0x1, 62, 0x0001003E},
      {"Shift+Shift+Z", 0x200, 44, 0x0200002C},
      {"A", 0, 19, 19},
      {"Win+A", 0, 19, 19},
      {"+A", 0, 19, 19},
      {"ctrl+Shift+A", 0x200, 19, 0x02000013},  // a lower-case modifier is ignored
  };
  for (const Case& c : cases) {
    auto hotkey = parse_hotkey(c.text);
    ASSERT_TRUE(hotkey) << c.text;
    EXPECT_EQ(hotkey->mods, c.mods) << c.text;
    EXPECT_EQ(hotkey->code, c.code) << c.text;
    EXPECT_EQ(hotkey->id, c.id) << c.text;
  }
  EXPECT_EQ(parse_hotkey("Ctrl+Shift+Space"), kDefaultHotkey);
}

TEST(ParseHotkey, RejectedTexts) {
  for (const char* text :
       {"ctrl+shift+space", "Ctrl + Shift + Space", "Ctrl+Shift+a", "Ctrl+Shift+F1", "Ctrl+", "",
        "Ctrl+Shift+Escape", "Ctrl+5", "Ctrl+space", "Ctrl+ A", "Ctrl+AB", "Ctrl+Shift+Space "})
    EXPECT_FALSE(parse_hotkey(text)) << '"' << text << '"';
}

// The text a message names the hotkey with reads back as the same hotkey.
TEST(ParseHotkey, TheTextThatNamesAHotkey) {
  struct Case {
    const char* text;
    const char* named;
  } cases[] = {
      {"Ctrl+Shift+Space", "Ctrl+Shift+Space"},
      {"Shift+Control+Space", "Ctrl+Shift+Space"},
      {"Cmd+Shift+K", "Shift+Super+K"},
      {"Meta+Option+Alt+Ctrl+Shift+Z", "Ctrl+Alt+Shift+Super+Z"},
      {"A", "A"},
  };
  for (const Case& c : cases) {
    Hotkey hotkey = *parse_hotkey(c.text);
    EXPECT_EQ(hotkey_text(hotkey), c.named) << c.text;
    EXPECT_EQ(parse_hotkey(hotkey_text(hotkey)), hotkey) << c.text;
  }
}

}  // namespace
}  // namespace quillwave
