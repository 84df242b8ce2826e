#pragma once
// The text analyzer of the vectorisers, shared by the engine's count and
// tf-idf vectorisers and the scoring runtime's count operation, so that a
// scored text yields the terms its fitted vectoriser saw.
//
// It follows the machine-learning toolkit's CountVectorizer: lower-case
// (full Unicode case mapping), then strip accents ("unicode": NFKD without
// combining marks; "ascii": NFKD without non-ASCII), then
//  - "word": the token pattern's matches as Python's re.findall gives them
//    (the text of the one group when the pattern has a group), stop words
//    left out, then word n-grams joined by one blank;
//  - "char": character n-grams of the text with runs of white space folded
//    to one blank;
//  - "char_wb": character n-grams of each word padded with one blank.
// Token patterns are Python patterns; `pcre2_pattern` turns one into the
// pattern PCRE2 compiles with Unicode classes.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace framekit::text {

enum class Analyzer { Word, Char, CharWb };
enum class StripAccents { None, Ascii, Unicode };

// The toolkit's default: words of two or more word characters.
inline constexpr std::string_view kDefaultTokenPattern = R"((?u)\b\w\w+\b)";

struct AnalyzerOptions {
    Analyzer analyzer = Analyzer::Word;
    StripAccents strip_accents = StripAccents::None;
    bool lowercase = true;
    std::string token_pattern = std::string(kDefaultTokenPattern);
    int ngram_min = 1;
    int ngram_max = 1;
    std::vector<std::string> stop_words = {};  // "word" only

    template <class A>
    void serialize(A& ar) {
        ar(analyzer, strip_accents, lowercase, token_pattern, ngram_min, ngram_max, stop_words);
    }
};

// A Python `re` pattern in PCRE2's syntax. Leading inline flags lose "u"
// (Unicode classes are always on) and "U" (which the scoring pipeline puts in
// front of stored patterns, and which PCRE2 would read as "ungreedy"); "a"
// is reported through `ascii` (compile without Unicode classes); Python's
// "\Z" (end of text only) becomes "\z".
struct Pcre2Pattern {
    std::string pattern;
    bool ascii = false;
};
Pcre2Pattern pcre2_pattern(std::string_view python_pattern);

class TextAnalyzer {
public:
    // framekit::ValueError for an n-gram range that is empty or starts
    // below 1, a token pattern that does not compile or that has more than
    // one group.
    explicit TextAnalyzer(AnalyzerOptions options = {});

    const AnalyzerOptions& options() const { return options_; }

    // Lower-cased (when set) and accent-stripped text.
    std::string preprocess(std::string_view doc) const;
    // The token pattern's matches in a preprocessed text ("word" only).
    std::vector<std::string> tokenize(std::string_view text) const;
    // The tokens the word n-grams are made of ("word" only): `doc`
    // preprocessed into `text`, then the token pattern's matches with stop
    // words left out, as views into `text`. Errors as `analyze`.
    void word_tokens(std::string_view doc, std::string& text, std::vector<std::string_view>& tokens) const;
    // The terms of a raw document, in the toolkit's order (all n-grams of
    // the smallest length first). framekit::ValueError when the pattern
    // engine gives up on a text (its match limit).
    std::vector<std::string> analyze(std::string_view doc) const;
    void analyze(std::string_view doc, const std::function<void(std::string&&)>& emit) const;

private:
    struct Compiled;
    void match_tokens(std::string_view text, std::vector<std::string_view>& tokens) const;
    AnalyzerOptions options_;
    std::shared_ptr<const Compiled> compiled_;
    std::unordered_set<std::string> stop_;
};

}  // namespace framekit::text
