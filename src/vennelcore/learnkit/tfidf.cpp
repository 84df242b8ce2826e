/*
 * Cuts documents into lower-cased words and n-grams and turns them into rows of tf-idf weights. A
 * fit counts documents and occurrences per term, filters and numbers the terms, then reads the
 * documents a second time through the same counting and weighing steps that transform uses. The
 * vocabulary index of a term is also its place in idf_ and its matrix column. Both members are
 * replaced together after the last check, so a fit that ends in a ValueError keeps the earlier
 * ones.
 */
#include "vennelcore/learnkit/tfidf.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/messages.h"
#include "vennelcore/learnkit/np_argsort.h"

namespace vennelcore::learnkit {
namespace {

// Takes an unsigned char because std::isalnum is undefined for the negative values a plain char
// can hold.
bool word_byte(unsigned char c) {
  return std::isalnum(c) || c == '_' || c >= 0x80;
}

using Counts = std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>>;

// Per document, (term index, count) in index order; unknown terms dropped.
Counts count_terms(const std::vector<std::string>& docs,
                   const std::map<std::string, std::int64_t>& vocabulary, int ngram_max) {
  // One entry per document, so a document without known terms keeps its place as an empty row.
  Counts out(docs.size());
  for (std::size_t d = 0; d < docs.size(); ++d) {
    std::map<std::int64_t, std::int64_t> row;
    for (const std::string& t : analyze_words(docs[d], ngram_max)) {
      const auto it = vocabulary.find(t);
      if (it != vocabulary.end()) ++row[it->second];
    }
    out[d].assign(row.begin(), row.end());
  }
  return out;
}

// The first pass finds the row's length, the second writes the divided values. Counts 2 and 1 with
// idf 1 and 2 both weigh 2, the length is 2.83 and each entry becomes 0.71.
SparseRowMatrix weigh(const Counts& counts, const std::vector<double>& idf) {
  std::vector<Eigen::Triplet<double>> entries;
  for (std::size_t d = 0; d < counts.size(); ++d) {
    double norm = 0;
    for (const auto& [j, c] : counts[d]) {
      const double v = static_cast<double>(c) * idf[static_cast<std::size_t>(j)];
      norm += v * v;
    }
    norm = std::sqrt(norm);
    for (const auto& [j, c] : counts[d]) {
      const double v = static_cast<double>(c) * idf[static_cast<std::size_t>(j)];
      entries.emplace_back(static_cast<Eigen::Index>(d), static_cast<Eigen::Index>(j),
                           norm > 0 ? v / norm : v);
    }
  }
  // The size comes from the inputs, not the entries, so empty rows and unused columns remain.
  SparseRowMatrix out(static_cast<Eigen::Index>(counts.size()), static_cast<Eigen::Index>(idf.size()));
  out.setFromTriplets(entries.begin(), entries.end());
  return out;
}

}  // namespace

std::vector<std::string> analyze_words(const std::string& doc, int ngram_max) {
  std::vector<std::string> tokens;
  std::string cur;
  for (const char ch : doc) {
    const auto c = static_cast<unsigned char>(ch);
    if (word_byte(c)) {
      // Only ASCII letters are lowered; bytes from 0x80 up pass unchanged.
      cur += static_cast<char>(c < 0x80 ? std::tolower(c) : c);
    } else if (!cur.empty()) {
      tokens.push_back(std::move(cur));
      // A moved-from string has unspecified content, so it is emptied before the next token.
      cur.clear();
    }
  }
  if (!cur.empty()) tokens.push_back(std::move(cur));
  if (ngram_max <= 1) return tokens;
  // N-grams are built from this copy because tokens grows, and may reallocate, while they are
  // appended.
  const std::vector<std::string> original = tokens;
  const auto n_orig = static_cast<int>(original.size());
  // All bigrams precede all trigrams: "a b c" with ngram_max 2 gives a, b, c, "a b", "b c".
  for (int n = 2; n <= std::min(ngram_max, n_orig); ++n) {
    for (int i = 0; i + n <= n_orig; ++i) {
      std::string g = original[static_cast<std::size_t>(i)];
      for (int k = 1; k < n; ++k) g += " " + original[static_cast<std::size_t>(i + k)];
      tokens.push_back(std::move(g));
    }
  }
  return tokens;
}

SparseRowMatrix TfidfVectorizer::fit_transform(const std::vector<std::string>& docs) {
  // Every term seen, in byte order, with its document and total counts.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> seen;
  for (const std::string& doc : docs) {
    // Counting per document first lets a term that occurs 3 times in one document add 1 to its
    // document count and 3 to its total.
    std::unordered_map<std::string, std::int64_t> in_doc;
    for (std::string& t : analyze_words(doc, params_.ngram_max)) ++in_doc[std::move(t)];
    for (const auto& [t, c] : in_doc) {
      auto& s = seen[t];
      s.first += 1;
      s.second += c;
    }
  }
  if (seen.empty()) throw ValueError(std::string(messages::kEmptyVocabulary));
  const auto n_doc = static_cast<double>(docs.size());
  // Left unrounded: 0.25 of 10 documents is 2.5, so a term in 2 documents stays and one in 3 goes.
  const double high = params_.max_df * n_doc;
  if (high < static_cast<double>(params_.min_df)) throw ValueError(std::string(messages::kMaxDfBelowMinDf));

  std::vector<std::string> terms;
  std::vector<std::int64_t> dfs, tfs;
  for (const auto& [t, c] : seen) {
    terms.push_back(t);
    dfs.push_back(c.first);
    tfs.push_back(c.second);
  }
  std::vector<bool> mask(terms.size());
  std::vector<std::int64_t> kept_neg_tf;
  std::vector<std::size_t> kept_at;
  for (std::size_t j = 0; j < terms.size(); ++j) {
    mask[j] = static_cast<double>(dfs[j]) <= high && dfs[j] >= params_.min_df;
    if (mask[j]) {
      // Negated so that an ascending sort puts the most frequent terms first.
      kept_neg_tf.push_back(-tfs[j]);
      kept_at.push_back(j);
    }
  }
  if (params_.max_features && static_cast<std::int64_t>(kept_at.size()) > *params_.max_features) {
    const std::vector<std::int64_t> order = np_argsort_quicksort(kept_neg_tf);
    std::fill(mask.begin(), mask.end(), false);
    // The sort ranks positions among the kept terms, which kept_at maps back to positions in
    // terms. With kept positions 1, 4, 6, totals 2, 9, 5 and a limit of 2, positions 4 and 6
    // survive.
    for (int r = 0; r < *params_.max_features; ++r) mask[kept_at[static_cast<std::size_t>(order[r])]] = true;
  }
  std::map<std::string, std::int64_t> vocabulary;
  std::vector<double> idf;
  for (std::size_t j = 0; j < terms.size(); ++j) {
    if (!mask[j]) continue;
    // The current size of idf is the next free column, so indices have no gaps and follow byte
    // order, not frequency.
    vocabulary.emplace(terms[j], static_cast<std::int64_t>(idf.size()));
    // A term in every document gets ln(1) + 1 = 1 and still counts; one in 1 of 3 documents gets
    // ln(4 / 2) + 1 = 1.69.
    idf.push_back(std::log((1 + n_doc) / (1 + static_cast<double>(dfs[j]))) + 1);
  }
  if (vocabulary.empty()) throw ValueError(std::string(messages::kNoTermsRemain));
  vocabulary_ = std::move(vocabulary);
  idf_ = std::move(idf);
  return weigh(count_terms(docs, vocabulary_, params_.ngram_max), idf_);
}

SparseRowMatrix TfidfVectorizer::transform(const std::vector<std::string>& docs) const {
  if (!fitted()) throw ValueError(std::string(messages::kVocabularyNotFitted));
  return weigh(count_terms(docs, vocabulary_, params_.ngram_max), idf_);
}

}  // namespace vennelcore::learnkit
