/*
 * Turns documents into a sparse matrix of term counts, one row per document and one column per
 * vocabulary term. Fitting numbers the terms as they are met, gathers rows over those provisional
 * numbers, chooses the vocabulary from document and total counts, and then renumbers the rows into
 * columns. Word n-grams are counted through an index of numbers where possible, and through their
 * texts otherwise. Transforming skips the choice and looks terms up in the stored vocabulary, so
 * it needs an earlier fit. The parameter functions at the end convert the settings to and from a
 * value map.
 */
#include "vennelcore/learnkit/text/count_vectorizer.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "framekit/base/errors.h"
#include "framekit/text/text_ngram_index.h"
#include "framekit/text/text_vocabulary_index.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/messages.h"
#include "vennelcore/learnkit/stats/np_argsort.h"

namespace vennelcore::learnkit {
namespace {

namespace text = framekit::text;
using text::NgramIndex;
using Id = NgramIndex::Id;

// Rows of (term number, count), numbers ascending, one entry per term of a
// document.
struct Rows {
  // Row d spans indptr[d] to indptr[d + 1]; the leading 0 makes this hold for the first row, and
  // the row count is one less than the size.
  std::vector<std::size_t> indptr{0};
  std::vector<Id> ids;
  std::vector<std::uint32_t> counts;

  // Sorts the caller's vector in place, then stores each run of equal numbers once: 3, 1, 3
  // becomes ids 1, 3 with counts 1, 2. An empty document still appends an offset, so rows stay
  // aligned with documents.
  void add_row(std::vector<Id>& doc_ids) {
    std::sort(doc_ids.begin(), doc_ids.end());
    for (std::size_t k = 0; k < doc_ids.size();) {
      std::size_t e = k;
      while (e < doc_ids.size() && doc_ids[e] == doc_ids[k]) ++e;
      ids.push_back(doc_ids[k]);
      counts.push_back(static_cast<std::uint32_t>(e - k));
      k = e;
    }
    indptr.push_back(ids.size());
  }
};

// A fit's gathering: the rows over term numbers 0 to n - 1, and for each
// number its document and total counts (binary counts when `binary`).
struct Counted {
  Rows rows;
  std::vector<std::int64_t> dfs, tfs;

  // A row holds each number at most once, so adding 1 per entry counts documents. Numbers from n
  // upwards must not occur in the rows, as they would index past the ends.
  void tally(std::size_t n, bool binary) {
    dfs.assign(n, 0);
    tfs.assign(n, 0);
    for (std::size_t k = 0; k < rows.ids.size(); ++k) {
      dfs[rows.ids[k]] += 1;
      tfs[rows.ids[k]] += binary ? 1 : rows.counts[k];
    }
  }
};

// Rethrows framekit's ValueError as this library's own with the same message, so that callers have
// one type to catch.
template <class F>
void analyzing(F&& f) {
  try {
    f();
  } catch (const framekit::ValueError& e) {
    throw ValueError(e.what());
  }
}

// Does the same for an index that runs out of numbers, which surfaces as a MemoryError; the result
// of f passes through unchanged.
template <class F>
decltype(auto) numbering(F&& f) {
  try {
    return f();
  } catch (const text::TooManyNgrams& e) {
    throw MemoryError(e.what());
  }
}

// Word n-grams counted by number. None when n-grams are asked and a token
// holds a blank or a control byte: their texts may then coincide or sort
// otherwise than their tokens, and the fit counts texts instead.
std::optional<Counted> count_word_ngrams(const text::TextAnalyzer& analyzer, const std::vector<std::string>& docs,
                                         const CountParams& p, NgramIndex& index) {
  const auto lo = static_cast<std::size_t>(p.ngram_min);
  const auto hi = static_cast<std::size_t>(p.ngram_max);
  Counted c;
  std::string buffer;
  std::vector<std::string_view> tokens;
  std::vector<Id> token_ids, grams, doc_ids;
  for (const std::string& doc : docs) {
    analyzing([&] { analyzer.word_tokens(doc, buffer, tokens); });
    const std::size_t n_tokens = tokens.size();
    token_ids.resize(n_tokens);
    grams.resize(n_tokens);
    doc_ids.clear();
    for (std::size_t i = 0; i < n_tokens; ++i) {
      token_ids[i] = index.token(tokens[i]);
      grams[i] = index.unigram(token_ids[i]);
    }
    if (lo == 1) doc_ids.insert(doc_ids.end(), grams.begin(), grams.end());
    // grams[i] grows from the n-gram at i to the (n + 1)-gram at i.
    for (std::size_t n = 2; n <= hi && n <= n_tokens; ++n) {
      for (std::size_t i = 0; i + n <= n_tokens; ++i) {
        // Done for lengths below lo as well, because each longer n-gram is built from the number
        // of the one before it. With lo = hi = 3, the pairs are numbered but not counted.
        grams[i] = index.extend(grams[i], token_ids[i + n - 1]);
        if (n >= lo) doc_ids.push_back(grams[i]);
      }
    }
    c.rows.add_row(doc_ids);
  }
  // Single tokens are never joined, so the check matters only when hi exceeds 1. Returning none
  // discards the rows gathered so far, and the caller starts over with texts.
  if (hi > 1 && !index.plain()) return std::nullopt;
  // Sized by the whole index, so numbers that served only as beginnings of longer n-grams get zero
  // counts.
  c.tally(index.size(), p.binary);
  return c;
}

// Terms as texts: the character analyzers, and word n-grams of tokens that
// hold blanks.
Counted count_texts(const text::TextAnalyzer& analyzer, const std::vector<std::string>& docs, bool binary,
                    std::vector<const std::string*>& terms, std::unordered_map<std::string, Id>& ids) {
  Counted c;
  std::vector<Id> doc_ids;
  for (const std::string& doc : docs) {
    doc_ids.clear();
    analyzing([&] {
      analyzer.analyze(doc, [&](std::string&& t) {
        // The size is read before the insertion, so a new text gets the next free number, which is
        // also its position in terms; a known text keeps its number.
        auto [it, fresh] = ids.try_emplace(std::move(t), static_cast<Id>(ids.size()));
        // Rehashing an unordered_map does not move its elements, so these pointers stay valid
        // while the map grows. They do depend on ids outliving terms.
        if (fresh) terms.push_back(&it->first);
        doc_ids.push_back(it->second);
      });
    });
    c.rows.add_row(doc_ids);
  }
  c.tally(terms.size(), binary);
  return c;
}

// The outcome of the choice in both directions: from text to column for later lookups, and from
// provisional number to column for rewriting the rows.
struct Chosen {
  std::map<std::string, std::int64_t> vocabulary;
  std::vector<std::int64_t> to;  // term number -> column, -1 when left out
};

// The vocabulary: the terms within the document-frequency bounds, cut to
// the `max_features` of the largest total counts (NumPy's quicksort order
// over the terms in code-point order), numbered in code-point order.
// `is_term` tells the numbers that are terms, `sort` puts numbers in the
// code-point order of their texts, `text` gives a number's text.
template <class IsTerm, class Sort, class Text>
Chosen choose(const Counted& c, const CountParams& p, std::size_t n_docs, IsTerm&& is_term, Sort&& sort,
              Text&& text) {
  // Reached when no document gave a single term, as opposed to terms that were all filtered out,
  // which is reported further down.
  if (c.rows.ids.empty()) throw ValueError(std::string(messages::kEmptyVocabulary));
  const double high = p.max_df.documents(n_docs);
  const double low = p.min_df.documents(n_docs);
  if (high < low) throw ValueError(std::string(messages::kMaxDfBelowMinDf));
  std::vector<Id> kept;
  for (std::size_t j = 0; j < c.dfs.size(); ++j) {
    const auto df = static_cast<double>(c.dfs[j]);
    // A number that is only the beginning of longer n-grams has a document count of 0 and would
    // pass a lower bound of 0, hence the is_term test.
    if (df <= high && df >= low && is_term(static_cast<Id>(j))) kept.push_back(static_cast<Id>(j));
  }
  // Has to precede the cut: the argsort is not stable, so which of several equally frequent terms
  // survive depends on the order they are handed in.
  sort(kept);
  if (p.max_features && static_cast<std::int64_t>(kept.size()) > *p.max_features) {
    std::vector<std::int64_t> neg_tf(kept.size());
    // Negated because the argsort is ascending, which puts the largest totals first.
    for (std::size_t r = 0; r < kept.size(); ++r) neg_tf[r] = -c.tfs[kept[r]];
    const std::vector<std::int64_t> top = np_argsort_quicksort(neg_tf);
    std::vector<bool> in(kept.size());
    // The enclosing test ensures that max_features is below the number of kept terms, so top is
    // not overrun. A limit of 0 or less marks nothing and ends in the error for no remaining
    // terms.
    for (int r = 0; r < *p.max_features; ++r) in[static_cast<std::size_t>(top[static_cast<std::size_t>(r)])] = true;
    std::size_t w = 0;
    // Compacts in place without disturbing the code-point order. For a, b, c with totals 5, 1, 7
    // and a limit of 2, top starts with 2, 0, and a, c remain as columns 0 and 1.
    for (std::size_t r = 0; r < kept.size(); ++r)
      if (in[r]) kept[w++] = kept[r];
    kept.resize(w);
  }
  if (kept.empty()) throw ValueError(std::string(messages::kNoTermsRemain));
  Chosen out;
  out.to.assign(c.dfs.size(), -1);
  for (std::size_t r = 0; r < kept.size(); ++r) {
    out.to[kept[r]] = static_cast<std::int64_t>(r);
    // Texts arrive in ascending order, so the end is the right hint and each insertion avoids a
    // search.
    out.vocabulary.emplace_hint(out.vocabulary.end(), text(kept[r]), static_cast<std::int64_t>(r));
  }
  return out;
}

// Rows with every number mapped through `to` (-1: dropped), written straight
// into the compressed arrays, columns ascending in each row.
SparseRowMatrix remap(const Rows& rows, const std::vector<std::int64_t>& to, std::size_t n_terms, bool binary) {
  const std::size_t n_docs = rows.indptr.size() - 1;
  std::size_t nnz = 0;
  // Counting the surviving entries first lets the arrays be sized once, before the raw pointers
  // into them are taken.
  for (const Id id : rows.ids) nnz += to[id] >= 0;
  SparseRowMatrix out(static_cast<Eigen::Index>(n_docs), static_cast<Eigen::Index>(n_terms));
  out.resizeNonZeros(static_cast<Eigen::Index>(nnz));
  auto* outer = out.outerIndexPtr();
  auto* inner = out.innerIndexPtr();
  double* values = out.valuePtr();
  using Index = SparseRowMatrix::StorageIndex;
  std::vector<std::pair<Index, std::uint32_t>> row;
  std::size_t at = 0;
  outer[0] = 0;
  for (std::size_t d = 0; d < n_docs; ++d) {
    row.clear();
    for (std::size_t k = rows.indptr[d]; k < rows.indptr[d + 1]; ++k) {
      const std::int64_t j = to[rows.ids[k]];
      if (j >= 0) row.emplace_back(static_cast<Index>(j), rows.counts[k]);
    }
    // Rows ascend by provisional number, which need not follow the column order, so they are
    // sorted again after mapping. Kept numbers have distinct columns, so the counts never decide
    // the order.
    std::sort(row.begin(), row.end());
    for (const auto& [j, n] : row) {
      inner[at] = j;
      values[at] = binary ? 1.0 : static_cast<double>(n);
      ++at;
    }
    outer[d + 1] = static_cast<Index>(at);
  }
  return out;
}

}  // namespace

text::AnalyzerOptions CountParams::analyzer_options() const {
  return {.analyzer = analyzer,
          .strip_accents = strip_accents,
          .lowercase = lowercase,
          .token_pattern = token_pattern,
          .ngram_min = ngram_min,
          .ngram_max = ngram_max,
          .stop_words = stop_words};
}

// Options that the analyzer refuses surface here as this library's ValueError, before any document
// is read.
text::TextAnalyzer make_analyzer(const CountParams& params) {
  try {
    return text::TextAnalyzer(params.analyzer_options());
  } catch (const framekit::ValueError& e) {
    throw ValueError(e.what());
  }
}

// The stored vocabulary is replaced only after counting and choosing have succeeded, so an error
// in either leaves an earlier fit usable.
SparseRowMatrix CountVectorizer::fit_transform(const std::vector<std::string>& docs) {
  const text::TextAnalyzer analyzer = make_analyzer(params_);
  Chosen chosen;
  Rows rows;
  std::optional<Counted> counted;
  NgramIndex index;
  if (params_.analyzer == text::Analyzer::Word)
    counted = numbering([&] { return count_word_ngrams(analyzer, docs, params_, index); });
  if (counted) {
    const auto lo = static_cast<int>(params_.ngram_min);
    chosen = choose(
        *counted, params_, docs.size(), [&](Id g) { return index.length(g) >= lo; },
        [&](std::vector<Id>& ids) { index.sort(ids); }, [&](Id g) { return index.text(g); });
  } else {
    // Drops what the abandoned attempt by number had collected before the texts are gathered.
    index = NgramIndex();
    std::vector<const std::string*> terms;
    std::unordered_map<std::string, Id> ids;
    counted = count_texts(analyzer, docs, params_.binary, terms, ids);
    // Every number stands for a real term here, so is_term accepts all; sorting and naming go
    // through the pointers in terms.
    chosen = choose(
        *counted, params_, docs.size(), [](Id) { return true; },
        [&](std::vector<Id>& v) { std::sort(v.begin(), v.end(), [&](Id a, Id b) { return *terms[a] < *terms[b]; }); },
        [&](Id j) { return *terms[j]; });
  }
  vocabulary_ = std::move(chosen.vocabulary);
  return remap(counted->rows, chosen.to, vocabulary_.size(), params_.binary);
}

// Terms outside the vocabulary are ignored, and a document with no known term gives an empty row.
// The numbers collected are already column numbers.
SparseRowMatrix CountVectorizer::transform(const std::vector<std::string>& docs) const {
  if (!fitted()) throw ValueError(std::string(messages::kVocabularyNotFitted));
  const text::TextAnalyzer analyzer = make_analyzer(params_);
  Rows rows;
  std::vector<Id> doc_ids;
  auto by_text = [&](const std::string& doc) {
    analyzing([&] {
      analyzer.analyze(doc, [&](std::string&& t) {
        const auto it = vocabulary_.find(t);
        if (it != vocabulary_.end()) doc_ids.push_back(static_cast<Id>(it->second));
      });
    });
  };
  // Many documents against the vocabulary: its terms split into numbered
  // tokens once, so that a document's n-grams are found by number. A
  // document with a token holding a blank is looked up by text.
  const bool by_number = params_.analyzer == text::Analyzer::Word && docs.size() * 64 >= vocabulary_.size();
  // Filling the index costs a pass over the vocabulary, so it waits for enough documents: 6400
  // terms need at least 100. Otherwise it stays empty and each document is looked up by text.
  text::VocabularyIndex index;
  if (by_number)
    numbering([&] {
      for (const auto& [term, j] : vocabulary_) index.add(term, j);
    });
  std::string buffer;
  std::vector<std::string_view> tokens;
  text::VocabularyIndex::Scratch scratch;
  const auto keep = [&](std::int64_t j) { doc_ids.push_back(static_cast<Id>(j)); };
  for (const std::string& doc : docs) {
    doc_ids.clear();
    if (by_number) {
      analyzing([&] { analyzer.word_tokens(doc, buffer, tokens); });
      if (!index.lookup(tokens, params_.ngram_min, params_.ngram_max, scratch, keep)) by_text(doc);
    } else {
      by_text(doc);
    }
    rows.add_row(doc_ids);
  }
  // The identity map: remap is used here only to build the matrix, with nothing dropped or
  // renumbered.
  std::vector<std::int64_t> to(vocabulary_.size());
  std::iota(to.begin(), to.end(), 0);
  return remap(rows, to, vocabulary_.size(), params_.binary);
}

// Inverts the vocabulary, relying on its columns being exactly 0 to size - 1, as choose numbers
// them.
std::vector<std::string> CountVectorizer::feature_names() const {
  std::vector<std::string> out(vocabulary_.size());
  for (const auto& [t, j] : vocabulary_) out[static_cast<std::size_t>(j)] = t;
  return out;
}

}  // namespace vennelcore::learnkit

namespace vennelcore::learnkit {
namespace {

// Keeps a count an integer and any other bound a float, so the kind of bound can still be told
// when the value is read back.
core::Value df_value(const DfBound& b) {
  return b.is_count() ? core::Value(static_cast<std::int64_t>(b.value())) : core::Value(b.value());
}

}  // namespace

// Writes the forms that set_count_param reads: a missing max_features, an empty stop word list and
// no accent stripping all become null.
void put_count_params(const CountParams& p, core::ValueMap& out) {
  using core::Value;
  const char* analyzer = p.analyzer == text::Analyzer::Word ? "word" : p.analyzer == text::Analyzer::Char ? "char" : "char_wb";
  out.set(Value("analyzer"), Value(analyzer));
  out.set(Value("binary"), Value(p.binary));
  out.set(Value("lowercase"), Value(p.lowercase));
  out.set(Value("max_df"), df_value(p.max_df));
  out.set(Value("max_features"), p.max_features ? Value(static_cast<std::int64_t>(*p.max_features)) : Value());
  out.set(Value("min_df"), df_value(p.min_df));
  out.set(Value("ngram_range"), Value::tuple({Value(static_cast<std::int64_t>(p.ngram_min)),
                                              Value(static_cast<std::int64_t>(p.ngram_max))}));
  std::vector<Value> stop;
  for (const std::string& w : p.stop_words) stop.emplace_back(w);
  out.set(Value("stop_words"), p.stop_words.empty() ? Value() : Value::list(std::move(stop)));
  out.set(Value("strip_accents"), p.strip_accents == text::StripAccents::None    ? Value()
                                  : p.strip_accents == text::StripAccents::Ascii ? Value("ascii")
                                                                                : Value("unicode"));
  out.set(Value("token_pattern"), Value(p.token_pattern));
}

// Changes the one field named by key and returns false for a key it does not know, leaving the
// response to the caller. The key and who go along to the params helpers.
bool set_count_param(CountParams& p, const std::string& key, const core::Value& v, std::string_view who) {
  // The value's type counts as well as its size: integers are passed on as integers, and anything
  // else goes through params::number.
  auto df = [&](const core::Value& x) -> DfBound {
    if (x.is_int()) return DfBound(x.as_int());
    return DfBound(params::number(x, key, who));
  };
  if (key == "analyzer") {
    const std::string a = params::text(v, key, who);
    if (a != "word" && a != "char" && a != "char_wb") params::text(core::Value(), key, who);
    p.analyzer = a == "word" ? text::Analyzer::Word : a == "char" ? text::Analyzer::Char : text::Analyzer::CharWb;
  } else if (key == "binary") {
    p.binary = params::flag(v, key, who);
  } else if (key == "lowercase") {
    p.lowercase = params::flag(v, key, who);
  } else if (key == "max_df") {
    p.max_df = df(v);
  } else if (key == "min_df") {
    p.min_df = df(v);
  } else if (key == "max_features") {
    // Null lifts the limit, so choose keeps all the terms within the frequency bounds.
    p.max_features = v.is_null() ? std::nullopt : std::optional<int>(static_cast<int>(params::integer(v, key, who)));
  } else if (key == "ngram_range") {
    if (!v.is_sequence() || v.as_sequence().size() != 2) params::integer(core::Value(), key, who);
    p.ngram_min = static_cast<int>(params::integer(v.as_sequence()[0], key, who));
    p.ngram_max = static_cast<int>(params::integer(v.as_sequence()[1], key, who));
  } else if (key == "stop_words") {
    // Cleared first so that a new list replaces the old one; null leaves it empty.
    p.stop_words.clear();
    if (!v.is_null()) {
      if (!v.is_list()) params::text(core::Value(), key, who);
      for (const core::Value& w : v.as_list()) p.stop_words.push_back(params::text(w, key, who));
    }
  } else if (key == "strip_accents") {
    // Null and the empty string both switch stripping off.
    const std::string s = v.is_null() ? std::string() : params::text(v, key, who);
    if (!s.empty() && s != "ascii" && s != "unicode") params::text(core::Value(), key, who);
    p.strip_accents = s.empty() ? text::StripAccents::None : s == "ascii" ? text::StripAccents::Ascii : text::StripAccents::Unicode;
  } else if (key == "token_pattern") {
    p.token_pattern = params::text(v, key, who);
  } else {
    return false;
  }
  return true;
}

core::ValueMap CountVectorizer::get_params() const {
  core::ValueMap out;
  put_count_params(params_, out);
  return out;
}

// Works on a copy, so an exception at a later key leaves params_ as it was, with no half-applied
// settings. The vocabulary is not touched: a changed setting shapes the next transform, but the
// columns stay as fitted until the next fit.
void CountVectorizer::set_params(const core::ValueMap& values) {
  CountParams p = params_;
  for (const auto& [k, v] : values)
    if (!k.is_string() || !set_count_param(p, k.as_string(), v, class_name())) params::unknown(k, class_name());
  params_ = std::move(p);
}

}  // namespace vennelcore::learnkit
