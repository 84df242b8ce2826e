#include "vennelcore/utils/date_rules.h"

#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/utils/messages.h"

namespace vennelcore::utils {

bool TextSet::matches(const std::string& candidate_text) const {
  if (single) return texts.front().find(candidate_text) != std::string::npos;
  return std::find(texts.begin(), texts.end(), candidate_text) != texts.end();
}

namespace {

// The delimiters a TextSet stands for: each character of one text, or each member.
std::vector<std::string> delimiter_texts(const TextSet& d) {
  if (!d.single) return d.texts;
  std::vector<std::string> out;
  for (char c : d.texts.front()) out.emplace_back(1, c);
  return out;
}

bool contains(const TokenList& list, const TokenPtr& tok) {
  return std::find(list.begin(), list.end(), tok) != list.end();
}

}  // namespace

void CHDelimiterRule::apply(CHoptions& options) const {
  // Positions are marked first; a list counts as marked when an equal list
  // (the same candidate objects in the same order) is already there.
  std::vector<const TokenList*> adjacent;
  auto mark = [&](const TokenList& list) {
    for (const TokenList* a : adjacent) {
      if (*a == list) return;
    }
    adjacent.push_back(&list);
  };
  auto is_marked = [&](const TokenList& list) {
    return std::any_of(adjacent.begin(), adjacent.end(), [&](const TokenList* a) { return *a == list; });
  };
  for (const std::string& delimiter : delimiter_texts(delimiters)) {
    const size_t n = options.allowed.size();
    for (size_t i = 0; i < n; ++i) {
      if (!CHtoken::get_token_with_text(options.allowed[i], delimiter)) continue;
      if (i > 0) mark(options.allowed[i - 1]);
      if (i + 1 < n) mark(options.allowed[i + 1]);
    }
  }
  for (const TokenList& list : options.allowed) {
    const bool marked = is_marked(list);
    const Score& add = marked ? posscore : negscore;
    if (add.is_zero()) continue;
    for (const TokenPtr& tok : list) {
      if (directives.matches(tok->text)) tok->score += add;
    }
  }
}

void CHLikelyRangeRule::apply(CHoptions& options) const {
  const size_t n = options.allowed.size();
  for (size_t i = 0; i < n; ++i) {
    for (const TokenPtr& tok : options.allowed[i]) {
      if (tok->kind != CHtoken::KIND_NUMBER || !directives.matches(tok->text)) continue;
      if (i >= options.numranges.size() || !options.numranges[i])
        throw IndexError(std::string(messages::kNoRangeAtPosition));
      const auto& [lo, hi] = *options.numranges[i];
      const bool inside = lo >= likelyrange.first && hi <= likelyrange.second;
      tok->score += inside ? posscore : negscore;
    }
  }
}

void CHPatternRule::apply(CHoptions& options) const {
  size_t onarg = 0;
  int counter = 0;
  TokenList ordered_toks_current;
  TokenList ordered_toks;
  for (const TokenList& toklist : options.allowed) {
    if (!ordered_toks_current.empty()) {
      ++counter;
      if (counter > maxdistance) {
        onarg = 0;
        counter = 0;
        ordered_toks_current.clear();
      }
    }
    int foundtok = 0;
    for (const TokenPtr& tok : toklist) {
      if (!(tok->score >= minmatchscore || tok->is_decorator())) continue;
      if (onarg >= sequence.size()) throw IndexError(std::string(messages::kTupleIndexOutOfRange));
      if (!sequence[onarg].matches(tok->text)) continue;
      ordered_toks_current.push_back(tok);
      ++foundtok;
    }
    if (foundtok > 0) {
      ++onarg;
      counter = 0;
      if (onarg == sequence.size()) {
        onarg = 0;
        ordered_toks.insert(ordered_toks.end(), ordered_toks_current.begin(), ordered_toks_current.end());
        // Emptied at completion, so each candidate of a complete instance gains posscore once.
        ordered_toks_current.clear();
      }
    }
  }
  if (!posscore.is_zero()) {
    for (const TokenPtr& tok : ordered_toks) tok->score += posscore;
  }
  if (!negscore.is_zero()) {
    for (const TokenList& toklist : options.allowed) {
      for (const TokenPtr& tok : toklist) {
        if (tok->is_decorator()) continue;
        for (const TextSet& matchtext : sequence) {
          if (matchtext.matches(tok->text) && !contains(ordered_toks, tok)) tok->score += negscore;
        }
      }
    }
  }
}

void CHMutExclusionRule::apply(CHoptions& options) const {
  std::vector<TokenPtr> matchedtoks(directives.size());
  for (const TokenList& toklist : options.allowed) {
    for (const TokenPtr& tok : toklist) {
      for (size_t i = 0; i < directives.size(); ++i) {
        if (directives[i].matches(tok->text) && (!matchedtoks[i] || tok->score > matchedtoks[i]->score))
          matchedtoks[i] = tok;
      }
    }
  }
  TokenPtr highest_tok;
  size_t highest_index = 0;
  for (size_t i = 0; i < matchedtoks.size(); ++i) {
    if (matchedtoks[i] && (!highest_tok || matchedtoks[i]->score > highest_tok->score)) {
      highest_tok = matchedtoks[i];
      highest_index = i;
    }
  }
  if (!highest_tok) return;
  for (const TokenList& toklist : options.allowed) {
    for (const TokenPtr& tok : toklist) {
      for (size_t i = 0; i < directives.size(); ++i) {
        if (directives[i].matches(tok->text)) tok->score += i == highest_index ? posscore : negscore;
      }
    }
  }
}

void CHoptions::apply_rules() {
  for (const FormatRule& rule : format_rules) {
    std::visit([this](const auto& r) { r.apply(*this); }, rule);
  }
}

}  // namespace vennelcore::utils
