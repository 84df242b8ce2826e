/*
 * Raw text passes through a table of literal replacements and then a table of regular expressions;
 * separate helpers split text into tokens, look up stop words, stem and correct spelling. The
 * compiled expressions and the stop-word lists are built once, on first use, and then shared by
 * all callers. The stemmer and the spelling corrector each own a C library handle and guard it
 * with a mutex, because their const methods still work on state inside the library. Order matters
 * in both tables, since each step sees what the one before it left.
 */
#include "vennelcore/transformers/text/smart_text_clean.h"

// Must stand before pcre2.h is included: it maps the generic names such as pcre2_compile to the
// 8-bit library, which reads UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <hunspell/hunspell.h>
#include <libstemmer.h>
#include <pcre2.h>

#include <array>
#include <filesystem>
#include <map>

#include "framekit/csv/csv_values.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/text/unicode_text.h"

namespace vennel_embedded {
// Raw bytes with their size beside them; parse_list relies on the size and needs no terminating
// zero.
extern const unsigned char vennel_stopwords_english[];
extern const std::size_t vennel_stopwords_english_size;
}  // namespace vennel_embedded

namespace vennelcore::transformers {
namespace {

// Matched byte for byte, with no word boundary: "well-known" becomes "well minus known".
struct Literal {
  std::string_view text;
  std::string_view replacement;
};

// Digit groups are spelled from the longest down, so "000" goes before "00"
// and the teens before single digits; every ASCII digit, "%", "+" and "-"
// is gone afterwards.
constexpr Literal kLiterals[] = {
    {.text = "000", .replacement = " thousand "}, {.text = "00", .replacement = " hundred "},
    {.text = "20", .replacement = " twenty "},    {.text = "19", .replacement = " nineteen "},
    {.text = "18", .replacement = " eighteen "},  {.text = "17", .replacement = " seventeen "},
    {.text = "16", .replacement = " sixteen "},   {.text = "15", .replacement = " fifteen "},
    {.text = "14", .replacement = " fourteen "},  {.text = "13", .replacement = " thirteen "},
    {.text = "12", .replacement = " twelve "},    {.text = "11", .replacement = " eleven "},
    {.text = "10", .replacement = " ten "},       {.text = "9", .replacement = " nine "},
    {.text = "8", .replacement = " eight "},      {.text = "7", .replacement = " seven "},
    {.text = "6", .replacement = " six "},        {.text = "5", .replacement = " five "},
    {.text = "4", .replacement = " four "},       {.text = "3", .replacement = " three "},
    {.text = "2", .replacement = " two "},        {.text = "1", .replacement = " one "},
    {.text = "0", .replacement = " zero "},       {.text = "%", .replacement = " percent "},
    {.text = "+", .replacement = " plus "},       {.text = "-", .replacement = " minus "},
};

// The pattern is PCRE2 syntax, but the replacement is inserted literally, so a "$" or a backslash
// in it would have no special meaning.
struct RewriteRule {
  std::string_view pattern;
  std::string_view replacement;
  bool ignore_case = false;
};

// In order: typographic quotes become plain ones before the contractions
// look for them, "'s" goes before " whats ", "can't" before "n't", and the
// last rule turns every other character (non-ASCII letters too) into a blank.
constexpr RewriteRule kRewriteRules[] = {
    {.pattern = "\u2019", .replacement = "'"},
    {.pattern = "`", .replacement = "'"},
    {.pattern = "\u201C", .replacement = "\""},
    {.pattern = "\uFF1F", .replacement = "?"},
    {.pattern = "\u2026", .replacement = " "},
    {.pattern = "\u00E9", .replacement = "e"},
    {.pattern = "'s", .replacement = " "},
    {.pattern = " whats ", .replacement = " what is ", .ignore_case = true},
    {.pattern = "'ve", .replacement = " have "},
    {.pattern = "can't", .replacement = "can not"},
    {.pattern = "n't", .replacement = " not "},
    {.pattern = "i'm", .replacement = "i am", .ignore_case = true},
    {.pattern = "'re", .replacement = " are "},
    {.pattern = "'d", .replacement = " would "},
    {.pattern = "'ll", .replacement = " will "},
    {.pattern = R"(e\.g\.)", .replacement = " eg ", .ignore_case = true},
    {.pattern = R"(b\.g\.)", .replacement = " bg ", .ignore_case = true},
    {.pattern = R"(\(s\))", .replacement = " ", .ignore_case = true},
    {.pattern = R"([c-fC-F]\:\/)", .replacement = " disk "},
    {.pattern = R"(\$)", .replacement = " dollar "},
    {.pattern = R"(\&)", .replacement = " and "},
    {.pattern = "[^a-zA-Z0-9]", .replacement = " "},
};

// Owns the compiled patterns; codes[i] belongs to kRewriteRules[i], and smart_text_cleanup relies
// on that pairing to find the replacement.
struct CompiledRules {
  std::array<pcre2_code*, std::size(kRewriteRules)> codes{};
  CompiledRules() {
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const RewriteRule& r = kRewriteRules[i];
      int err = 0;
      PCRE2_SIZE off = 0;
      // UTF mode makes the last rule replace a whole character: "ü", two bytes long, becomes one
      // blank and not two. It also means that the subject must be valid UTF-8.
      const std::uint32_t opts = PCRE2_UTF | PCRE2_UCP | (r.ignore_case ? PCRE2_CASELESS : 0u);
      codes[i] = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(r.pattern.data()), r.pattern.size(), opts, &err, &off,
                               nullptr);
      if (!codes[i]) throw RuntimeError(std::string("bad rewrite rule ") + std::string(r.pattern));
    }
  }
  ~CompiledRules() {
    for (pcre2_code* c : codes) pcre2_code_free(c);
  }
  // A copy would hold the same pointers and free them a second time.
  CompiledRules(const CompiledRules&) = delete;
  CompiledRules& operator=(const CompiledRules&) = delete;
};

// The static is initialised on the first call, and C++ makes concurrent first calls wait for it.
// Matching does not modify the compiled patterns, so threads can share them.
const CompiledRules& compiled_rules() {
  static const CompiledRules rules;
  return rules;
}

// Replaces from left to right without overlap and does not rescan inserted text: "0000" with "000"
// gives " thousand 0". `from` must not be empty, or the search would find the same place for ever.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, start)) {
    if (out.empty()) out.reserve(s.size() + 16);
    out.append(s, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  // With a non-empty `from`, start is still 0 only when nothing matched, so s stays as it is
  // without a copy.
  if (start == 0) return;
  out.append(s, start, std::string::npos);
  s = std::move(out);
}

// Tries a guessed buffer first and, if that is too small, once more with the size PCRE2 reports.
// Twenty "&" get 56 bytes but need 100 plus a terminating zero, so the second attempt runs with
// 102.
std::string substitute(const pcre2_code* code, const std::string& text, std::string_view replacement) {
  const std::uint32_t opts = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_LITERAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
  std::string out(text.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Both input and output: the capacity going in, the length coming out, hence set anew for each
    // attempt.
    PCRE2_SIZE len = out.size();
    const int rc = pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, opts, nullptr,
                                    nullptr, reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
                                    reinterpret_cast<PCRE2_UCHAR*>(out.data()), &len);
    // The result is the number of replacements; 0 is a success too, with the text copied
    // unchanged. The length then excludes the terminating zero.
    if (rc >= 0) {
      out.resize(len);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) throw RuntimeError("text rewrite failed");
    // PCRE2_SUBSTITUTE_OVERFLOW_LENGTH makes len the size needed here, not just a sign of failure.
    out.assign(len + 1, '\0');
  }
  throw RuntimeError("text rewrite failed");
}

std::string utf8_of(const std::u32string& cps) {
  std::string out;
  for (char32_t c : cps) append_utf8(out, c);
  return out;
}

// One word per line; empty lines are skipped and a carriage return before the line feed is cut
// off, so "a\r\n\r\nthe" gives "a" and "the".
std::vector<std::string> parse_list(const unsigned char* data, std::size_t size) {
  std::vector<std::string> words;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  while (!all.empty()) {
    const std::size_t nl = all.find('\n');
    std::string_view w = all.substr(0, nl);
    if (!w.empty() && w.back() == '\r') w.remove_suffix(1);
    if (!w.empty()) words.emplace_back(w);
    // The last line may lack a line feed. Without this exit nl + 1 would wrap to 0, nothing would
    // be removed and the loop would not end.
    if (nl == std::string_view::npos) break;
    all.remove_prefix(nl + 1);
  }
  return words;
}

constexpr const char* kHunspellAff = "/usr/share/hunspell/en_US.aff";
constexpr const char* kHunspellDic = "/usr/share/hunspell/en_US.dic";

}  // namespace

std::string smart_text_cleanup(std::string text) {
  // Malformed UTF-8 becomes U+FFFD first, as a decoded text would hold it.
  if (!framekit::csv::valid_utf8(text)) text = utf8_of(code_points(text));
  // "2000" first becomes "2 thousand " and then " two  thousand ". The doubled blanks stay in the
  // result; split_tokens treats a run of them as one separator.
  for (const Literal& l : kLiterals) replace_all(text, l.text, l.replacement);
  const CompiledRules& rules = compiled_rules();
  for (std::size_t i = 0; i < rules.codes.size(); ++i) {
    text = substitute(rules.codes[i], text, kRewriteRules[i].replacement);
  }
  return text;
}

std::vector<std::string> split_tokens(std::string_view text) {
  std::vector<std::string> out;
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    // ASCII white space as str.split() sees it: \t \n \v \f \r, blank and the
    // separators \x1c-\x1f.
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f'); };
    std::size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && space(text[i])) ++i;
      const std::size_t start = i;
      while (i < text.size() && !space(text[i])) ++i;
      // Trailing white space leaves i equal to start at the end of the text; the test keeps an
      // empty token out.
      if (i > start) out.emplace_back(text.substr(start, i - start));
    }
    return out;
  }
  // White space beyond ASCII takes several bytes in UTF-8, so this path splits code points and
  // encodes each word again.
  for (const std::u32string& w : split_words(code_points(text))) out.push_back(utf8_of(w));
  return out;
}

// The reference points into a static map and stays valid while the program runs.
const std::vector<std::string>& stop_word_list(const std::string& language) {
  static const std::map<std::string, std::vector<std::string>, std::less<>> lists = {
      {"english", parse_list(vennel_embedded::vennel_stopwords_english, vennel_embedded::vennel_stopwords_english_size)},
  };
  const auto it = lists.find(language);
  if (it == lists.end()) throw OSError(pyformat(kStopWordsLanguage, language));
  return it->second;
}

SnowballStemmer::SnowballStemmer(const std::string& language, bool ignore_stopwords) : language_(language) {
  stemmer_ = sb_stemmer_new(language.c_str(), "UTF_8");
  if (!stemmer_) throw ValueError(pyformat(kStemmerLanguage, language));
  if (ignore_stopwords) {
    try {
      const std::vector<std::string>& words = stop_word_list(language);
      stopwords_.insert(words.begin(), words.end());
    } catch (...) {
      // A constructor that throws does not run its own destructor, so the handle is freed here.
      // This happens for a language that libstemmer knows but that has no stop-word list.
      sb_stemmer_delete(stemmer_);
      throw;
    }
  }
}

SnowballStemmer::~SnowballStemmer() { sb_stemmer_delete(stemmer_); }

// Stop words are compared in lower case and return before the lock, which is possible because the
// set is filled only in the constructor.
std::string SnowballStemmer::stem(std::string_view word) const {
  std::string w = lower_text(word);
  if (stopwords_.contains(w)) return w;
  // The stemmed word lies in a buffer owned by the stemmer that the next call overwrites, so the
  // lock is held until the copy is made.
  const std::lock_guard lock(mutex_);
  const sb_symbol* s = sb_stemmer_stem(stemmer_, reinterpret_cast<const sb_symbol*>(w.data()), static_cast<int>(w.size()));
  if (!s) throw MemoryError("stemmer out of memory");
  return std::string(reinterpret_cast<const char*>(s), static_cast<std::size_t>(sb_stemmer_length(stemmer_)));
}

SpellCorrector::SpellCorrector() {
  std::error_code ec;
  // Both files are checked first, so that a missing dictionary gives a clear error. With the
  // error_code overload a file system error counts as a missing file and does not throw a
  // different exception.
  if (!std::filesystem::is_regular_file(kHunspellAff, ec) || !std::filesystem::is_regular_file(kHunspellDic, ec)) {
    throw OSError(pyformat(kSpellDictionary, std::string(kHunspellDic)));
  }
  handle_ = Hunspell_create(kHunspellAff, kHunspellDic);
  if (!handle_) throw OSError(pyformat(kSpellDictionary, std::string(kHunspellDic)));
}

SpellCorrector::~SpellCorrector() {
  if (handle_) Hunspell_destroy(handle_);
}

// The lock covers the lookup, the suggestions and their release, since all three use the one
// handle. An empty word returns at once.
std::string SpellCorrector::spell(const std::string& word) const {
  if (word.empty()) return word;
  const std::lock_guard lock(mutex_);
  if (Hunspell_spell(handle_, word.c_str()) != 0) return word;
  char** list = nullptr;
  const int n = Hunspell_suggest(handle_, &list, word.c_str());
  // The suggestion is copied into a string before the list that holds it is freed.
  std::string out = n > 0 && list && list[0] ? std::string(list[0]) : word;
  if (list) Hunspell_free_list(handle_, &list, n);
  return out;
}

}  // namespace vennelcore::transformers
