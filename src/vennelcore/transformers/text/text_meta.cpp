/*
 * Measures the words and characters of text columns and returns one new column for each pair of
 * input column and measure not dropped by name. kMeasures ties each measure's name to its
 * function; the constructor chooses names into funcs_, fit turns them into output names and
 * descriptions, and transform looks them up again and applies them to the text of each row. fit
 * must run before transform, and fit_transform does both. The counting functions also work alone
 * and see Unicode code points, not bytes.
 */
#include "vennelcore/transformers/text/text_meta.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>
#include <unordered_set>

#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/text/unicode_text.h"
#include "vennelcore/utils/list_utils.h"

namespace vennelcore::transformers {
namespace {

// The ASCII punctuation ranges, with '_' and the backslash among them. Marks outside ASCII, such
// as “ or «, are not counted.
bool is_ascii_punct(char32_t c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

// One small or title-case letter rules the word out, and at least one capital is required: "A1"
// counts, "Ab" and "12" do not.
bool is_upper_word(const std::u32string& w) {
  bool upper = false;
  for (char32_t c : w) {
    if (is_unicode_lower(c) || is_unicode_title(c)) return false;
    upper = upper || is_unicode_upper(c);
  }
  return upper;
}

// str.istitle: capitals and title-case letters only after an uncased
// character, small letters only after a cased one.
bool is_title_word(const std::u32string& w) {
  // In "It's" the apostrophe resets previous_cased, so the small "s" after it makes the word fail,
  // while "It'S" passes. `cased` stays false for a word without letters such as "12", which is
  // then no title.
  bool cased = false, previous_cased = false;
  for (char32_t c : w) {
    if (is_unicode_upper(c) || is_unicode_title(c)) {
      if (previous_cased) return false;
      previous_cased = cased = true;
    } else if (is_unicode_lower(c)) {
      if (!previous_cased) return false;
      previous_cased = cased = true;
    } else {
      previous_cased = false;
    }
  }
  return cased;
}

// all_of is true for an empty range, hence the test for emptiness. Every character must be a
// digit, so "12" counts but "1.5" and "-3" do not.
bool is_numeric_word(const std::u32string& w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), is_unicode_digit);
}

// Decodes the text before testing, so a letter of several bytes is tested and counted once.
template <class Pred>
std::int64_t count_chars(std::string_view text, Pred pred) {
  std::int64_t n = 0;
  for (char32_t c : code_points(text)) n += pred(c) ? 1 : 0;
  return n;
}

template <class Pred>
std::int64_t count_words(std::string_view text, Pred pred) {
  std::int64_t n = 0;
  for (const std::u32string& w : split_words(code_points(text))) n += pred(w) ? 1 : 0;
  return n;
}

// Gives the integer counts the double signature the table needs. F is a template argument, so each
// count gets a plain function whose address can stand in a constexpr array.
template <auto F>
double as_double(std::string_view text) {
  return static_cast<double>(F(text));
}

// The order here is the order of the output columns when no choice is made. `integer` tells
// transform to cast the result back to int64; the mean must stay a double for its fraction and its
// NaN.
constexpr TextMeasure kMeasures[] = {
    {.name = "get_chars_count", .measure = as_double<get_chars_count>, .integer = true},
    {.name = "get_words_count", .measure = as_double<get_words_count>, .integer = true},
    {.name = "get_unique_words_count", .measure = as_double<get_unique_words_count>, .integer = true},
    {.name = "get_upper_words_count", .measure = as_double<get_upper_words_count>, .integer = true},
    {.name = "get_title_words_count", .measure = as_double<get_title_words_count>, .integer = true},
    {.name = "get_numeric_words_count", .measure = as_double<get_numeric_words_count>, .integer = true},
    {.name = "get_special_chars_count", .measure = as_double<get_special_chars_count>, .integer = true},
    {.name = "get_numeric_chars_count", .measure = as_double<get_numeric_chars_count>, .integer = true},
    {.name = "get_upper_chars_count", .measure = as_double<get_upper_chars_count>, .integer = true},
    {.name = "get_mean_word_length", .measure = get_mean_word_length, .integer = false},
};
// Each measure of the table belongs to exactly one of the two groups, six here and four below. The
// names must match the table's spelling, or fit throws.
constexpr std::string_view kWordGroup[] = {"get_words_count",       "get_unique_words_count",
                                           "get_upper_words_count", "get_title_words_count",
                                           "get_numeric_words_count", "get_mean_word_length"};
constexpr std::string_view kCharGroup[] = {"get_chars_count", "get_special_chars_count",
                                           "get_numeric_chars_count", "get_upper_chars_count"};

std::string lower_ascii(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 127 have where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "get_mean_word_length" -> "Mean Word Length".
std::string title_part(std::string_view name) {
  std::string s(name);
  for (std::size_t at = s.find("get_"); at != std::string::npos; at = s.find("get_")) s.erase(at, 4);
  std::replace(s.begin(), s.end(), '_', ' ');
  bool start = true;
  for (char& c : s) {
    const bool alpha = std::isalpha(static_cast<unsigned char>(c)) != 0;
    c = static_cast<char>(start ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
    // A letter is raised only at the start or after a character that is no letter, which here
    // means after each blank that replaced an underscore.
    start = !alpha;
  }
  return s;
}

}  // namespace

std::int64_t get_chars_count(std::string_view text) { return static_cast<std::int64_t>(code_point_count(text)); }
std::int64_t get_words_count(std::string_view text) {
  return static_cast<std::int64_t>(split_words(code_points(text)).size());
}
// Words are compared exactly, case included: "The the the" has two.
std::int64_t get_unique_words_count(std::string_view text) {
  const std::vector<std::u32string> words = split_words(code_points(text));
  return static_cast<std::int64_t>(std::set<std::u32string>(words.begin(), words.end()).size());
}
std::int64_t get_upper_words_count(std::string_view text) { return count_words(text, is_upper_word); }
std::int64_t get_title_words_count(std::string_view text) { return count_words(text, is_title_word); }
std::int64_t get_numeric_words_count(std::string_view text) { return count_words(text, is_numeric_word); }
std::int64_t get_special_chars_count(std::string_view text) { return count_chars(text, is_ascii_punct); }
std::int64_t get_numeric_chars_count(std::string_view text) { return count_chars(text, is_unicode_digit); }
std::int64_t get_upper_chars_count(std::string_view text) { return count_chars(text, is_unicode_upper); }

// "ab cde f" gives 6 / 3 = 2.0, in code points. A text without words gives NaN instead of a
// division by zero.
double get_mean_word_length(std::string_view text) {
  const std::vector<std::u32string> words = split_words(code_points(text));
  if (words.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::size_t total = 0;
  for (const std::u32string& w : words) total += w.size();
  return static_cast<double>(total) / static_cast<double>(words.size());
}

std::span<const TextMeasure> text_measures() { return kMeasures; }

// The match is exact and case-sensitive. The reference points into the static table, so it stays
// valid for the whole run.
const TextMeasure& text_measure(std::string_view name) {
  for (const TextMeasure& m : kMeasures) {
    if (m.name == name) return m;
  }
  throw AttributeError(std::string(kNoMeasureName));
}

TextMetaTransformer::TextMetaTransformer(const core::Value& txt_cols, const core::Value& funcs,
                                         std::vector<std::string> output_features_to_drop, bool copy)
    : copy_(copy), output_features_to_drop_(std::move(output_features_to_drop)) {
  input_feature_names_ =
      list_of_strings(utils::unroll_list(txt_cols.is_list() ? txt_cols : core::Value::list({txt_cols})), "txt_cols");
  // Without a choice, all measures are used in table order.
  if (funcs.is_null()) {
    for (const TextMeasure& m : kMeasures) funcs_.emplace_back(m.name);
  } else {
    if (!funcs.is_string()) throw AttributeError(pyformat(kNoLower, funcs.type_name()));
    // The group names are matched in any case, so "Word" selects the word group.
    const std::string group = lower_ascii(funcs.as_string());
    if (group == "word") {
      funcs_.assign(std::begin(kWordGroup), std::end(kWordGroup));
    } else if (group == "char") {
      funcs_.assign(std::begin(kCharGroup), std::end(kCharGroup));
    } else {
      // The spelling is kept as given: "get_words_count" selects that one measure, while
      // "Get_Words_Count" matches nothing in the lookup.
      funcs_.push_back(funcs.as_string());  // no measure of that name: fit fails
    }
  }
}

// Depends on the settings alone: the frame is not read, so a column it lacks is not noticed here.
TextMetaTransformer& TextMetaTransformer::fit(const framekit::Frame& /*X*/) {
  output_feature_names_.clear();
  fitted_ = true;
  for (const std::string& col : input_feature_names_) {
    for (const std::string& f : funcs_) {
      // This lookup is also the check of the chosen names, throwing for one the table does not
      // hold.
      const TextMeasure& m = text_measure(f);
      output_feature_names_.push_back(col + col_sep_ + std::string(m.name));
      f_desc_.push_back(title_part(m.name) + " extracted from '" + col + "'");
    }
  }
  return *this;
}

framekit::Frame TextMetaTransformer::transform(const framekit::Frame& X) const {
  if (!fitted_) throw TypeError(std::string(kTextMetaNotFitted));
  // The input is only read: each column's printed forms are a new column,
  // whatever `copy` says.
  const std::vector<std::string> dropped = strip_geneid(output_features_to_drop_);
  const std::unordered_set<std::string> drop(dropped.begin(), dropped.end());
  framekit::Frame out = X.select(std::vector<std::string>{});
  for (const std::string& col : input_feature_names_) {
    // The cast is done once per column and shared by its measures. There is no special case for
    // missing cells: the text the cast gives them is what gets measured.
    const framekit::Column forms = framekit::pandas::astype_str(X.column(col));
    for (const std::string& f : funcs_) {
      const TextMeasure& m = text_measure(f);
      // Must be composed exactly as in fit, since the names reported there and the dropped names
      // refer to it.
      const std::string name = col + col_sep_ + std::string(m.name);
      // Tested before the rows are visited, so a dropped measure costs no computation.
      if (drop.contains(name)) continue;
      std::vector<double> r(forms.nrows());
      for (std::size_t i = 0; i < r.size(); ++i) r[i] = m.measure(forms.str(i));
      framekit::Column c = framekit::Column::from_vector(r);
      // The measures return doubles, so counts are turned back into whole numbers here.
      if (m.integer) c = c.cast(framekit::SType::int64);
      out.set_column(name, std::move(c));
    }
  }
  return out;
}

framekit::Frame TextMetaTransformer::fit_transform(const framekit::Frame& X) {
  fit(X);
  return transform(X);
}

}  // namespace vennelcore::transformers
