#include "vennelcore/core/literal.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::core {
namespace {

struct RoundTrip {
  std::string text;
  std::string repr;  // repr(ast.literal_eval(text)) from Debian's python3
};

TEST(PyLiteral, ReadsWhatPythonReads) {
  const std::vector<RoundTrip> cases = {
      {"['a', 1]", "['a', 1]"},
      {"('done',)", "('done',)"},
      {"()", "()"},
      {"(1)", "1"},
      {"([], 1)", "([], 1)"},
      {"{'a': 1, 'b': [2.5, None]}", "{'a': 1, 'b': [2.5, None]}"},
      {"{}", "{}"},
      {"[]", "[]"},
      {"-1", "-1"},
      {"+1", "1"},
      {"- 2.5", "-2.5"},
      {"-0x10", "-16"},
      {"1_000_000", "1000000"},
      {"0x_ff", "255"},
      {"0o17", "15"},
      {"0b101", "5"},
      {"00", "0"},
      {"1e-3", "0.001"},
      {".5", "0.5"},
      {"1.", "1.0"},
      {"1.e5", "100000.0"},
      {"1E+2", "100.0"},
      {"1_0.2_5", "10.25"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"123456789.0e-300", "1.23456789e-292"},
      // Beyond a double, tiny gives 0.0 however it is written.
      {"1e-400", "0.0"},
      {"0." + std::string(400, '0') + "1", "0.0"},
      {"1" + std::string(400, '0') + "e-800", "0.0"},
      {"'it\\'s'", "\"it's\""},
      {"\"it's\"", "\"it's\""},
      {"'''multi\nline'''", "'multi\\nline'"},
      {"\"\"\"a \"quoted\" b\"\"\"", "'a \"quoted\" b'"},
      {"'a' \"b\" 'c'", "'abc'"},
      {"'\\n\\t\\\\\\x41\\101\\u00e9\\U0001F600'",
       "'\\n\\t\\\\AA\xc3"
       "\xa9"
       "\xf0"
       "\x9f"
       "\x98"
       "\x80"
       "'"},
      {"'\\q'", "'\\\\q'"},
      {"r'\\n\\''", "\"\\\\n\\\\'\""},
      {"b'ab\\x00\\xff'", "b'ab\\x00\\xff'"},
      {"rb'\\x'", "b'\\\\x'"},
      {"Rb'x'", "b'x'"},
      {"u'x'", "'x'"},
      {"B\"q\"", "b'q'"},
      {"'\xc3"
       "\xa9"
       "\xf0"
       "\x9f"
       "\x98"
       "\x80"
       "'",
       "'\xc3"
       "\xa9"
       "\xf0"
       "\x9f"
       "\x98"
       "\x80"
       "'"},
      {"True", "True"},
      {"False", "False"},
      {"None", "None"},
      {"[True, False, None]", "[True, False, None]"},
      {"1, 2", "(1, 2)"},
      {"1,", "(1,)"},
      {" [1,\n 2,  # comment\n 3]  ", "[1, 2, 3]"},
      {"{1: 'x', (1, 2): [], 2.5: True, None: b''}", "{1: 'x', (1, 2): [], 2.5: True, None: b''}"},
      {"{'a': {'b': {'c': ()}}}", "{'a': {'b': {'c': ()}}}"},
      {"[(1,), (1, 2,), [3,]]", "[(1,), (1, 2), [3]]"},
      {"'a\\\nb'", "'ab'"},
      {"[1, 2, 3,]", "[1, 2, 3]"},
      {"{'k': 1,}", "{'k': 1}"},
      {"('a'\n 'b')", "'ab'"},
      {"{True: 1, 1: 2, 1.0: 3}", "{True: 3}"},
      {"'\\0'", "'\\x00'"},
      {"[-1, +2, -0.0, -1e5]", "[-1, 2, -0.0, -100000.0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Value v = parse_py_literal(c.text);
    EXPECT_EQ(py_repr(v), c.repr);
    // The repr reads back as the same value.
    EXPECT_EQ(py_repr(parse_py_literal(py_repr(v))), c.repr);
  }
}

TEST(PyLiteral, HugeFloatsAreInfinite) {
  // inf has no literal form, so these do not read back.
  for (const std::string& text : std::vector<std::string>{"1e400", "0.001e400", "1" + std::string(400, '0') + ".0"})
    EXPECT_EQ(py_repr(parse_py_literal(text)), "inf") << text;
  EXPECT_EQ(py_repr(parse_py_literal("-1e400")), "-inf");
}

TEST(PyLiteral, KeepsKindsApart) {
  EXPECT_TRUE(parse_py_literal("1").is_int());
  EXPECT_TRUE(parse_py_literal("1.0").is_double());
  EXPECT_TRUE(parse_py_literal("True").is_bool());
  EXPECT_TRUE(parse_py_literal("(1,)").is_tuple());
  EXPECT_TRUE(parse_py_literal("[1]").is_list());
  EXPECT_TRUE(parse_py_literal("b''").is_bytes());
  Value d = parse_py_literal("{'b': 1, 'a': 2}");
  EXPECT_EQ(d.as_dict().item(0).first, Value("b"));  // insertion order kept
}

struct Refusal {
  std::string text;
  std::string message_part;
};

TEST(PyLiteral, RefusesWhatIsNotALiteral) {
  const std::vector<Refusal> cases = {
      {"foo", "malformed node or string on line 1, column 1: name 'foo'"},
      {"inf", "name 'inf'"},
      {"[1, nan]", "line 1, column 5: name 'nan'"},
      {"1+2", "malformed node or string on line 1, column 2: operator '+'"},
      {"{1, 2}", "a set display"},
      {"--1", "unary '-' on something that is not a number"},
      {"-True", "unary '-'"},
      {"f(1)", "line 1, column 1: a call of 'f'"},
      {"os.system('x')", "an attribute access on 'os'"},
      {"__import__('os')", "a call"},
      {"[1][0]", "a subscript"},
      {"1j", "a complex number"},
      {"f'x'", "an f-string"},
      {"[*a]", "starred expression"},
      {"{**a}", "dict unpacking"},
      {"[x for x in y]", "name 'x'"},
      {"[1 for x in y]", "unexpected name 'for'"},
      {"lambda: 1", "name 'lambda'"},
      {"[1,", "'[' was never closed (line 1, column 1)"},
      {"(1, 2]", "closing parenthesis ']' does not match opening parenthesis '('"},
      {"'abc", "unterminated string literal (detected at line 1)"},
      {"'''abc\n", "unterminated triple-quoted string literal (detected at line 2)"},
      {"'a\nb'", "unterminated string literal"},
      {"'a' b'x'", "cannot mix bytes and nonbytes literals"},
      {"b'\xc3\xa9'", "bytes can only contain ASCII literal characters"},
      {"01", "leading zeros in decimal integer literals are not permitted"},
      {"1__0", "invalid decimal literal"},
      {"1_", "invalid decimal literal"},
      {"0x", "invalid hexadecimal literal"},
      {"0b2", "invalid digit '2' in binary literal"},
      {"12abc", "invalid decimal literal"},
      {"9223372036854775808", "integer literal does not fit in 64 bits"},
      {"'\\x4'", "truncated \\xXX escape"},
      {"'\\N{DASH}'", "\\N{...} escapes are not supported"},
      {"", "the text is empty"},
      {"   # only a comment", "the text is empty"},
      {"[1] [2]", "a subscript"},
      {"1 2", "invalid syntax: found '2'"},
      {"]", "unmatched ']'"},
      {"{'a' 1}", "line 1, column 6"},
      {"[1,\n  foo]", "line 2, column 3: name 'foo'"},
      {std::string(500, '[') + std::string(500, ']'), "too many nested parentheses"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_py_literal(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const ValueError& e) {
      EXPECT_NE(e.message().find(c.message_part), std::string::npos) << e.message();
    }
  }
}

TEST(PyLiteral, UnhashableDictKeyIsATypeError) {
  EXPECT_THROW(parse_py_literal("{[1]: 2}"), TypeError);
}

}  // namespace
}  // namespace vennelcore::core
