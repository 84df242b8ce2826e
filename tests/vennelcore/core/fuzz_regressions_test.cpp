// Inputs found by fuzzing the text readers and writers (fuzz/): each once
// gave a wrong result, and must now give the sound one.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/pyjson.h"

namespace vennelcore::core {
namespace {

// Bytes that are not UTF-8 are written one \u00XX escape each. Overlong
// forms, encoded surrogates and code points beyond U+10FFFF were decoded as
// if valid: "\xc0\x8c" came out as a form feed, which then read back and
// wrote again as "\f".
TEST(PyJsonFuzzRegressions, QuotesInvalidUtf8ByteByByte) {
  struct Case {
    std::string text;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"\xc0\x8c", R"("\u00c0\u008c")"},
      {"a\xe0\x80\xaf"
       "b",
       R"("a\u00e0\u0080\u00afb")"},
      {"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},
      {"\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},
      {"\xf7\xbf\xbf\xbf", R"("\u00f7\u00bf\u00bf\u00bf")"},
      // Valid neighbours of those edges still decode.
      {"\xc2\x80\xed\x9f\xbf\xf4\x8f\xbf\xbf", R"("\u0080\ud7ff\udbff\udfff")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(py_json_quote(c.text), c.json);
    EXPECT_EQ(py_json_quote(c.text, /*ensure_ascii=*/false), "\"" + c.text + "\"");
  }
  // The fuzzer's input: what is read writes the same text again after a
  // second read.
  const std::string once = py_json_dumps(parse_py_json("\"{\xc0\x8c\x9c\x9c\""));
  EXPECT_EQ(once, R"("{\u00c0\u008c\u009c\u009c")");
  EXPECT_EQ(py_json_dumps(parse_py_json(once)), once);
}

}  // namespace
}  // namespace vennelcore::core
