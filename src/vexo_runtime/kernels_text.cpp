// The count vectoriser, tokenising as scikit-learn's CountVectorizer (1.2)
// does: lower-case, then strip accents ("unicode": NFKD without combining
// marks; "ascii": NFKD without non-ASCII), then words by the token pattern
// (stop words left out, word n-grams joined by one blank), character n-grams
// over the text with runs of white space folded, or character n-grams of
// each blank-padded word ("char_wb"). A missing text has no tokens.
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <unordered_map>
#include <unordered_set>

#include "vexo_runtime/kernel.h"

namespace vexo_runtime {
namespace {

using icu::UnicodeString;

// The pattern engine's work limit per match (its steps take about a
// millisecond each).
constexpr int32_t kMatchSteps = 1000;

// Python's str.isspace, as the "\s" of its patterns and str.split() see it.
bool py_space(UChar32 ch) { return u_isUWhiteSpace(ch) || (ch >= 0x1c && ch <= 0x1f); }

UnicodeString strip_accents(const UnicodeString& s, vexopb::Strip how) {
  if (how != vexopb::ASCII && how != vexopb::UNICODE) return s;
  bool ascii = true;
  for (int32_t i = 0; i < s.length() && ascii; ++i) ascii = s[i] < 0x80;
  if (ascii) return s;
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(err);
  UnicodeString norm = nfkd->normalize(s, err);
  if (U_FAILURE(err)) return s;
  UnicodeString out;
  for (int32_t i = 0; i < norm.length();) {
    const UChar32 ch = norm.char32At(i);
    i += U16_LENGTH(ch);
    if (how == vexopb::ASCII ? ch < 0x80 : u_getCombiningClass(ch) == 0) out.append(ch);
  }
  return out;
}

// Code points of the text, with runs of two or more white spaces folded to
// one blank (a single white space stays as it is).
std::vector<UChar32> folded(const UnicodeString& s) {
  std::vector<UChar32> cps;
  for (int32_t i = 0; i < s.length();) {
    const UChar32 ch = s.char32At(i);
    i += U16_LENGTH(ch);
    cps.push_back(ch);
  }
  std::vector<UChar32> out;
  for (std::size_t i = 0; i < cps.size();) {
    if (py_space(cps[i]) && i + 1 < cps.size() && py_space(cps[i + 1])) {
      while (i < cps.size() && py_space(cps[i])) ++i;
      out.push_back(' ');
    } else {
      out.push_back(cps[i++]);
    }
  }
  return out;
}

std::string utf8(const UChar32* p, std::size_t n) {
  UnicodeString u;
  for (std::size_t i = 0; i < n; ++i) u.append(p[i]);
  std::string s;
  u.toUTF8String(s);
  return s;
}

struct Vectorizer {
  const vexopb::CountVectorizerOp* op = nullptr;
  std::unique_ptr<icu::RegexPattern> pattern;
  bool group = false;
  std::unordered_set<std::string> stop;
  int nmin = 1, nmax = 1;

  // The pattern comes with the archive: a match that runs away is stopped
  // (the error is the caller's to report).
  template <class F>
  UErrorCode words(const UnicodeString& text, F&& emit) const {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(text, err));
    if (U_SUCCESS(err)) m->setTimeLimit(kMatchSteps, err);
    std::vector<std::string> tokens;
    while (U_SUCCESS(err) && m->find(err)) {
      std::string t;
      m->group(group ? 1 : 0, err).toUTF8String(t);
      if (!stop.count(t)) tokens.push_back(std::move(t));
    }
    for (int n = nmin; n <= nmax; ++n) {
      if (static_cast<std::size_t>(n) > tokens.size()) break;
      for (std::size_t i = 0; i + static_cast<std::size_t>(n) <= tokens.size(); ++i) {
        if (n == 1) {
          emit(tokens[i]);
          continue;
        }
        std::string g = tokens[i];
        for (int q = 1; q < n; ++q) g += ' ' + tokens[i + static_cast<std::size_t>(q)];
        emit(g);
      }
    }
    return err;
  }

  template <class F>
  void chars(const UnicodeString& text, F&& emit) const {
    const std::vector<UChar32> t = folded(text);
    for (int n = nmin; n <= nmax; ++n) {
      const std::size_t un = static_cast<std::size_t>(n);
      if (un > t.size()) break;
      for (std::size_t i = 0; i + un <= t.size(); ++i) emit(utf8(t.data() + i, un));
    }
  }

  template <class F>
  void chars_wb(const UnicodeString& text, F&& emit) const {
    const std::vector<UChar32> t = folded(text);
    for (std::size_t i = 0; i < t.size();) {
      while (i < t.size() && py_space(t[i])) ++i;
      if (i == t.size()) break;
      std::vector<UChar32> w{' '};
      while (i < t.size() && !py_space(t[i])) w.push_back(t[i++]);
      w.push_back(' ');
      for (int n = nmin; n <= nmax; ++n) {
        const std::size_t un = static_cast<std::size_t>(n);
        std::size_t offset = 0;
        emit(utf8(w.data(), std::min(un, w.size())));
        while (offset + un < w.size()) {
          ++offset;
          emit(utf8(w.data() + offset, std::min(un, w.size() - offset)));
        }
        if (offset == 0) break;  // a word shorter than n counts once
      }
    }
  }
};

}  // namespace

void run_count_vectorizer(StepContext& c) {
  c.inputs(1);
  c.input_type(0, VType::STR);
  for (std::size_t j = 0; j < c.out_types.size(); ++j) c.output_numeric(j);
  const auto& op = c.tr().count_vectorizer_op();
  Vectorizer v;
  v.op = &op;
  v.nmin = op.ngram_min();
  v.nmax = op.ngram_max();
  if (v.nmin < 1 || v.nmax < v.nmin) c.bad("the n-gram range {}..{} is empty", v.nmin, v.nmax);
  const auto analyzer = op.analyzer();
  if (analyzer != vexopb::WORD && analyzer != vexopb::CHAR && analyzer != vexopb::CHAR_WB) c.bad("the analyzer is not set");
  if (analyzer == vexopb::WORD) {
    std::string pat = op.token_pattern();
    // Python's "(?U)" (Unicode classes) is what the pattern engine does anyway.
    while (pat.rfind("(?U)", 0) == 0) pat.erase(0, 4);
    UErrorCode err = U_ZERO_ERROR;
    UParseError perr;
    v.pattern.reset(icu::RegexPattern::compile(UnicodeString::fromUTF8(pat), perr, err));
    if (U_FAILURE(err)) fail(messages::kBadTokenPattern, c.index, op.token_pattern(), u_errorName(err));
    std::unique_ptr<icu::RegexMatcher> probe(v.pattern->matcher(UnicodeString(), err));
    const int groups = U_SUCCESS(err) ? probe->groupCount() : 0;
    if (groups > 1) fail(messages::kBadTokenPattern, c.index, op.token_pattern(), "more than one group");
    v.group = groups == 1;
    v.stop.insert(op.stop_words().begin(), op.stop_words().end());
  }
  vexopb::Vocabulary voc;
  const std::string& entry = op.vocabulary_file_name();
  if (!voc.ParseFromString(c.archive->read(entry))) fail(messages::kBadRecord, c.archive->label(), entry, "Vocabulary");
  std::unordered_map<std::string, std::size_t> index;
  for (const auto& [term, i] : voc.voc()) {
    if (i < 0 || static_cast<std::size_t>(i) >= c.out_types.size())
      fail(messages::kVocabularyIndex, c.index, term, i, c.out_types.size());
    index.emplace(term, static_cast<std::size_t>(i));
  }
  c.make_outputs();
  const Column& in = *c.in[0];
  std::vector<std::int64_t> counts(c.out.size());
  for (std::size_t r = 0; r < c.nrows; ++r) {
    std::fill(counts.begin(), counts.end(), 0);
    if (!in.s_na[r]) {
      UnicodeString text = UnicodeString::fromUTF8(in.s[r]);
      if (op.lowercase()) text.toLower(icu::Locale::getRoot());
      text = strip_accents(text, op.strip());
      auto emit = [&](const std::string& t) {
        const auto it = index.find(t);
        if (it != index.end()) ++counts[it->second];
      };
      if (analyzer == vexopb::WORD) {
        const UErrorCode err = v.words(text, emit);
        if (U_FAILURE(err)) fail(messages::kTokenPatternFailed, c.index, op.token_pattern(), r + 1, u_errorName(err));
      } else if (analyzer == vexopb::CHAR) {
        v.chars(text, emit);
      } else {
        v.chars_wb(text, emit);
      }
    }
    for (std::size_t j = 0; j < counts.size(); ++j)
      c.out[j].set_double(r, static_cast<double>(op.binary() ? (counts[j] > 0 ? 1 : 0) : counts[j]));
  }
}

}  // namespace vexo_runtime
