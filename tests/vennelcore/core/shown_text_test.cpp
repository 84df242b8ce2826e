// Outside text as messages show it: cut by characters (never inside a UTF-8
// sequence), names escaped for a terminal, control characters of a log line
// written as escapes with lines and tabs kept.
#include "vennelcore/core/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace shown_text_test {

using namespace vennelcore::core;

TEST(ShownText, CutsByCharacters) {
  const std::string e3 = "\xc3\xa9\xc3\xa9\xc3\xa9";  // three e-acute
  const struct {
    std::string in;
    std::size_t max;
    std::string want;
  } cases[] = {
      {.in = "", .max = 3, .want = ""},
      {.in = "abc", .max = 3, .want = "abc"},
      {.in = "abcd", .max = 3, .want = "abc..."},
      {.in = e3, .max = 3, .want = e3},
      {.in = e3 + "x", .max = 2, .want = "\xc3\xa9\xc3\xa9..."},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_text(c.in, c.max), c.want) << c.in;
  EXPECT_EQ(shown_value(std::string(5000, 'v')), std::string(kShownValueChars, 'v') + "...");
}

TEST(ShownText, NamesAreEscapedAndCut) {
  EXPECT_EQ(shown_name("\x1b]0;PWNED\x07y"), "\\x1b]0;PWNED\\x07y");
  EXPECT_EQ(shown_name("it's"), "it's");
  EXPECT_EQ(shown_name("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(shown_name(std::string(300, 'n')), std::string(kShownNameChars, 'n') + "...");
}

TEST(ShownText, TerminalControlsOfALineBecomeEscapes) {
  const struct {
    std::string in, want;
  } cases[] = {
      {.in = "plain line", .want = "plain line"},
      {.in = "two\nlines\tand a tab", .want = "two\nlines\tand a tab"},
      {.in = "\x1b[2J\x07", .want = "\\x1b[2J\\x07"},
      {.in = "back\rover", .want = "back\\rover"},
      {.in = std::string("nul\0!", 5), .want = "nul\\x00!"},
      {.in = "del\x7f", .want = "del\\x7f"},
      // A C1 control (CSI, U+009B) is escaped; other non-ASCII text stays.
      {.in = "c1\xc2\x9b" "31m caf\xc3\xa9", .want = "c1\\x9b" "31m caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_terminal_controls(c.in), c.want) << c.in;
}

}  // namespace shown_text_test
