#include "framekit/text/text_vocabulary_index.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framekit/text/text_analyzer.h"

namespace framekit::text {
namespace {

// Documents with what trips a lookup by number: accents and capitals outside
// ASCII, repeated tokens and n-grams, one-token and empty texts, runs of
// blanks and punctuation.
const std::vector<std::string> kDocs = {
    "",
    "   ",
    "word",
    "the cat the cat the cat",
    "Été ÉTÉ ete été",
    "İstanbul straße STRASSE Σίσυφος",
    "a b c a b c a b",
    "new york new york, new-york; NEW YORK!",
    "x_y x y x_y_z 12 345 12 345",
    "na\xc3\xafve caf\xc3\xa9 cafe\xcc\x81",
};

// Every term the analyzer gives the documents, numbered in sorted order,
// with every third left out so that lookups miss (among them prefixes of
// longer kept n-grams).
std::map<std::string, std::int64_t> vocabulary_of(const TextAnalyzer& a) {
    std::vector<std::string> terms;
    for (const auto& d : kDocs)
        for (auto& t : a.analyze(d)) terms.push_back(std::move(t));
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    std::map<std::string, std::int64_t> voc;
    for (std::size_t i = 0; i < terms.size(); ++i)
        if (i % 3 != 1) voc.emplace(terms[i], static_cast<std::int64_t>(voc.size()));
    return voc;
}

// The columns of a document's terms by text, sorted.
std::vector<std::int64_t> by_text(const TextAnalyzer& a, const std::map<std::string, std::int64_t>& voc,
                                  const std::string& doc) {
    std::vector<std::int64_t> out;
    for (const auto& t : a.analyze(doc))
        if (const auto it = voc.find(t); it != voc.end()) out.push_back(it->second);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(VocabularyIndex, FindsTheTermsTheTextsSpell) {
    struct Case {
        int lo = 1, hi = 1;
        std::vector<std::string> stop_words = {};
        std::string pattern = {};
    };
    const std::vector<Case> cases = {
        {.lo = 1, .hi = 1},
        {.lo = 1, .hi = 3},
        {.lo = 2, .hi = 2},
        {.lo = 2, .hi = 4},
        {.lo = 1, .hi = 2, .stop_words = {"the", "new"}},
        // One-letter tokens and empty matches: terms with doubled blanks.
        {.lo = 1, .hi = 3, .pattern = R"((?u)\w*)"},
        {.lo = 1, .hi = 2, .pattern = R"((?u)\b\w\b)"},
    };
    for (const Case& c : cases) {
        AnalyzerOptions o{.ngram_min = c.lo, .ngram_max = c.hi, .stop_words = c.stop_words};
        if (!c.pattern.empty()) o.token_pattern = c.pattern;
        const TextAnalyzer a(o);
        const auto voc = vocabulary_of(a);
        VocabularyIndex index;
        for (const auto& [term, j] : voc) index.add(term, j);
        VocabularyIndex::Scratch scratch;
        std::string buffer;
        std::vector<std::string_view> tokens;
        for (const auto& doc : kDocs) {
            SCOPED_TRACE("ngrams " + std::to_string(c.lo) + ".." + std::to_string(c.hi) + " pattern '" +
                         c.pattern + "' doc '" + doc + "'");
            a.word_tokens(doc, buffer, tokens);
            std::vector<std::int64_t> got;
            ASSERT_TRUE(index.lookup(tokens, c.lo, c.hi, scratch, [&](std::int64_t j) { got.push_back(j); }));
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, by_text(a, voc, doc));
        }
    }
}

// A token that holds a blank could spell a term of other tokens ("x y" the
// bigram of x and y): such a text is refused, for the caller to match by
// text, and nothing is counted.
TEST(VocabularyIndex, RefusesTokensHoldingBlanks) {
    const TextAnalyzer a({.token_pattern = "[^,]+", .ngram_min = 1, .ngram_max = 2});
    VocabularyIndex index;
    index.add("x y", 0);
    index.add("x", 1);
    VocabularyIndex::Scratch scratch;
    std::string buffer;
    std::vector<std::string_view> tokens;
    int calls = 0;
    a.word_tokens("x y,x", buffer, tokens);
    EXPECT_FALSE(index.lookup(tokens, 1, 2, scratch, [&](std::int64_t) { ++calls; }));
    EXPECT_EQ(calls, 0);
    a.word_tokens("x,y", buffer, tokens);
    std::vector<std::int64_t> got;
    EXPECT_TRUE(index.lookup(tokens, 1, 2, scratch, [&](std::int64_t j) { got.push_back(j); }));
    EXPECT_EQ(got, (std::vector<std::int64_t>{1, 0}));
}

}  // namespace
}  // namespace framekit::text
