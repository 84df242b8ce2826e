#pragma once
// A fitted vocabulary of word n-grams, looked up by number: each term is
// split at its blanks into tokens once, so that a document's n-grams are
// found by extending token numbers, never by building their texts.
//
// A term's text is its tokens joined by one blank, so for a document whose
// tokens hold no blank the n-grams found are exactly the terms whose texts
// its n-grams spell. A document with a token that holds a blank is not
// looked up here: its n-gram texts may spell a term of other tokens, and
// the caller matches it by text.
#include <cstdint>
#include <string_view>
#include <vector>

#include "framekit/text/text_ngram_index.h"

namespace framekit::text {

class VocabularyIndex {
  public:
    using Id = NgramIndex::Id;
    // A caller's working space, one per thread.
    struct Scratch {
        std::vector<Id> tokens, grams;
    };

    // The vocabulary's term `term` counts into `column` (at least 0).
    void add(std::string_view term, std::int64_t column);

    // Calls keep(column) for each n-gram of `tokens` of a length in
    // [lo, hi] that is a term, all n-grams of one length before the next.
    // False, calling nothing, when a token holds a blank.
    template <class Keep>
    bool lookup(const std::vector<std::string_view>& tokens, int lo, int hi, Scratch& s, Keep&& keep) const {
        for (const std::string_view t : tokens)
            if (t.find(' ') != t.npos) return false;
        const std::size_t n_tokens = tokens.size();
        const auto low = static_cast<std::size_t>(lo), high = static_cast<std::size_t>(hi);
        s.tokens.resize(n_tokens);
        s.grams.resize(n_tokens);
        const auto emit = [&](Id g) {
            if (g != NgramIndex::kNone && column_[g] >= 0) keep(column_[g]);
        };
        for (std::size_t i = 0; i < n_tokens; ++i) {
            s.tokens[i] = index_.find_token(tokens[i]);
            s.grams[i] = s.tokens[i] == NgramIndex::kNone ? NgramIndex::kNone : index_.unigram(s.tokens[i]);
            if (low == 1) emit(s.grams[i]);
        }
        // grams[i] grows from the n-gram at i to the (n + 1)-gram at i.
        for (std::size_t n = 2; n <= high && n <= n_tokens; ++n) {
            for (std::size_t i = 0; i + n <= n_tokens; ++i) {
                s.grams[i] = index_.find(s.grams[i], s.tokens[i + n - 1]);
                if (n >= low) emit(s.grams[i]);
            }
        }
        return true;
    }

  private:
    NgramIndex index_;
    std::vector<std::int64_t> column_;  // by n-gram number; -1 for none
};

}  // namespace framekit::text
