// String statistics: the names, the byte table and the frame transform gives.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/text/str_feature.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::transformers {
namespace {

namespace str_feature_test {

using namespace testing;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// NaN is unequal to itself, so a plain comparison would fail even on a correct result. Other
// values are compared exactly, without tolerance.
void expect_same(double got, double want, const std::string& what) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what << " got " << got;
  } else {
    EXPECT_EQ(got, want) << what;
  }
}

TEST_F(TransformersTest, StrFeatureStatisticsOfEachCell) {
  struct Case {
    std::optional<std::string> text;
    double len, upper, special, space;
  };
  // The ratio is capitals over all letters counted, so "Hello World" gives 2/10, and a text
  // without letters has 0/0, which is NaN. The bytes are those of the code point and not of its
  // UTF-8 form: U+0141 holds the bytes 1 and 65, so it counts as a capital, and U+2020 counts as
  // two spaces but one character. Tabs and line ends are not counted as spaces.
  const Case cases[] = {
      {"Hello World", 11, 0.2, 0, 1},
      {"", 0, kNan, 0, 0},
      {"12345", 5, kNan, 0, 0},
      {"ab:c_d", 6, 0, 2, 0},
      {"\t\n\r", 3, kNan, 0, 0},
      {"!#{~", 4, kNan, 0, 0},         // punctuation outside 58-64 and 91-96 is not special
      {"\u0141", 1, 1, 0, 0},          // low byte 65: a capital
      {"\u017a", 1, 0, 0, 0},          // low byte 122: a small letter
      {"\u2020", 1, kNan, 0, 2},       // bytes 32 and 32: two spaces
      {"\u0160", 1, kNan, 1, 0},       // low byte 96: special
      {"\u00e9", 1, kNan, 0, 0},       // byte 233: nothing
      {"\U0001F600", 1, kNan, 0, 0},   // four bytes, one character
      {std::nullopt, kNan, 0.25, 0, 0},  // the marker "None": one capital, three small letters
  };
  std::vector<std::optional<std::string>> cells;
  for (const Case& c : cases) cells.push_back(c.text);
  const StrStatistics s = string_statistics(Column::from_strings(cells));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string what = cases[i].text.value_or("<missing>");
    expect_same(s.str_len[i], cases[i].len, "StrLen " + what);
    expect_same(s.upper_ratio[i], cases[i].upper, "UpperRatio " + what);
    expect_same(s.special_cnt[i], cases[i].special, "SpecialCnt " + what);
    expect_same(s.space_cnt[i], cases[i].space, "SpaceCnt " + what);
  }
  // Numbers in a text column: no length; the bytes of their printed form.
  const StrStatistics n = string_statistics(reals({2.5, kNan}));
  expect_same(n.str_len[0], kNan, "StrLen 2.5");
  expect_same(n.upper_ratio[0], kNan, "UpperRatio 2.5");
  // The missing number is printed as "nan", three small letters and no capital, so the ratio is 0
  // and not NaN as for "2.5".
  expect_same(n.upper_ratio[1], 0, "UpperRatio nan");
}

TEST_F(TransformersTest, StrFeatureNamesDependOnTheColumnsAlone) {
  // The nested list is flattened in order, and the repeated "a" is kept as an input of its own.
  StrFeatureTransformer t(core::Value::list({"a", core::Value::list({"100% done", "a"})}), {});
  EXPECT_EQ(t.input_feature_names(), (std::vector<std::string>{"a", "100% done", "a"}));
  EXPECT_TRUE(t.output_feature_names().empty());
  // A frame without columns is enough, since fit builds the names from the configured columns and
  // does not look at the data.
  t.fit(Frame());
  const std::vector<std::string> names = t.output_feature_names();
  // Three inputs with four statistics each. The names go input by input, so statistic s of input i
  // is at 4*i+s, and index 7 is the space count of the second input.
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(names[4], "StrLen:100% done");
  EXPECT_EQ(names[7], "SpaceCnt:100% done");
  EXPECT_EQ(names[8], "StrLen:a");
  const std::vector<std::string> desc = t.feature_desc();
  EXPECT_EQ(desc[1], "Ratio of Uppercase characters of a");
  EXPECT_EQ(desc[7], "Count of spaces of 100% done");
  t.fit(Frame());  // a second fit starts again
  EXPECT_EQ(t.output_feature_names().size(), 12u);

  StrFeatureTransformer one(core::Value("title"), {});
  one.fit(Frame());
  EXPECT_EQ(one.output_feature_names(),
            (std::vector<std::string>{"StrLen:title", "UpperRatio:title", "SpecialCnt:title", "SpaceCnt:title"}));
  EXPECT_EQ(one.feature_desc(), (std::vector<std::string>{"String length of title", "Ratio of Uppercase characters of title",
                                                          "Count of special characters of title",
                                                          "Count of spaces of title"}));
}

TEST_F(TransformersTest, StrFeatureTransformKeepsRowsDropsPrunedAndCasts) {
  const Frame X({texts({"Ab c", "x_y", ""}), reals({1, 2, 3})}, {"t_1", "other"});
  StrFeatureTransformer unfitted(core::Value("t_1"), {});
  // Before a fit there are no output names, so the result has no columns, but it still keeps the
  // row count of the input.
  const Frame none = unfitted.transform(X);
  EXPECT_EQ(none.nrows(), 3u);
  EXPECT_EQ(none.ncols(), 0u);

  // The pruned name carries its gene id; the output name itself holds "_".
  auto t = std::make_shared<StrFeatureTransformer>(core::Value("t_1"),
                                                   std::vector<std::string>{"12_SpecialCnt:t_1", "3_Nothing"});
  const Frame out = t->fit_transform(X);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"StrLen:t_1", "UpperRatio:t_1", "SpaceCnt:t_1"}));
  EXPECT_EQ(t->output_feature_names().size(), 4u);  // the pruned output stays listed
  for (const Column& c : out.columns()) EXPECT_EQ(c.stype(), dtype_global());
  EXPECT_EQ(out.column("StrLen:t_1").get(1).as_double(), 3);
  // "Ab c" has one capital among three letters. The tolerance is there because the value has been
  // cast to the global precision, where 1/3 may be a float32.
  EXPECT_NEAR(out.column("UpperRatio:t_1").get(0).as_double(), 1.0 / 3, 1e-6);
  // The empty text has no letters, and its NaN ratio reads as missing in the frame.
  EXPECT_TRUE(out.column("UpperRatio:t_1").is_na(2));
  EXPECT_EQ(out.column("SpaceCnt:t_1").get(0).as_double(), 1);
  EXPECT_TRUE(t->transform(X).equals(out));
  // The copy must carry the fitted names and the dropped ones, or its columns would differ.
  EXPECT_TRUE(round_trip(t)->transform(X).equals(out));
  EXPECT_ANY_THROW(t->transform(Frame({texts({"a"})}, {"u"})));
}

TEST_F(TransformersTest, StrFeatureExportCopiesTheInputColumnsAndAddsNoOp) {
  vexo::VexoWriter writer;
  const vexo::VexoFrame iframe{vexo::VexoColumn("a", "str"), vexo::VexoColumn("b", "str")};
  StrFeatureTransformer t(core::Value::list({"a", "b"}), {});
  const vexo::VexoFrame out = t.write_to_vexo(writer, iframe);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"a", "b"}));
  // The names are the same but the ids are not, so the result is made of new columns and does not
  // hand back the input's own.
  EXPECT_NE(out.ids(), iframe.ids());
  EXPECT_TRUE(writer.ops().empty());
}

}  // namespace str_feature_test

}  // namespace
}  // namespace vennelcore::transformers
