#pragma once
// CHtoken: the unit in which the date-format detector reasons about dates.
// In a tokenized date string a token is what stands at one place of the
// string (a digit run, a letter run, a zone offset, other characters); in an
// options object's allowed lists it is a candidate directive or literal with
// a score, shared by reference so that rules change the score in place.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vennelcore::utils {

// A candidate's score: an integer or a real, compared and added by value.
struct Score {
  double value = 0;
  bool is_real = false;

  static Score integer(std::int64_t v) { return {static_cast<double>(v), false}; }
  static Score real(double v) { return {v, true}; }
  Score& operator+=(const Score& o) {
    value += o.value;
    is_real = is_real || o.is_real;
    return *this;
  }
  bool is_zero() const { return value == 0; }
  // An integer as plain decimal text, a real in its shortest round-trip form.
  std::string text() const;
};
inline bool operator<(const Score& a, const Score& b) {
  return a.value < b.value;
}
inline bool operator>(const Score& a, const Score& b) {
  return a.value > b.value;
}
inline bool operator>=(const Score& a, const Score& b) {
  return a.value >= b.value;
}
inline bool operator==(const Score& a, const Score& b) {
  return a.value == b.value;
}

// The detector's option record of a numeric or alphabetical directive.
struct DirectiveOption {
  std::string directive;
  Score common;
};
using NumOption = DirectiveOption;
using WordOption = DirectiveOption;
using OptionPtr = std::shared_ptr<const DirectiveOption>;

class CHtoken;
using TokenPtr = std::shared_ptr<CHtoken>;
using TokenList = std::vector<TokenPtr>;

class CHtoken {
 public:
  static constexpr int KIND_DECORATOR = 0;
  static constexpr int KIND_NUMBER = 1;
  static constexpr int KIND_WORD = 2;
  static constexpr int KIND_TIMEZONE = 3;
  static constexpr int TIMEZONE_LENGTH = 4;

  // Stores the three unchecked; the score starts at the record's `common`, else 0.
  CHtoken(int kind, std::string text, OptionPtr option = nullptr);

  static TokenPtr create_decorator(std::string text);
  static TokenPtr create_number(const OptionPtr& option);
  static TokenPtr create_word(const OptionPtr& option);
  static TokenPtr create_timezone(std::string directive);

  bool is_decorator() const { return kind == KIND_DECORATOR; }
  bool is_number() const { return kind == KIND_NUMBER; }
  bool is_word() const { return kind == KIND_WORD; }
  bool is_timezone() const { return kind == KIND_TIMEZONE; }

  // "num:'%d'(5)"; IndexError for a kind outside 0 to 3.
  std::string str() const;

  // Cuts a date string into number, word, decorator and zone-offset tokens.
  static TokenList tokenize_date(std::string_view date_string);
  // The first token whose text occurs in `text`, or nullptr.
  static TokenPtr get_token_with_text(const TokenList& toklist, std::string_view text);
  // The first token of the highest score, or nullptr for an empty list.
  static TokenPtr get_max_score(const TokenList& toklist);
  // Every token of the highest score, in list order.
  static TokenList get_all_max_score(const TokenList& toklist);

  int kind;
  std::string text;
  OptionPtr option;
  Score score;
};

}  // namespace vennelcore::utils
