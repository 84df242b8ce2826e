#pragma once
// The pieces of the smart text transformer's text cleaning: the fixed
// clean-up of common forms (numbers spelled digit group by digit group,
// signs, contractions, typographic quotes; afterwards only ASCII letters
// and blanks remain), the stop-word lists, the Snowball stemmer and the
// spelling corrector.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct sb_stemmer;
struct Hunhandle;

namespace vennelcore::transformers {

// The 26 literal replacements, then the 22 rewrite rules, in their order.
std::string smart_text_cleanup(std::string text);

// Tokens at runs of Unicode white space, as str.split() gives them.
std::vector<std::string> split_tokens(std::string_view text);

// The packaged stop-word list of a language, in list order; OSError for a
// language without one.
const std::vector<std::string>& stop_word_list(const std::string& language);

// A Snowball stemmer (libstemmer) for a language. The word is lower-cased
// first; with `ignore_stopwords` the language's stop words, and words of at
// most two letters, come back unstemmed. ValueError for a language the
// library does not know. Safe to call from several threads.
class SnowballStemmer {
 public:
  SnowballStemmer(const std::string& language, bool ignore_stopwords);
  ~SnowballStemmer();
  SnowballStemmer(const SnowballStemmer&) = delete;
  SnowballStemmer& operator=(const SnowballStemmer&) = delete;

  std::string stem(std::string_view word) const;
  const std::string& language() const { return language_; }

 private:
  std::string language_;
  std::unordered_set<std::string> stopwords_;
  ::sb_stemmer* stemmer_ = nullptr;
  mutable std::mutex mutex_;
};

// The spelling corrector: a word the dictionary knows stays, any other word
// becomes the dictionary's first suggestion, or stays when there is none.
// Hunspell with the en_US dictionary; OSError when it cannot be loaded.
class SpellCorrector {
 public:
  SpellCorrector();
  ~SpellCorrector();
  SpellCorrector(const SpellCorrector&) = delete;
  SpellCorrector& operator=(const SpellCorrector&) = delete;

  std::string spell(const std::string& word) const;

 private:
  ::Hunhandle* handle_ = nullptr;
  mutable std::mutex mutex_;
};

}  // namespace vennelcore::transformers
