// The plotting layer: canvas sizes, byte-identical reruns, tick choice, the
// label texts and PCHIP against SciPy.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "plot_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/report/plot/figure.h"
#include "vennelcore/report/plot/labels.h"
#include "vennelcore/report/plot/pchip.h"
#include "vennelcore/report/plot/ticks.h"

namespace vennelcore::report {
namespace {

using testing::png_size;
using testing::read_bytes;

// Checks the plotting layer one piece at a time: figures rendered to PNG files, tick choice, label
// wrapping and shortening, and interpolation. Cases that write files run on this fixture and build
// their paths with its path() helper, while the pure functions are tested without it. Most of
// those tests compare literal inputs with literal results, which fix the rounding and length
// boundaries. The interpolation test instead loads its knots and expected values from a text file
// in the test data directory.
class Layer : public testing::PlotDir {};

TEST_F(Layer, UntrimmedCanvasKeepsItsSizeAndRerunsAreByteIdentical) {
  // Each call builds a new Figure, so the two files share no drawing state. 8 x 6 in at 300 dpi
  // gives the 2400 x 1800 pixels expected below.
  auto make = [&](const std::string& name) {
    Figure fig(8, 6, 300);
    LineSpec s;
    s.marker = MarkerShape::circle;
    fig.axes().plot({0, 1, 2}, {3, 1, 2}, s);
    fig.axes().title = "A title";
    fig.axes().xaxis.label = "x";
    fig.tight_layout();
    fig.save_png(path(name));
  };
  make("a.png");
  make("b.png");
  EXPECT_EQ(png_size(path("a.png")), std::make_pair(2400, 1800));
  // Comparing whole files also catches differences that leave the picture alone, such as varying
  // metadata.
  EXPECT_EQ(read_bytes(path("a.png")), read_bytes(path("b.png")));
}

TEST_F(Layer, TightCropHugsTheContentWithItsPad) {
  Figure fig(5, 5, 100);
  fig.axes().plot({0, 1}, {0, 1}, LineSpec{});
  // True asks for the crop. Uncropped, 5 in at 100 dpi would be 500 pixels each way. The returned
  // list is in the cropped image's coordinates, so its boxes can be measured against w.
  const DisplayList list = fig.save_png(path("t.png"), true);
  const auto [w, h] = png_size(path("t.png"));
  EXPECT_LT(w, 500);
  EXPECT_LT(h, 500);
  // The content starts one pad (0.1 in) inside the crop.
  const Box b = Figure::content_box(list);
  // 0.1 in at 100 dpi is 10 pixels; the 0.6 leaves room for the crop landing on whole pixels.
  EXPECT_NEAR(b.x0, 10, 0.6);
  EXPECT_NEAR(b.y0, 10, 0.6);
  EXPECT_NEAR(w - b.x1, 10, 0.6);
}

TEST_F(Layer, UnwritablePathFailsAndLeavesNoFile) {
  Figure fig(4, 4, 100);
  EXPECT_THROW(fig.save_png(path("missing/dir/x.png")), OSError);
  // Saving must not create the parent directories either, so the first missing one is looked for.
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

TEST(Ticks, NiceStepsAndLabels) {
  // ASSERT_EQ returns from the lambda only, which is enough to keep the loop from indexing past a
  // shorter list.
  auto expect_ticks = [](const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12);
  };
  // The third argument limits how fine the step may be: 8 allows 0.2, but with 5 that step would
  // put six ticks in the range, so it widens to 0.25. Ticks stay inside the range, starting at 0
  // and not at -0.2.
  expect_ticks(nice_ticks(-0.05, 1.05, 8), {0, 0.2, 0.4, 0.6, 0.8, 1.0});
  expect_ticks(nice_ticks(-0.05, 1.05, 5), {0, 0.25, 0.5, 0.75, 1.0});
  expect_ticks(nice_ticks(0, 100, 9), {0, 20, 40, 60, 80, 100});
  // Labels of one call share their number of decimals: 0 is "0.0" beside 0.5 but "0" beside 20.
  // The minus is U+2212, not an ASCII hyphen.
  EXPECT_EQ(format_ticks({-0.5, 0, 0.5, 1}), (std::vector<std::string>{"\u22120.5", "0.0", "0.5", "1.0"}));
  EXPECT_EQ(format_ticks({0, 20, 40}), (std::vector<std::string>{"0", "20", "40"}));
  EXPECT_EQ(format_ticks({0, 2.5, 5}), (std::vector<std::string>{"0.0", "2.5", "5.0"}));
}

TEST(WrapText, GreedyPacking) {
  struct Case {
    const char* text;
    double width;
    const char* want;
  };
  // The width is inclusive: "abcd efghi" is 10 characters and stays, one more breaks it. Any run
  // of white space, the no-break space included, counts as one separator, and a word that is too
  // long gets its own line unbroken.
  const Case cases[] = {
      {.text = "Sales amount per customer region", .width = 12, .want = "Sales amount\nper customer\nregion"},
      {.text = "abcd efghi", .width = 10, .want = "abcd efghi"},
      {.text = "abcd efghij", .width = 10, .want = "abcd\nefghij"},
      {.text = "  tab\tand\u00a0nbsp\n ", .width = 100, .want = "tab and nbsp"},
      {.text = "averyveryverylongword x", .width = 5, .want = "averyveryverylongword\nx"},
      {.text = "single", .width = -1, .want = "single"},
      // Eight four-letter words (39 characters) stay; a ninth breaks.
      {.text = "aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa",
       .width = 40,
       .want = "aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa"},
      {.text = "aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa",
       .width = 40,
       .want = "aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa\naaaa"},
      // Code points, not bytes.
      {.text = "\u00e9\u00e9\u00e9 \u00e9\u00e9", .width = 6, .want = "\u00e9\u00e9\u00e9 \u00e9\u00e9"},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap_text(c.text, c.width), c.want) << c.text;
  // Without a single word there is nothing to start the first line with, so blank text is an error
  // and not an empty result.
  EXPECT_THROW(wrap_text(" \t ", 10), IndexError);
  EXPECT_THROW(wrap_text("", 10), IndexError);
}

TEST(WrapLines, KeepsTheFirstLinesAndMarksWhatIsCut) {
  struct Case {
    const char* text;
    std::size_t width, lines;
    const char* want;
  };
  // The ellipsis counts towards the width. "per customer" fills all 12 places, so its last letter
  // gives way; "per cust" has 8 and simply gains the mark. The overlong word keeps 9 letters plus
  // the mark, making 10.
  const Case cases[] = {
      {.text = "Sales amount per customer", .width = 12, .lines = 2, .want = "Sales amount\nper customer"},
      // A third line is cut: the second ends in an ellipsis within the width.
      {.text = "Sales amount per customer region",
       .width = 12,
       .lines = 2,
       .want = "Sales amount\nper custome\u2026"},
      {.text = "Sales amount per cust region",
       .width = 12,
       .lines = 2,
       .want = "Sales amount\nper cust\u2026"},
      // A word longer than the width is cut on its own line.
      {.text = "averyveryverylongword x", .width = 10, .lines = 2, .want = "averyvery\u2026\nx"},
      {.text = "\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9 \u00e9",
       .width = 3,
       .lines = 2,
       .want = "\u00e9\u00e9\u00e9\n\u00e9\u00e9\u2026"},
      {.text = "short", .width = 40, .lines = 1, .want = "short"},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap_lines(c.text, c.width, c.lines), c.want) << c.text;
}

// Gives a braced list its vector type; the call's parentheses also keep the list's commas from
// splitting the EXPECT macro's arguments.
std::vector<Value> vals(std::initializer_list<Value> v) {
  return v;
}

TEST(LabelLimit, RulesByType) {
  // Values are truncated towards zero before the limit of 1000 is applied: 1000.7 becomes 1000 and
  // stays, 1001 turns scientific. Only the upper side is limited, so -5000 stays.
  EXPECT_EQ(label_limit(vals({0.5, 999.9, 1000, 1000.7, 1001, 1234.5678, -5000.2, 1000000}), "int"),
            vals({0, 999, 1000, 1000, "1.00E+3", "1.23E+3", -5000, "1.00E+6"}));
  EXPECT_EQ(label_limit(vals({86400.0, 59.9}), "datetime"), vals({"8.64E+4", 59}));
  EXPECT_EQ(label_limit(vals({86400.0}), "time", 1000, 10, 1), label_limit(vals({86400.0}), "time"));
  // Rounding to two decimals comes before the limit: 1000.004 passes as 1000.00, while 1000.006
  // becomes 1000.01 and turns scientific. 2.675 is stored slightly below its decimal value, and
  // 0.125 is an exact tie that goes to the even digit.
  EXPECT_EQ(label_limit(vals({0.5, 1234.5678, 1000.004, 1000.006, 99999.999, 2.675, 0.125, -1234.5, -0.004}),
                        "real"),
            vals({"0.50", "1.23E+3", "1000.00", "1.00E+3", "1.00E+5", "2.67", "0.12", "-1234.50", "-0.00"}));
  EXPECT_EQ(label_limit(vals({1000.7}), "int"), vals({1000}));
  // Integers past 64 bits keep their exact digits.
  EXPECT_EQ(label_limit(vals({-1e20, -9223372036854775808.0}), "int"),
            vals({"-100000000000000000000", std::int64_t{-9223372036854775807 - 1}}));
  // The raised limit keeps the scientific form away; 1e19 is still past the signed 64-bit range,
  // so it comes back as text.
  EXPECT_EQ(label_limit(vals({1e19}), "int", 1e30), vals({"10000000000000000000"}));
  // Only positive infinity exceeds the limit, so it alone takes the scientific formatter's
  // spelling.
  EXPECT_EQ(label_limit(vals({std::nan(""), -INFINITY, INFINITY}), "real"),
            vals({"nan", "-inf", "Infinity"}));
  // Ten characters are already too many: the text is cut to seven plus three dots. With a limit of
  // 3 nothing but the dots remains.
  EXPECT_EQ(label_limit(vals({"abcdefghi", "abcdefghij", "abcdefghijk"}), "str"),
            vals({"abcdefghi", "abcdefg...", "abcdefg..."}));
  EXPECT_EQ(label_limit(vals({"True", "False"}), "bool"), vals({"True", "False"}));
  EXPECT_EQ(label_limit(vals({"ab", "abc", "abcd"}), "str", 1000, 3), vals({"ab", "...", "..."}));
  // Type names are case-sensitive; an unknown one passes its values through unchanged.
  EXPECT_EQ(label_limit(vals({"abcdefghijkl", 5}), "Int"), vals({"abcdefghijkl", 5}));
  EXPECT_TRUE(label_limit({}, "real").empty());
  // Texts that hold numbers count as numbers; anything else fails.
  EXPECT_EQ(label_limit(vals({"1234.5"}), "int"), vals({"1.23E+3"}));
  EXPECT_THROW(label_limit(vals({"abc"}), "int"), ValueError);
  // Digits grouped by single underscores read as the number; any other
  // underscore, a hexadecimal text or "nan(...)" reads as no number.
  EXPECT_EQ(label_limit(vals({"1_000", "2_5.5", "-3_0"}), "int"), vals({1000, 25, -30}));
  for (const char* bad : {"1__000", "_1000", "1000_", "1_.5", "0x10", "nan(1)"})
    EXPECT_THROW(label_limit(vals({bad}), "real"), ValueError) << bad;
  // NaN has no integer value, so it fails here although "real" prints it.
  EXPECT_THROW(label_limit(vals({std::nan("")}), "int"), ValueError);
  EXPECT_THROW(label_limit(vals({5}), "str"), TypeError);
}

TEST(LabelLimit, ScientificOfTheExactDecimal) {
  // Ties are decided on the exact decimal and go to the even digit: 1.005 gives 1.00, 1.015 gives
  // 1.02. 9.995 rounds up to 10.00, which moves the exponent to 4.
  const std::pair<double, const char*> cases[] = {
      {1001, "1.00E+3"}, {1234, "1.23E+3"},      {1005, "1.00E+3"},  {1015, "1.02E+3"},     {1025, "1.02E+3"},
      {9995, "1.00E+4"}, {123456789, "1.23E+8"}, {1e20, "1.00E+20"}, {INFINITY, "Infinity"}};
  for (const auto& [v, want] : cases) EXPECT_EQ(format_sci2(v), want) << v;
  EXPECT_EQ(format_percent0(0.256), "26%");
  EXPECT_EQ(format_percent0(0.125), "12%");
  EXPECT_EQ(format_percent0(0.375), "38%");
}

// The fixture's cases: knots, evaluation points and SciPy's values.
struct PchipCase {
  std::string name;
  // x and y pair up as knots; want[i] is the expected value at at[i].
  std::vector<double> x, y, at, want;
};

// Each line is a tag followed by its values. A "case" line must come before the others, because
// they append to the last case opened.
std::vector<PchipCase> read_pchip_cases() {
  std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/report_plot/pchip.txt");
  std::vector<PchipCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string tag;
    ss >> tag;
    if (tag == "case") {
      cases.emplace_back();
      ss >> cases.back().name;
      continue;
    }
    std::vector<double>* into = tag == "x"    ? &cases.back().x
                                : tag == "y"  ? &cases.back().y
                                : tag == "at" ? &cases.back().at
                                              : &cases.back().want;
    // strtod also accepts spellings such as nan and inf, which stream extraction into a double
    // does not.
    std::string tok;
    while (ss >> tok) into->push_back(std::strtod(tok.c_str(), nullptr));
  }
  return cases;
}

TEST(Pchip, MatchesScipy) {
  const std::vector<PchipCase> cases = read_pchip_cases();
  // A fixture that cannot be opened yields no cases, and the loop would then pass without checking
  // anything.
  ASSERT_EQ(cases.size(), 5u);
  for (const PchipCase& c : cases) {
    const std::vector<double> got = pchip_interpolate(c.x, c.y, c.at);
    ASSERT_EQ(got.size(), c.want.size());
    // The tolerance is relative for values above 1 in size and absolute below, so values near zero
    // do not demand impossible precision.
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], c.want[i], 1e-12 * std::max(1.0, std::fabs(c.want[i])))
          << c.name << " at " << c.at[i];
  }
}

TEST(Pchip, TwoPointsGiveAStraightLineAndBadKnotsFail) {
  const std::vector<double> at = linspace(2, 5, 7);
  // The line through (2, 1) and (5, -2) has slope -1, so 3.5 gives -0.5.
  const std::vector<double> got = pchip_interpolate({2, 5}, {1, -2}, at);
  for (size_t i = 0; i < at.size(); ++i) EXPECT_NEAR(got[i], 1 - (at[i] - 2), 1e-15);
  // At least two knots are needed, with x strictly increasing: equal and descending knots fail
  // alike.
  EXPECT_THROW(pchip_interpolate({1}, {1}, at), ValueError);
  EXPECT_THROW(pchip_interpolate({1, 1}, {1, 2}, at), ValueError);
  EXPECT_THROW(pchip_interpolate({2, 1}, {1, 2}, at), ValueError);
  EXPECT_EQ(linspace(0, 1, 300).size(), 300u);
  // The end point is included and must be exact, with no rounding built up over the steps.
  EXPECT_EQ(linspace(0, 1, 300).back(), 1.0);
}

}  // namespace
}  // namespace vennelcore::report
