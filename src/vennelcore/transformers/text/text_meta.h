#pragma once
// Ten measures of one text and the transformer that applies a group of them
// to text columns: the counts of characters, words, distinct words,
// upper-case, title-case and numeric words, ASCII punctuation, digits and
// upper-case characters, and the mean word length. Words are the runs
// between whitespace as Python's str.split() finds them; character classes
// come from the Unicode character database. A cell is measured in its
// printed form (a missing text reads "None", a missing number "nan").
//
// TextMetaTransformer is built directly by its callers; no gene makes it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"

namespace vennelcore::transformers {

// One measure: its operation name (part of every output name) and function.
struct TextMeasure {
  std::string_view name;
  double (*measure)(std::string_view text);
  bool integer;  // a count (else the mean word length)
};
// The ten measures in the default group's order.
std::span<const TextMeasure> text_measures();
const TextMeasure& text_measure(std::string_view name);

std::int64_t get_chars_count(std::string_view text);
std::int64_t get_words_count(std::string_view text);
std::int64_t get_unique_words_count(std::string_view text);
std::int64_t get_upper_words_count(std::string_view text);
std::int64_t get_title_words_count(std::string_view text);
std::int64_t get_numeric_words_count(std::string_view text);
std::int64_t get_special_chars_count(std::string_view text);
std::int64_t get_numeric_chars_count(std::string_view text);
std::int64_t get_upper_chars_count(std::string_view text);
double get_mean_word_length(std::string_view text);  // NaN without words

class TextMetaTransformer {
 public:
  static constexpr int kInterpretability = 12;
  static constexpr int kInterpretabilityMin = 12;

  // `funcs`: none (all ten), or "word" / "char" in any case. Another text is
  // kept and makes fit fail (AttributeError); a value that is no text fails
  // here (AttributeError).
  explicit TextMetaTransformer(const core::Value& txt_cols, const core::Value& funcs = core::Value(),
                               std::vector<std::string> output_features_to_drop = {}, bool copy = true);

  // Names "<column>_<measure>" and descriptions "<Title> extracted from '<column>'".
  TextMetaTransformer& fit(const framekit::Frame& X = {});
  // The measures of every input column; X's rows; pruned outputs left out.
  // TypeError before fit.
  framekit::Frame transform(const framekit::Frame& X) const;
  framekit::Frame fit_transform(const framekit::Frame& X);

  const std::vector<std::string>& input_feature_names() const { return input_feature_names_; }
  const std::vector<std::string>& output_feature_names() const { return output_feature_names_; }
  const std::vector<std::string>& f_desc() const { return f_desc_; }
  const std::vector<std::string>& funcs() const { return funcs_; }
  bool copy() const { return copy_; }

 private:
  bool copy_ = true;
  std::vector<std::string> input_feature_names_;
  bool fitted_ = false;
  std::vector<std::string> output_feature_names_;
  std::vector<std::string> output_features_to_drop_;
  std::vector<std::string> funcs_;
  std::string col_sep_ = "_";
  std::vector<std::string> f_desc_;
};

}  // namespace vennelcore::transformers
