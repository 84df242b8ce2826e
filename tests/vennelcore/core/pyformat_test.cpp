#include "vennelcore/core/pyformat.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"

// Expected texts were printed by Debian's python3 evaluating `format % args`.
namespace vennelcore::core {
namespace {

struct FormatCase {
  std::string format;
  Value args;  // the right-hand side of `%`
  std::string expected;
};

TEST(PyFormat, MatchesPythonPercentOperator) {
  const std::vector<FormatCase> cases = {
      {"%.2f", Value(2.675), "2.67"},
      {"%.0f", Value(0.5), "0"},
      {"%.0f", Value(1.5), "2"},
      {"%.0f", Value(2.5), "2"},
      {"%5.1f", Value(-0.05), " -0.1"},
      {"%g", Value(1e-05), "1e-05"},
      {"%g", Value(INT64_C(123456789)), "1.23457e+08"},
      {"%x", Value(INT64_C(255)), "ff"},
      {"%-5d|", Value(INT64_C(3)), "3    |"},
      {"%05.1f", Value(2.25), "002.2"},
      {"%+d", Value(INT64_C(5)), "+5"},
      {"%+d", Value(INT64_C(-5)), "-5"},
      {"%s %d %5.2f %r", Value::tuple({Value("a"), Value(INT64_C(3)), Value(3.14159), Value("b")}),
       "a 3  3.14 'b'"},
      {"%d", Value(3.7), "3"},
      {"%d", Value(-3.7), "-3"},
      {"%d", Value(1e+20), "100000000000000000000"},
      {"%i", Value(true), "1"},
      {"%s", Value(true), "True"},
      {"%x", Value(true), "1"},
      {"%s", Value(1.0), "1.0"},
      {"%s", Value(), "None"},
      {"%r", Value(), "None"},
      {"%s", Value::list({Value("a"), Value(INT64_C(1))}), "['a', 1]"},
      {"%s", Value::dict({{Value("a"), Value(INT64_C(1))}}), "{'a': 1}"},
      {"%r", Value::tuple({Value("x")}), "'x'"},
      {"%s", Value::tuple({Value::tuple({Value("done")})}), "('done',)"},
      {"%5s|",
       Value("\xc3"
             "\xa9"
             ""),
       "    \xc3"
       "\xa9"
       "|"},
      {"%-5s|", Value("ab"), "ab   |"},
      {"%.1s",
       Value("\xc3"
             "\xa9"
             "a"),
       "\xc3"
       "\xa9"
       ""},
      {"%5.3s|", Value("abcdef"), "  abc|"},
      {"%05s", Value("a"), "    a"},
      {"%10r|", Value("a"), "       'a'|"},
      {"%a",
       Value("\xc3"
             "\xa9"
             ""),
       "'\\xe9'"},
      {"%c", Value(INT64_C(233)),
       "\xc3"
       "\xa9"
       ""},
      {"%c",
       Value("\xc3"
             "\xa9"
             ""),
       "\xc3"
       "\xa9"
       ""},
      {"%c", Value(INT64_C(65)), "A"},
      {"%3c|", Value("x"), "  x|"},
      {"%05f", Value(std::numeric_limits<double>::infinity()), "00inf"},
      {"%-6f|", Value(std::nan("")), "nan   |"},
      {"%+f", Value(std::numeric_limits<double>::infinity()), "+inf"},
      {"%F", Value(std::numeric_limits<double>::infinity()), "INF"},
      {"%05f", Value(-std::numeric_limits<double>::infinity()), "-0inf"},
      {"%E", Value(std::nan("")), "NAN"},
      {"%.3d", Value(INT64_C(-5)), "-005"},
      {"%05.3d", Value(INT64_C(5)), "00005"},
      {"%#x", Value(INT64_C(0)), "0x0"},
      {"%#o", Value(INT64_C(8)), "0o10"},
      {"%#5x", Value(INT64_C(255)), " 0xff"},
      {"%0#8x", Value(INT64_C(255)), "0x0000ff"},
      {"%-#6x|", Value(INT64_C(255)), "0xff  |"},
      {"%#X", Value(INT64_C(255)), "0XFF"},
      {"%X", Value(INT64_C(255)), "FF"},
      {"%o", Value(INT64_C(-8)), "-10"},
      {"%x", Value(INT64_C(-255)), "-ff"},
      {"%+x", Value(INT64_C(255)), "+ff"},
      {"%.3x", Value(INT64_C(5)), "005"},
      {"%#.3x", Value(INT64_C(5)), "0x005"},
      {"%x", Value(INT64_C(9223372036854775807)), "7fffffffffffffff"},
      {"%d", Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {"%x", Value(std::numeric_limits<std::int64_t>::min()), "-8000000000000000"},
      {"%-+5d|", Value(INT64_C(3)), "+3   |"},
      {"% d", Value(INT64_C(3)), " 3"},
      {"% d", Value(INT64_C(-3)), "-3"},
      {"%0+5d", Value(INT64_C(3)), "+0003"},
      {"%05d", Value(INT64_C(-3)), "-0003"},
      {"%-05d|", Value(INT64_C(3)), "3    |"},
      {"%ld", Value(INT64_C(3)), "3"},
      {"%u", Value(INT64_C(7)), "7"},
      {"%+.2e", Value(12345.678), "+1.23e+04"},
      {"%#g", Value(1.0), "1.00000"},
      {"%g", Value(1e+16), "1e+16"},
      {"%G", Value(1e-10), "1E-10"},
      {"%10.3E|", Value(1.0), " 1.000E+00|"},
      {"%.0e", Value(INT64_C(12345)), "1e+04"},
      {"%#.0f", Value(INT64_C(3)), "3."},
      {"%.3g", Value(0.0001234), "0.000123"},
      {"%f", Value(-0x0.0p+0), "-0.000000"},
      {"%s", Value(-0x0.0p+0), "-0.0"},
      {"%g", Value(100000.0), "100000"},
      {"%g", Value(1000000.0), "1e+06"},
      {"%.20f", Value(0.1), "0.10000000000000000555"},
      {"%e", Value(INT64_C(0)), "0.000000e+00"},
      {"%f", Value(1e+300),
       "10000000000000000525047602552044202487044685811081591549158541155118024579889081957863713750804478640"
       "43704443832883878176942523235360430575644792184786706982848387200926575803737830233794788090059368953"
       "234970799945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160."
       "000000"},
      {"%.1f", Value(0.25), "0.2"},
      {"%.1f", Value(0.35), "0.3"},
      {"%g", Value(0.0), "0"},
      {"%.15g", Value(0.1), "0.1"},
      {"%.17g", Value(0.1), "0.10000000000000001"},
      {"%g", Value(-1.5e-07), "-1.5e-07"},
      {"%f", Value(INT64_C(3)), "3.000000"},
      {"%.2f", Value(true), "1.00"},
      {"%12.4e|", Value(-1234.5), " -1.2345e+03|"},
      {"%-12.4e|", Value(1234.5), "1.2345e+03  |"},
      {"%012.4f", Value(-3.14159), "-000003.1416"},
      {"%%", Value::tuple({}), "%"},
      {"100%% %s", Value("done"), "100% done"},
      {"abc", Value::dict({{Value("a"), Value(INT64_C(1))}}), "abc"},
      {"abc", Value::list({}), "abc"},
      {"%s", Value::list({}), "[]"},
      {"%s %(a)s", Value::dict({{Value("a"), Value(INT64_C(1))}}), "{'a': 1} 1"},
      {"%(a)s", Value::dict({{Value("a"), Value(INT64_C(1))}, {Value("b"), Value(INT64_C(2))}}), "1"},
      {"%(a)05d|%(b)-4s|", Value::dict({{Value("a"), Value(INT64_C(42))}, {Value("b"), Value("x")}}),
       "00042|x   |"},
      {"%(x(y))s", Value::dict({{Value("x(y)"), Value(INT64_C(1))}}), "1"},
      {"", Value::tuple({}), ""},
      {"%s", Value::tuple({Value::tuple({})}), "()"},
      {"%s", Value::dict({}), "{}"},
      {"%d%%", Value(INT64_C(50)), "50%"},
      {"%.2f%%", Value(12.345), "12.35%"},
      // '*' takes the width or precision from the arguments.
      {"%*d|", Value::tuple({Value(INT64_C(5)), Value(INT64_C(3))}), "    3|"},
      {"%*d|", Value::tuple({Value(INT64_C(-4)), Value(INT64_C(3))}), "3   |"},
      {"%.*f", Value::tuple({Value(INT64_C(2)), Value(3.14159)}), "3.14"},
      {"%*.*f|", Value::tuple({Value(INT64_C(8)), Value(INT64_C(3)), Value(3.14159)}), "   3.142|"},
      {"%.*f", Value::tuple({Value(INT64_C(-1)), Value(1.5)}), "2"},
      {"%*s|", Value::tuple({Value(true), Value("a")}), "a|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(pyformat(c.format, c.args), c.expected);
  }
}

struct ErrorCase {
  std::string format;
  Value args;
  std::string kind;
  std::string message;
};

TEST(PyFormat, ErrorsCarryPythonsKindAndMessage) {
  const std::vector<ErrorCase> cases = {
      {"%d", Value("a"), "TypeError", "%d format: a real number is required, not str"},
      {"%x", Value(1.5), "TypeError", "%x format: an integer is required, not float"},
      {"%f", Value("a"), "TypeError", "must be real number, not str"},
      {"%c", Value("ab"), "TypeError", "%c requires int or char"},
      {"%s %s", Value::tuple({Value(INT64_C(1))}), "TypeError", "not enough arguments for format string"},
      {"%s", Value::tuple({Value(INT64_C(1)), Value(INT64_C(2))}), "TypeError",
       "not all arguments converted during string formatting"},
      {"%(a)s", Value::tuple({Value(INT64_C(1))}), "TypeError", "format requires a mapping"},
      {"%", Value(INT64_C(1)), "ValueError", "incomplete format"},
      {"%z", Value(INT64_C(1)), "ValueError", "unsupported format character 'z' (0x7a) at index 1"},
      {"%.2z", Value(INT64_C(1)), "ValueError", "unsupported format character 'z' (0x7a) at index 3"},
      {"%(a)s", Value::dict({{Value("b"), Value(INT64_C(1))}}), "KeyError", "'a'"},
      {"%d", Value(std::nan("")), "ValueError", "cannot convert float NaN to integer"},
      {"%d", Value(std::numeric_limits<double>::infinity()), "OverflowError",
       "cannot convert float infinity to integer"},
      {"%c", Value(INT64_C(-1)), "OverflowError", "%c arg not in range(0x110000)"},
      {"%c", Value(INT64_C(1114112)), "OverflowError", "%c arg not in range(0x110000)"},
      {"abc", Value(INT64_C(5)), "TypeError", "not all arguments converted during string formatting"},
      {"%i", Value(), "TypeError", "%i format: a real number is required, not NoneType"},
      {"%(a)s %s", Value::dict({{Value("a"), Value(INT64_C(1))}}), "TypeError",
       "not enough arguments for format string"},
      {"%(a", Value::dict({{Value("a"), Value(INT64_C(1))}}), "ValueError", "incomplete format key"},
      {"%5", Value(INT64_C(1)), "ValueError", "incomplete format"},
      {"%*d", Value::tuple({Value("a"), Value(INT64_C(3))}), "TypeError", "* wants int"},
      {"%*d", Value::tuple({Value(INT64_C(5))}), "TypeError", "not enough arguments for format string"},
      {"%.*f", Value::tuple({Value(1.5), Value(2.0)}), "TypeError", "* wants int"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    try {
      pyformat(c.format, c.args);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(e.py_str(), c.message);
    }
  }
}

TEST(PyFormat, VariadicArgumentsAreEachOneValue) {
  EXPECT_EQ(pyformat("%s %d %5.2f %r", "a", 3, 3.14159, std::string("b")), "a 3  3.14 'b'");
  EXPECT_EQ(pyformat("%d", 7), "7");
  EXPECT_EQ(pyformat("no args"), "no args");
  // A tuple passed among several arguments is one argument, not spread.
  EXPECT_EQ(pyformat("%s-%s", Value::tuple({1, 2}), 3), "(1, 2)-3");
  EXPECT_EQ(pyformat("%s %s", std::vector<Value>{"x", 2.5}), "x 2.5");
  // A single Value follows Python: a tuple spreads, anything else is one argument.
  EXPECT_EQ(pyformat("%s+%s", Value::tuple({1, 2})), "1+2");
  EXPECT_EQ(pyformat("%s", Value::list({1, 2})), "[1, 2]");
  EXPECT_THROW(pyformat("%s %s", 1), TypeError);
}

}  // namespace
}  // namespace vennelcore::core
