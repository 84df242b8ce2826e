/*
 * Turns documents into a sparse matrix of term counts, one row per document and one column per
 * vocabulary term. Fitting first numbers terms in order of appearance and collects counts per
 * document, then filters the terms and renumbers the survivors alphabetically through remap.
 * transform runs the same analyzer and remap against the stored vocabulary, so it needs a
 * successful fit first. The parameter functions at the end convert CountParams to and from a
 * generic value map.
 */
#include "vennelcore/learnkit/count_vectorizer.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "framekit/errors.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/messages.h"
#include "vennelcore/learnkit/np_argsort.h"

namespace vennelcore::learnkit {
namespace {

namespace text = framekit::text;

// Rows of (term id, count), ids ascending, one entry per term of a document.
struct Rows {
  // Row d occupies positions indptr[d] up to indptr[d + 1] of both `ids` and `counts`; the leading
  // 0 makes this hold for the first row too.
  std::vector<std::int64_t> indptr{0};
  std::vector<std::int64_t> ids;
  std::vector<double> counts;

  // Sorts the caller's ids in place and collapses each run into one entry: {2, 0, 2} becomes ids
  // 0, 2 with counts 1, 2. A document without terms still adds a row boundary, so row numbers keep
  // matching document numbers.
  void add_row(std::vector<std::int64_t>& doc_ids) {
    std::sort(doc_ids.begin(), doc_ids.end());
    for (std::size_t k = 0; k < doc_ids.size();) {
      std::size_t e = k;
      while (e < doc_ids.size() && doc_ids[e] == doc_ids[k]) ++e;
      ids.push_back(doc_ids[k]);
      counts.push_back(static_cast<double>(e - k));
      k = e;
    }
    indptr.push_back(static_cast<std::int64_t>(ids.size()));
  }
};

// Analyzes one document, passing each term to `emit`, and rethrows framekit's ValueError as this
// library's own type with the same message.
void analyze_into(const text::TextAnalyzer& analyzer, const std::string& doc,
                  const std::function<void(std::string&&)>& emit) {
  try {
    analyzer.analyze(doc, emit);
  } catch (const framekit::ValueError& e) {
    throw ValueError(e.what());
  }
}

// Rows with every id mapped through `to` (-1: dropped), ids re-sorted.
SparseRowMatrix remap(const Rows& rows, const std::vector<std::int64_t>& to, std::size_t n_terms, bool binary) {
  const auto n_docs = static_cast<Eigen::Index>(rows.indptr.size() - 1);
  SparseRowMatrix out(n_docs, static_cast<Eigen::Index>(n_terms));
  std::vector<std::pair<std::int64_t, double>> row;
  // A first pass counts the surviving entries of each row so that the matrix can reserve exactly
  // that much room; the second pass then inserts without reallocating.
  std::vector<Eigen::Index> sizes(static_cast<std::size_t>(n_docs));
  for (Eigen::Index d = 0; d < n_docs; ++d) {
    Eigen::Index n = 0;
    for (auto k = rows.indptr[static_cast<std::size_t>(d)]; k < rows.indptr[static_cast<std::size_t>(d) + 1]; ++k)
      n += to[static_cast<std::size_t>(rows.ids[static_cast<std::size_t>(k)])] >= 0;
    sizes[static_cast<std::size_t>(d)] = n;
  }
  out.reserve(sizes);
  for (Eigen::Index d = 0; d < n_docs; ++d) {
    row.clear();
    for (auto k = rows.indptr[static_cast<std::size_t>(d)]; k < rows.indptr[static_cast<std::size_t>(d) + 1]; ++k) {
      const std::int64_t j = to[static_cast<std::size_t>(rows.ids[static_cast<std::size_t>(k)])];
      if (j >= 0) row.emplace_back(j, binary ? 1.0 : rows.counts[static_cast<std::size_t>(k)]);
    }
    // Mapping can change the order of ids, as first-seen numbers become alphabetical ones. Sorting
    // restores ascending columns, which makes each insert an append at the row's end.
    std::sort(row.begin(), row.end());
    for (const auto& [j, c] : row) out.insert(d, static_cast<Eigen::Index>(j)) = c;
  }
  out.makeCompressed();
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

// Builds the analyzer from the current parameters and translates framekit's ValueError just as
// analyze_into does.
text::TextAnalyzer make_analyzer(const CountParams& params) {
  try {
    return text::TextAnalyzer(params.analyzer_options());
  } catch (const framekit::ValueError& e) {
    throw ValueError(e.what());
  }
}

SparseRowMatrix CountVectorizer::fit_transform(const std::vector<std::string>& docs) {
  const text::TextAnalyzer analyzer = make_analyzer(params_);
  std::unordered_map<std::string, std::int64_t> ids;
  // Pointers to the map's own keys, indexed by first-seen id. They stay valid while the map grows,
  // because rehashing an unordered_map does not move its elements.
  std::vector<const std::string*> terms;
  Rows rows;
  std::vector<std::int64_t> doc_ids;
  for (const std::string& doc : docs) {
    doc_ids.clear();
    analyze_into(analyzer, doc, [&](std::string&& t) {
      // The candidate id is the map's size before insertion, so new terms get 0, 1, 2 and so on,
      // in step with `terms`. A known term keeps its id.
      auto [it, fresh] = ids.try_emplace(std::move(t), static_cast<std::int64_t>(ids.size()));
      if (fresh) terms.push_back(&it->first);
      doc_ids.push_back(it->second);
    });
    rows.add_row(doc_ids);
  }
  if (terms.empty()) throw ValueError(std::string(messages::kEmptyVocabulary));

  // Terms in code-point order (UTF-8 byte order), with their document and
  // total counts (binary counts when `binary`).
  std::vector<std::int64_t> order(terms.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
    return *terms[static_cast<std::size_t>(a)] < *terms[static_cast<std::size_t>(b)];
  });
  // The inverse of `order`: it maps a first-seen id to its alphabetical position. If "b" is seen
  // before "a", order is {1, 0} and "b", id 0, has rank 1. The frequency arrays and `mask` below
  // are indexed by rank, while `to` is indexed by first-seen id.
  std::vector<std::int64_t> rank(terms.size());
  for (std::size_t r = 0; r < order.size(); ++r) rank[static_cast<std::size_t>(order[r])] = static_cast<std::int64_t>(r);
  std::vector<std::int64_t> dfs(terms.size()), tfs(terms.size());
  for (std::size_t k = 0; k < rows.ids.size(); ++k) {
    const auto r = static_cast<std::size_t>(rank[static_cast<std::size_t>(rows.ids[k])]);
    // add_row leaves one entry per term and document, so adding 1 per entry counts documents. With
    // `binary` the total count therefore equals the document count.
    dfs[r] += 1;
    tfs[r] += params_.binary ? 1 : static_cast<std::int64_t>(rows.counts[k]);
  }

  // Both bounds are converted to numbers of documents for this corpus, and both are inclusive:
  // with low 2 and high 3, terms found in 2 or 3 documents stay.
  const double high = params_.max_df.documents(docs.size());
  const double low = params_.min_df.documents(docs.size());
  if (high < low) throw ValueError(std::string(messages::kMaxDfBelowMinDf));
  std::vector<bool> mask(terms.size());
  std::vector<std::int64_t> kept_neg_tf;
  std::vector<std::size_t> kept_at;
  for (std::size_t j = 0; j < terms.size(); ++j) {
    const auto df = static_cast<double>(dfs[j]);
    mask[j] = df <= high && df >= low;
    if (mask[j]) {
      kept_neg_tf.push_back(-tfs[j]);
      kept_at.push_back(j);
    }
  }
  // Applies only when more terms survive the document bounds than are allowed. Counts were negated
  // so that an ascending argsort puts the most frequent first; `top` indexes the kept lists, hence
  // the step through `kept_at` back to a rank. Only the mask changes, so the columns stay
  // alphabetical and are not ordered by frequency.
  if (params_.max_features && static_cast<std::int64_t>(kept_at.size()) > *params_.max_features) {
    const std::vector<std::int64_t> top = np_argsort_quicksort(kept_neg_tf);
    std::fill(mask.begin(), mask.end(), false);
    for (int r = 0; r < *params_.max_features; ++r) mask[kept_at[static_cast<std::size_t>(top[static_cast<std::size_t>(r)])]] = true;
  }
  std::map<std::string, std::int64_t> vocabulary;
  // Terms left at -1 are dropped by remap. Survivors get consecutive columns in alphabetical
  // order, without gaps where a term was masked out.
  std::vector<std::int64_t> to(terms.size(), -1);
  std::int64_t next = 0;
  for (std::size_t r = 0; r < order.size(); ++r) {
    if (!mask[r]) continue;
    const auto id = static_cast<std::size_t>(order[r]);
    to[id] = next;
    // Terms arrive in the map's own order, so the end is the correct hint and each insertion
    // avoids a search.
    vocabulary.emplace_hint(vocabulary.end(), *terms[id], next);
    ++next;
  }
  if (vocabulary.empty()) throw ValueError(std::string(messages::kNoTermsRemain));
  // Stored only after the checks above have passed, so a fit that throws in them leaves the
  // earlier vocabulary in place.
  vocabulary_ = std::move(vocabulary);
  return remap(rows, to, vocabulary_.size(), params_.binary);
}

SparseRowMatrix CountVectorizer::transform(const std::vector<std::string>& docs) const {
  if (!fitted()) throw ValueError(std::string(messages::kVocabularyNotFitted));
  const text::TextAnalyzer analyzer = make_analyzer(params_);
  Rows rows;
  std::vector<std::int64_t> doc_ids;
  for (const std::string& doc : docs) {
    doc_ids.clear();
    analyze_into(analyzer, doc, [&](std::string&& t) {
      // Terms outside the vocabulary are skipped and never added; a document made up only of such
      // terms gives an empty row.
      const auto it = vocabulary_.find(t);
      if (it != vocabulary_.end()) doc_ids.push_back(it->second);
    });
    rows.add_row(doc_ids);
  }
  // The ids are already column numbers, so the mapping is the identity. remap is still used to
  // build the matrix and apply `binary`.
  std::vector<std::int64_t> to(vocabulary_.size());
  std::iota(to.begin(), to.end(), 0);
  return remap(rows, to, vocabulary_.size(), params_.binary);
}

// Inverts the vocabulary, so entry j names column j of the matrices. This relies on the ids being
// exactly 0 to size - 1, as fit_transform assigns them.
std::vector<std::string> CountVectorizer::feature_names() const {
  std::vector<std::string> out(vocabulary_.size());
  for (const auto& [t, j] : vocabulary_) out[static_cast<std::size_t>(j)] = t;
  return out;
}

}  // namespace vennelcore::learnkit

namespace vennelcore::learnkit {
namespace {

// Keeps the kind of bound visible in the value's type: a count is written as an integer and any
// other bound as a floating-point number, which is how set_count_param tells 1 from 1.0.
core::Value df_value(const DfBound& b) {
  return b.is_count() ? core::Value(static_cast<std::int64_t>(b.value())) : core::Value(b.value());
}

}  // namespace

// Writes each parameter under the key that set_count_param accepts. Null stands for no feature
// limit, no stop words and no accent stripping, and is read back with the same meaning.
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

// Sets one parameter from a generic value and returns false for an unknown key, leaving the caller
// to report it. `key` and `who` are handed to the conversion helpers along with the value.
bool set_count_param(CountParams& p, const std::string& key, const core::Value& v, std::string_view who) {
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
    p.max_features = v.is_null() ? std::nullopt : std::optional<int>(static_cast<int>(params::integer(v, key, who)));
  } else if (key == "ngram_range") {
    if (!v.is_sequence() || v.as_sequence().size() != 2) params::integer(core::Value(), key, who);
    p.ngram_min = static_cast<int>(params::integer(v.as_sequence()[0], key, who));
    p.ngram_max = static_cast<int>(params::integer(v.as_sequence()[1], key, who));
  } else if (key == "stop_words") {
    // The new list replaces the old one instead of extending it, and null leaves it empty.
    p.stop_words.clear();
    if (!v.is_null()) {
      if (!v.is_list()) params::text(core::Value(), key, who);
      for (const core::Value& w : v.as_list()) p.stop_words.push_back(params::text(w, key, who));
    }
  } else if (key == "strip_accents") {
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

// Changes are applied to a copy that is stored at the end, so an exception at any entry leaves all
// parameters as they were. The vocabulary is not touched: new document bounds or feature limits
// take effect at the next fit, whereas transform uses new analyzer settings and `binary` at once.
void CountVectorizer::set_params(const core::ValueMap& values) {
  CountParams p = params_;
  for (const auto& [k, v] : values)
    if (!k.is_string() || !set_count_param(p, k.as_string(), v, class_name())) params::unknown(k, class_name());
  params_ = std::move(p);
}

}  // namespace vennelcore::learnkit
