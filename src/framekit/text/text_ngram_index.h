#pragma once
// Word n-grams as numbers, for the vectorisers: every distinct token is kept
// once and numbered, and an n-gram of two or more tokens is the pair (the
// n-gram of its first n - 1 tokens, its last token), found through an
// open-addressing table of 64-bit keys. An n-gram's text is never built
// until it is asked for, and n-grams sort in the code-point order of their
// texts from the order of the tokens alone.
//
// The texts of two n-grams (tokens joined by one blank) are equal exactly
// when their tokens are, and sort as their token sequences do, as long as no
// token holds a byte at or below the blank; `plain()` says whether that
// holds for every token seen.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/base/errors.h"

namespace framekit::text {

// More distinct n-grams than 32-bit numbers can name.
class TooManyNgrams : public Error {
 public:
  using Error::Error;
};

class NgramIndex {
 public:
  using Id = std::uint32_t;
  static constexpr Id kNone = 0xffffffffu;

  NgramIndex();

  // The token's number, made on first sight. TooManyNgrams when the
  // n-grams' numbers run out (here and in extend()).
  Id token(std::string_view t);
  // The token's number, or kNone when it was never seen.
  Id find_token(std::string_view t) const;
  // The one-token n-gram of a token.
  Id unigram(Id token) const { return tokens_[token].unigram; }
  // The n-gram of `prefix` followed by `token`, made on first sight.
  Id extend(Id prefix, Id token);
  // That n-gram, or kNone when it was never made (or either part is kNone).
  Id find(Id prefix, Id token) const;

  // N-grams made so far; their numbers are 0 to size() - 1.
  std::size_t size() const { return grams_.size(); }
  std::size_t n_tokens() const { return tokens_.size(); }
  int length(Id gram) const { return grams_[gram].length; }
  // The tokens joined by one blank.
  std::string text(Id gram) const;
  // No token seen holds a byte at or below the blank.
  bool plain() const { return plain_; }
  // `grams` in the code-point order of their texts (valid while plain()).
  void sort(std::vector<Id>& grams) const;

 private:
  struct Token {
    std::uint64_t offset;
    std::uint32_t size;
    std::uint32_t hash;
    Id unigram;
  };
  struct Gram {
    Id prefix;  // kNone for one token
    Id last;    // a token
    std::uint32_t length;
  };
  struct Slot {
    std::uint64_t key;
    Id gram;
  };
  std::string_view token_text(Id t) const { return {bytes_.data() + tokens_[t].offset, tokens_[t].size}; }
  Id add_gram(Id prefix, Id last, int length);
  void grow_tokens();
  void grow_grams();

  std::string bytes_;
  std::vector<Token> tokens_;
  std::vector<Id> token_slots_;  // kNone: empty
  std::vector<Gram> grams_;
  std::vector<Slot> gram_slots_;  // key ~0: empty
  std::size_t n_pairs_ = 0;
  int gram_shift_ = 0;
  bool plain_ = true;
};

}  // namespace framekit::text
