/*
 * Splits each vocabulary term at its blanks, numbers it token by token and stores its column under
 * the final number.
 */
#include "framekit/text/text_vocabulary_index.h"

#include <algorithm>

namespace framekit::text {

void VocabularyIndex::add(std::string_view term, std::int64_t column) {
    Id g = NgramIndex::kNone;
    for (std::size_t b = 0;;) {
        const std::size_t e = std::min(term.find(' ', b), term.size());
        const Id t = index_.token(term.substr(b, e - b));
        g = g == NgramIndex::kNone ? index_.unigram(t) : index_.extend(g, t);
        if (e == term.size()) break;
        b = e + 1;
    }
    // Shorter n-grams numbered on the way hold -1 unless added as terms themselves.
    if (column_.size() < index_.size()) column_.resize(index_.size(), -1);
    column_[g] = column;
}

}  // namespace framekit::text
