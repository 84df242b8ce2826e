// The date string tokenizer: runs of one character class first, then each
// sign that starts a valid zone offset joined with the four digits after it.
#include <cstdio>

#include "vennelcore/utils/date_tokens.h"

namespace vennelcore::utils {
namespace {

int kind_of(unsigned char c) {
  const bool is_digit = c >= '0' && c <= '9';
  const bool is_alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const bool is_tzoff = c == '+' || c == '-';
  return CHtoken::KIND_NUMBER * is_digit + CHtoken::KIND_WORD * is_alpha + CHtoken::KIND_TIMEZONE * is_tzoff;
}

bool is_offset_digits(const std::string& t) {
  if (t.size() != static_cast<size_t>(CHtoken::TIMEZONE_LENGTH)) return false;
  const int hour = (t[0] - '0') * 10 + (t[1] - '0');
  const std::string minutes = t.substr(2, 2);
  return hour >= 1 && hour <= 12 && (minutes == "00" || minutes == "30");
}

}  // namespace

// Walked byte by byte: every byte of a character above 127 is of the class
// "other" and joins the same decorator run the character would.
TokenList CHtoken::tokenize_date(std::string_view date_string) {
  TokenList tokens;
  std::string current_text;
  int current_kind = -1;
  for (char ch : date_string) {
    const int tokkind = kind_of(static_cast<unsigned char>(ch));
    if (tokkind == current_kind && current_kind != KIND_TIMEZONE) {
      current_text += ch;
      continue;
    }
    if (!current_text.empty()) tokens.push_back(std::make_shared<CHtoken>(current_kind, current_text));
    current_kind = tokkind;
    current_text = std::string(1, ch);
  }
  if (!current_text.empty()) tokens.push_back(std::make_shared<CHtoken>(current_kind, current_text));

  TokenList rettokens;
  const size_t tokens_count = tokens.size();
  bool skip = false;
  for (size_t i = 0; i < tokens_count; ++i) {
    if (skip) {
      skip = false;
      continue;
    }
    const TokenPtr& tok = tokens[i];
    if (tok->is_timezone()) {
      const CHtoken* tokprev = i > 0 ? tokens[i - 1].get() : nullptr;
      const CHtoken* toknext = i + 1 < tokens_count ? tokens[i + 1].get() : nullptr;
      const bool check_prev = !tokprev || (!tokprev->is_number() && !tokprev->is_timezone());
      const bool check_next =
          toknext && toknext->is_number() && toknext->text.size() == static_cast<size_t>(TIMEZONE_LENGTH);
      if (check_prev && check_next && is_offset_digits(toknext->text)) {
        tok->text += toknext->text;
        skip = true;
      } else {
        tok->kind = KIND_DECORATOR;
      }
    }
    rettokens.push_back(tok);
  }
  return rettokens;
}

}  // namespace vennelcore::utils
