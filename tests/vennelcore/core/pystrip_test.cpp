#include "vennelcore/core/pystrip.h"

#include <gtest/gtest.h>

#include <string>

namespace vennelcore::core {
namespace {

TEST(PyStrip, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string text;
    std::string stripped;
  };
  const Case cases[] = {
      {.text = "", .stripped = ""},
      {.text = " \t\n\r\v\f", .stripped = ""},
      {.text = "\x1c\x1d a b \x1e\x1f", .stripped = "a b"},
      {.text = "\u00a0\u1680\u2000\u200a\u3000x\u2028\u2029\u202f\u205f\u0085", .stripped = "x"},
      // Inner white space stays; characters that only look blank are kept.
      {.text = "\u00a0a\u00a0b\u00a0", .stripped = "a\u00a0b"},
      {.text = "\u200bx\u200b", .stripped = "\u200bx\u200b"},
      {.text = "\u180ex", .stripped = "\u180ex"},
      {.text = " \u00e9t\u00e9 ", .stripped = "\u00e9t\u00e9"},
      // Bytes that are not UTF-8 are never white space.
      {.text = " \xa0x\xc2 ", .stripped = "\xa0x\xc2"},
  };
  for (const Case& c : cases) EXPECT_EQ(py_strip(c.text), c.stripped) << c.text;
}

}  // namespace
}  // namespace vennelcore::core
