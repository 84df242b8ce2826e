/*
 * Checks how documents are split into terms, through case folding, accent stripping, token
 * patterns and n-grams. The broad check turns each settings object of a JSON fixture into analyzer
 * options and compares the terms of all its documents with the recorded ones. The remaining tests
 * set options directly and cover the translation of Python patterns to PCRE2, the messages for bad
 * settings, and invalid UTF-8.
 */
#include "framekit/text/text_analyzer.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framekit/base/errors.h"
#include "test_paths.h"

namespace framekit::text {
namespace {

// If the file cannot be opened, the parser meets empty input and throws, so the test fails instead
// of running on no cases.
nlohmann::json fixture() {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/learnkit/vectorizers.json");
  return nlohmann::json::parse(in);
}

// Keys absent from the settings fall back to the values given here or, for the pattern, n-gram
// range and stop words, to the defaults of AnalyzerOptions.
AnalyzerOptions options_of(const nlohmann::json& s) {
  AnalyzerOptions o;
  const std::string a = s.at("analyzer");
  // Any name other than "word" and "char" selects CharWb, so a misspelt name in the fixture would
  // not be reported here.
  o.analyzer = a == "word" ? Analyzer::Word : a == "char" ? Analyzer::Char : Analyzer::CharWb;
  o.lowercase = s.value("lowercase", true);
  const std::string strip = s.value("strip_accents", "");
  o.strip_accents = strip == "unicode" ? StripAccents::Unicode : strip == "ascii" ? StripAccents::Ascii : StripAccents::None;
  if (s.contains("token_pattern")) o.token_pattern = s.at("token_pattern");
  if (s.contains("ngram_range")) {
    o.ngram_min = s.at("ngram_range").at(0);
    o.ngram_max = s.at("ngram_range").at(1);
  }
  if (s.contains("stop_words")) o.stop_words = s.at("stop_words").get<std::vector<std::string>>();
  return o;
}

// Every term of every document, in order, as the toolkit's analyzer gives
// them: composed and decomposed accents, capitals outside ASCII (İ, Σ, ß),
// underscores, one-letter tokens, empty matches, groups, white space runs.
TEST(TextAnalyzer, TermsEqualTheToolkits) {
  const nlohmann::json f = fixture();
  const auto docs = f.at("docs").get<std::vector<std::string>>();
  for (const nlohmann::json& c : f.at("analyzers")) {
    SCOPED_TRACE(c.at("settings").dump());
    const TextAnalyzer a(options_of(c.at("settings")));
    // The recorded terms are matched to the documents by position, so both lists must keep the
    // same order.
    for (std::size_t d = 0; d < docs.size(); ++d)
      EXPECT_EQ(a.analyze(docs[d]), c.at("terms").at(d).get<std::vector<std::string>>()) << docs[d];
  }
}

// The scoring pipeline stores "(?U)" + pattern; PCRE2 alone would read it as
// "ungreedy" and cut every word into letters.
TEST(TextAnalyzer, StoredPatternPrefixKeepsWordsWhole) {
  const TextAnalyzer a({.token_pattern = "(?U)(?U)(?u)\\b\\w\\w+\\b"});
  // The lone x is dropped because the pattern asks for at least two word characters.
  EXPECT_EQ(a.analyze("Abc ÉTÉ x"), (std::vector<std::string>{"abc", "été"}));
}

TEST(TextAnalyzer, PatternTranslation) {
  struct Case {
    std::string python, pcre2;
    bool ascii;
  };
  // The u flag is removed and other flags stay, so "(?iu)" becomes "(?i)". Python's \Z matches
  // only at the very end, which PCRE2 spells \z; its own \Z also matches before a final newline.
  // After an escaped backslash, Z is a plain letter and stays.
  for (const Case& c : std::vector<Case>{{"(?u)\\b\\w\\w+\\b", "\\b\\w\\w+\\b", false},
                                         {"(?U)(?u)\\w+", "\\w+", false},
                                         {"(?iu)ab", "(?i)ab", false},
                                         {"(?a)\\w+", "\\w+", true},
                                         {"a\\Z|b\\\\Z", "a\\z|b\\\\Z", false},
                                         {"(?:x)y", "(?:x)y", false}}) {
    const Pcre2Pattern p = pcre2_pattern(c.python);
    EXPECT_EQ(p.pattern, c.pcre2) << c.python;
    EXPECT_EQ(p.ascii, c.ascii) << c.python;
  }
  // Under the ASCII flag é is not a word character, so "été" yields only its middle letter.
  EXPECT_EQ(TextAnalyzer({.token_pattern = "(?a)\\w+"}).analyze("été x"), (std::vector<std::string>{"t", "x"}));
}

TEST(TextAnalyzer, RefusesBadSettings) {
  struct Case {
    AnalyzerOptions options;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{.token_pattern = "(a)(b)"},
            "More than 1 capturing group in token pattern. Only a single group should be captured."},
           {{.ngram_min = 2, .ngram_max = 1},
            "Invalid value for ngram_range=(2, 1) lower boundary larger than the upper boundary."},
           {{.ngram_min = 0, .ngram_max = 1}, "Invalid value for ngram_range=(0, 1): n-grams start at length 1."},
           {{.token_pattern = "(ab"}, "The token pattern '(ab' does not compile at offset 3: missing closing parenthesis"}}) {
    try {
      // The constructor alone must throw: no text is analyzed, so these settings are refused
      // before use.
      TextAnalyzer a(c.options);
      ADD_FAILURE() << c.message;
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // A runaway pattern is stopped by the engine's match limit.
  const TextAnalyzer runaway({.token_pattern = "(a+)+$"});
  // The nested repeats can divide forty letters in exponentially many ways before the final b
  // rules out a match. Hitting the limit raises an error, so no partial list of terms is returned.
  EXPECT_THROW(runaway.analyze(std::string(40, 'a') + "b"), ValueError);
}

TEST(TextAnalyzer, InvalidUtf8NeverMatches) {
  const TextAnalyzer a({.lowercase = false});
  // The two invalid bytes belong to no token and end the one before them, while the valid text on
  // both sides is still found.
  EXPECT_EQ(a.analyze("ab\xff\xfe cd"), (std::vector<std::string>{"ab", "cd"}));
}

}  // namespace
}  // namespace framekit::text
