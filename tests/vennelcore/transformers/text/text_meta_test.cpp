// The ten text measures and the transformer that applies them.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/text/text_meta.h"

namespace vennelcore::transformers {
namespace {

using namespace testing;

// Checks the ten text measures on single strings, then the transformer that runs a chosen group of
// them over the text of each input column. The first test calls the measures directly, with a
// table of strings and expected numbers. The others construct the transformer with columns and a
// group, then look at the names and descriptions that a fit builds. The last one runs it on a
// frame: fit_transform fixes the output names, prunes the columns listed to drop, and leaves the
// fitted object ready for a later transform.
TEST(TextMeasures, TheTenMeasuresOfEachText) {
  struct Case {
    std::string text;
    // For "Wait... what?!" the 5 is three dots plus "?!", and the mean of 6.5 is (7 + 6) / 2, so
    // punctuation counts towards word length.
    std::vector<double> want;  // in the default group's order; NaN: not-a-number
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"", {0, 0, 0, 0, 0, 0, 0, 0, 0, nan}},
      {"   ", {3, 0, 0, 0, 0, 0, 0, 0, 0, nan}},
      {"\t\n ", {3, 0, 0, 0, 0, 0, 0, 0, 0, nan}},
      {"Hello World", {11, 2, 2, 0, 2, 0, 0, 0, 2, 5.0}},
      {"the cat the CAT", {15, 4, 3, 1, 0, 0, 0, 0, 3, 3.0}},
      {"Wait... what?!", {14, 2, 2, 0, 1, 0, 5, 0, 1, 6.5}},
      {"None", {4, 1, 1, 0, 1, 0, 0, 0, 1, 4.0}},
      {"nan", {3, 1, 1, 0, 0, 0, 0, 0, 0, 3.0}},
      {"2.5", {3, 1, 1, 0, 0, 0, 1, 2, 0, 3.0}},
      {"42", {2, 1, 1, 0, 0, 1, 0, 2, 0, 2.0}},
      {"\u00bfQu\u00e9? \u2014 \u201cok\u201d", {12, 3, 3, 0, 1, 0, 1, 0, 1, 10.0 / 3}},
      {"\u00b2 \u00bd", {3, 2, 2, 0, 0, 1, 0, 1, 0, 1.0}},  // superscript two is a digit, one half is not
      {"\U0001F600 e\u0301", {4, 2, 2, 0, 0, 0, 0, 0, 0, 1.5}},
      {"A1 ABC123 U.S. AbC 123", {22, 5, 5, 3, 2, 1, 2, 7, 8, 3.6}},
      {"Hello-World O'Neil McDonald Hello2you 1st", {41, 5, 5, 0, 2, 0, 2, 2, 7, 7.4}},
      {"a\u00a0b\u3000c\u2028d\x1c" "e\u0085f", {11, 6, 6, 0, 0, 0, 0, 0, 0, 1.0}},  // Unicode separators split words
      {"\u01c5ungla \u2160", {8, 2, 2, 1, 2, 0, 0, 0, 1, 3.5}},  // a title-case letter, a Roman numeral capital
  };
  const auto measures = text_measures();
  // Fatal on a mismatch, because the loop below uses the measure's position as an index into ten
  // expected values.
  ASSERT_EQ(measures.size(), 10u);
  for (const Case& c : cases) {
    for (size_t k = 0; k < measures.size(); ++k) {
      const double got = measures[k].measure(c.text);
      // NaN is unequal to itself, so the equality check below could not pass for texts without
      // words.
      if (std::isnan(c.want[k])) {
        EXPECT_TRUE(std::isnan(got)) << measures[k].name << " of '" << c.text << "'";
      } else {
        EXPECT_DOUBLE_EQ(got, c.want[k]) << measures[k].name << " of '" << c.text << "'";
      }
    }
  }
}

TEST_F(TransformersTest, TextMetaGroupsNamesAndDescriptions) {
  TextMetaTransformer all(core::Value("review"));
  all.fit();
  ASSERT_EQ(all.output_feature_names().size(), 10u);
  EXPECT_EQ(all.output_feature_names().front(), "review_get_chars_count");
  EXPECT_EQ(all.output_feature_names().back(), "review_get_mean_word_length");
  EXPECT_EQ(all.f_desc().front(), "Chars Count extracted from 'review'");
  EXPECT_EQ(all.f_desc().back(), "Mean Word Length extracted from 'review'");
  all.fit();  // a second fit appends a second set of descriptions
  EXPECT_EQ(all.output_feature_names().size(), 10u);
  EXPECT_EQ(all.f_desc().size(), 20u);

  // The nested list is flattened to a and b, and the group name is matched without regard to case.
  // Names run column by column: 2 columns by 4 character measures give 8.
  TextMetaTransformer chars(core::Value::list({"a", core::Value::list({"b"})}), core::Value("CHAR"));
  chars.fit();
  EXPECT_EQ(chars.output_feature_names(),
            (std::vector<std::string>{"a_get_chars_count", "a_get_special_chars_count", "a_get_numeric_chars_count",
                                      "a_get_upper_chars_count", "b_get_chars_count", "b_get_special_chars_count",
                                      "b_get_numeric_chars_count", "b_get_upper_chars_count"}));
  // The measures are chosen at construction, before any fit.
  TextMetaTransformer words(core::Value("a"), core::Value("Word"));
  EXPECT_EQ(words.funcs().size(), 6u);

  // An unknown group name gets through the constructor and fails only in fit, leaving no names
  // behind; a group that is not a string already fails in the constructor.
  TextMetaTransformer other(core::Value("a"), core::Value("words"));
  EXPECT_THROW(other.fit(), AttributeError);
  EXPECT_TRUE(other.output_feature_names().empty());
  EXPECT_THROW(TextMetaTransformer(core::Value("a"), core::Value::list({"word"})), AttributeError);
}

TEST_F(TransformersTest, TextMetaTransformMeasuresCellsAndDropsPruned) {
  const Frame X({Column::from_strings(std::vector<std::optional<std::string>>{"Hello World", std::nullopt, ""}),
                 reals({2.5, std::nan(""), 1})},
                {"review", "x"});
  // Two columns by six word measures give 12 names. An entry to drop needs its number prefix to
  // match, and one that matches no output is ignored.
  TextMetaTransformer t(core::Value::list({"review", "x"}), core::Value("word"),
                        {"7_review_get_words_count", "review_get_title_words_count", "9_nothing"});
  EXPECT_THROW(t.transform(X), TypeError);
  const Frame out = t.fit_transform(X);
  EXPECT_EQ(out.nrows(), 3u);
  EXPECT_EQ(out.ncols(), 11u);  // 12 less the one pruned name that carries a gene id
  EXPECT_FALSE(out.has_column("review_get_words_count"));
  EXPECT_TRUE(out.has_column("review_get_title_words_count"));
  // The names still list the pruned output, so they can outnumber the frame's columns.
  EXPECT_EQ(t.output_feature_names().size(), 12u);
  EXPECT_EQ(out.column("review_get_title_words_count").stype(), framekit::SType::int64);
  EXPECT_EQ(values(out, "review_get_title_words_count"), (std::vector<Scalar>{2, 1, 0}));  // "None" is title-case
  EXPECT_EQ(values(out, "x_get_numeric_words_count"), (std::vector<Scalar>{0, 0, 0}));  // "2.5", "nan", "1.0"
  EXPECT_EQ(values(out, "review_get_mean_word_length")[0], Scalar(5.0));
  // The empty text has no words to average, so its mean is missing while its counts are 0.
  EXPECT_TRUE(out.column("review_get_mean_word_length").is_na(2));
  EXPECT_EQ(X.ncols(), 2u);

  // A frame without rows keeps the full set of columns.
  const Frame empty = t.transform(X.rows(framekit::Slice{0, 0}));
  EXPECT_EQ(empty.nrows(), 0u);
  EXPECT_EQ(empty.ncols(), 11u);
}

}  // namespace
}  // namespace vennelcore::transformers
