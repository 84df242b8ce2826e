/*
 * Builds scored tokens, prints them, and searches lists of them by text or by score. The factories
 * fix the kind, and the number and word factories take both text and starting score from an option
 * record. Lists hold shared pointers, so a token handed back by a search is the list's own object
 * and a change to its score shows in both.
 */
#include "vennelcore/utils/date_tokens.h"

#include <array>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/utils/messages.h"

namespace vennelcore::utils {

std::string Score::text() const {
  if (is_real) return core::py_float_repr(value);
  return core::py_int_repr(static_cast<std::int64_t>(value));
}

CHtoken::CHtoken(int kind_, std::string text_, OptionPtr option_)
    : kind(kind_), text(std::move(text_)), option(std::move(option_)) {
  score = option ? option->common : Score{};
}

TokenPtr CHtoken::create_decorator(std::string text) {
  return std::make_shared<CHtoken>(KIND_DECORATOR, std::move(text));
}

TokenPtr CHtoken::create_number(const OptionPtr& option) {
  // The constructor accepts a null record, but option->directive is read on the next line, so the
  // check has to come first.
  if (!option) throw AttributeError(std::string(messages::kOptionWithoutDirective));
  return std::make_shared<CHtoken>(KIND_NUMBER, option->directive, option);
}

TokenPtr CHtoken::create_word(const OptionPtr& option) {
  if (!option) throw AttributeError(std::string(messages::kOptionWithoutDirective));
  return std::make_shared<CHtoken>(KIND_WORD, option->directive, option);
}

TokenPtr CHtoken::create_timezone(std::string directive) {
  return std::make_shared<CHtoken>(KIND_TIMEZONE, std::move(directive));
}

std::string CHtoken::str() const {
  static constexpr std::array<std::string_view, 4> kLabels = {"dec", "num", "word", "tz"};
  // `kind` is a public field that the constructor does not check, so it is tested before it
  // indexes the four labels.
  if (kind < 0 || kind > 3) throw IndexError(std::string(messages::kTupleIndexOutOfRange));
  std::string out(kLabels[static_cast<size_t>(kind)]);
  out += ":'";
  out += text;
  out += "'(";
  out += score.text();
  out += ")";
  return out;
}

TokenPtr CHtoken::get_token_with_text(const TokenList& toklist, std::string_view text) {
  for (const TokenPtr& tok : toklist) {
    // The token's text is looked for inside `text`, not the reverse: a token "%d" is found in
    // "%d.%m".
    if (text.find(tok->text) != std::string_view::npos) return tok;
  }
  return nullptr;
}

TokenPtr CHtoken::get_max_score(const TokenList& toklist) {
  TokenPtr high;
  for (const TokenPtr& tok : toklist) {
    // The strict comparison keeps the earlier token on a tie: scores 3, 5, 5 give the second
    // token.
    if (!high || tok->score > high->score) high = tok;
  }
  return high;
}

TokenList CHtoken::get_all_max_score(const TokenList& toklist) {
  TokenList high;
  for (const TokenPtr& tok : toklist) {
    // All tokens in `high` share one score, so the front one stands for them. Scores 2, 5, 5, 3
    // leave the two fives.
    if (high.empty() || tok->score > high.front()->score) {
      high = {tok};
    } else if (tok->score == high.front()->score) {
      high.push_back(tok);
    }
  }
  return high;
}

}  // namespace vennelcore::utils
