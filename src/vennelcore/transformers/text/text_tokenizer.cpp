/*
 * Turns text columns into fixed-width arrays of token indices. Fitting builds a tokenizer for a
 * text feature, counts its tokens and ranks them into an index; transforming looks the cells'
 * tokens up in that index and pads or cuts the rows to one length. Features, padding lengths, word
 * caps and fitted tokenizers are linked by position alone, so their order must agree. Fitting has
 * to come before transforming, and the two concrete classes choose the vocabulary rules through
 * make_tokenizer.
 */
#include "vennelcore/transformers/text/text_tokenizer.h"

#include <algorithm>
#include <numeric>

#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/text/unicode_text.h"

namespace vennelcore::transformers {
namespace {

// The blank is absent because tokens() tests for it separately. The apostrophe is absent too, so
// "don't" stays one token.
constexpr std::string_view kFilters = "!\"#$%&()*+,-./:;<=>?@[\\]^_`{|}~\t\n";

std::string utf8_of(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

// Checked read of a per-feature list: a list shorter than the features raises an IndexError naming
// the list and position, where plain indexing would be undefined behaviour.
std::int64_t entry(const std::vector<std::int64_t>& v, std::size_t i, std::string_view what) {
  if (i >= v.size()) throw IndexError(pyformat(kTokenizerNoEntry, std::string(what), static_cast<std::int64_t>(i)));
  return v[i];
}

}  // namespace

// Fitting and lookup both split through here, so a change to the splitting also changes what
// already fitted vocabularies match.
std::vector<std::string> KerasTextTokenizer::tokens(std::string_view text) const {
  const std::string lower = lower_text(text);
  std::vector<std::string> out;
  if (char_level_) {
    for (char32_t c : code_points(lower)) out.push_back(utf8_of(c));
    return out;
  }
  std::string piece;
  // Going byte by byte is sound for UTF-8: the separators are ASCII, and the bytes of a multi-byte
  // character are all 0x80 or above, so none is split.
  for (char ch : lower) {
    if (ch == ' ' || kFilters.find(ch) != std::string_view::npos) {
      // The emptiness test swallows runs of separators: "a, b" gives "a" and "b" with no empty
      // token between. The clear is needed because a moved-from string has unspecified content.
      if (!piece.empty()) out.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.push_back(ch);
    }
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

void KerasTextTokenizer::fit_on_texts(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    for (std::string& t : tokens(text)) {
      // Counts carry over between calls, so a later call extends the vocabulary and may reorder
      // it. For "b a b" the counts become b=2, a=1 and the first-seen order b, a.
      auto [it, inserted] = counts_.try_emplace(t, 0);
      if (inserted) first_seen_.push_back(t);
      ++it->second;
    }
  }
  rebuild_index();
}

void KerasTextTokenizer::rebuild_index() {
  std::vector<std::size_t> order(first_seen_.size());
  std::iota(order.begin(), order.end(), 0);
  // Stability is what keeps ties in first-seen order. Tokens a, b, c with counts 1, 3, 1 sort to
  // b, a, c, hence indices 1, 2, 3, or 2, 3, 4 when an out-of-vocabulary token takes index 1.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return counts_.at(first_seen_[a]) > counts_.at(first_seen_[b]);
  });
  index_word_.clear();
  word_index_.clear();
  if (oov_token_) index_word_.push_back(*oov_token_);
  for (std::size_t k : order) index_word_.push_back(first_seen_[k]);
  for (std::size_t k = 0; k < index_word_.size(); ++k) {
    // Should a counted token equal the out-of-vocabulary text, the first and lower index stands.
    word_index_.try_emplace(index_word_[k], static_cast<std::int64_t>(k + 1));
  }
}

std::vector<std::int32_t> KerasTextTokenizer::text_to_sequence(std::string_view text) const {
  std::optional<std::int64_t> oov;
  if (oov_token_) {
    const auto it = word_index_.find(*oov_token_);
    if (it != word_index_.end()) oov = it->second;
  }
  // A cap of 0 means no cap, the same as an absent one.
  const bool capped = num_words_ && *num_words_ != 0;
  std::vector<std::int32_t> seq;
  for (const std::string& t : tokens(text)) {
    const auto it = word_index_.find(t);
    // The comparison is strict: num_words = 3 keeps indices 1 and 2. A known token at or above the
    // cap is handled like an unseen one.
    if (it != word_index_.end() && !(capped && it->second >= *num_words_)) {
      seq.push_back(static_cast<std::int32_t>(it->second));
    } else if (oov) {
      // Without an out-of-vocabulary token nothing is pushed, so the sequence is shorter than the
      // token list.
      seq.push_back(static_cast<std::int32_t>(*oov));
    }
  }
  return seq;
}

framekit::NdArray pad_sequences(const std::vector<std::vector<std::int32_t>>& sequences, std::size_t p) {
  std::vector<std::int32_t> flat(sequences.size() * p, 0);
  for (std::size_t r = 0; r < sequences.size(); ++r) {
    const std::vector<std::int32_t>& s = sequences[r];
    const std::size_t n = std::min(s.size(), p);
    // Right-aligns the last n indices in row r. With p = 4, r = 1 and s = {7, 8}, n is 2 and the
    // copy starts at 1*4+4-2 = 6, giving 0, 0, 7, 8. An empty row copies nothing and stays zero.
    std::copy(s.end() - static_cast<std::ptrdiff_t>(n), s.end(), flat.begin() + static_cast<std::ptrdiff_t>(r * p + p - n));
  }
  return framekit::NdArray::from_vector(flat, sequences.size(), p);
}

void TextTokenizerBase::fit(const framekit::Frame& X) {
  for (const std::string& f : text_features_) VZ_ASSERT(X.has_column(f), "");
  for (std::size_t i = 0; i < text_features_.size(); ++i) {
    KerasTextTokenizer tok = make_tokenizer(i);
    const framekit::Column& col = X.column(text_features_[i]);
    // The column type is tested before any cell, so a non-text column fails even with no rows; the
    // message then reports row 0.
    if (col.ltype() != framekit::LType::str) {
      throw TypeError(pyformat(kTokenizerNotText, text_features_[i], static_cast<std::int64_t>(0)));
    }
    std::vector<std::string> texts;
    texts.reserve(col.nrows());
    for (std::size_t r = 0; r < col.nrows(); ++r) {
      if (col.is_na(r)) throw TypeError(pyformat(kTokenizerNotText, text_features_[i], static_cast<std::int64_t>(r)));
      texts.emplace_back(col.str(r));
    }
    tok.fit_on_texts(texts);
    tokenizers_.push_back(std::move(tok));
  }
}

framekit::NdArray TextTokenizerBase::transform_column(std::size_t i, const framekit::Column& col) const {
  // A negative length is clamped to 0 before the unsigned conversion, which would otherwise turn
  // it into a huge width.
  const std::size_t p = static_cast<std::size_t>(std::max<std::int64_t>(0, entry(padding_lengths_, i, "padding_lengths")));
  // Cells are converted to text here, so transforming does not apply the text-only check that
  // fitting does.
  const framekit::Column forms = framekit::pandas::astype_str(col);
  std::vector<std::vector<std::int32_t>> seqs(forms.nrows());
  for (std::size_t r = 0; r < seqs.size(); ++r) seqs[r] = tokenizers_[i].text_to_sequence(forms.str(r));
  return pad_sequences(seqs, p);
}

std::vector<framekit::NdArray> TextTokenizerBase::transform(const framekit::Frame& X) const {
  std::vector<framekit::NdArray> out;
  for (std::size_t i = 0; i < text_features_.size(); ++i) {
    // Guards the unchecked tokenizers_[i] in transform_column; an unfitted object with features
    // fails here.
    if (i >= tokenizers_.size()) throw IndexError(std::string(kListIndex));
    out.push_back(transform_column(i, X.column(text_features_[i])));
  }
  return out;
}

std::vector<framekit::NdArray> TextTokenizerBase::transform_positional(const framekit::Frame& X) const {
  std::vector<framekit::NdArray> out;
  for (std::size_t i = 0; i < text_features_.size(); ++i) {
    // Column names are not consulted: column i of X must hold feature i, and columns past the last
    // feature are ignored.
    if (i >= tokenizers_.size() || i >= X.ncols()) throw IndexError(std::string(kListIndex));
    out.push_back(transform_column(i, X.column(i)));
  }
  return out;
}

// The cap comes from the feature's own entry, so a list that is too short makes fit fail on
// reaching that feature.
KerasTextTokenizer EmbeddingTokenizer::make_tokenizer(std::size_t i) const {
  return KerasTextTokenizer(entry(embedding_max_words(), i, "embedding_max_words"), false, std::nullopt);
}

KerasTextTokenizer CharacterTokenizer::make_tokenizer(std::size_t /*i*/) const {
  return KerasTextTokenizer(std::nullopt, true, std::string(kOovToken));
}

std::vector<std::int64_t> CharacterTokenizer::get_max_features() const {
  std::vector<std::int64_t> out;
  // The extra one is for padding index 0: 30 entries, "UNK" included, use indices 0 to 30 and need
  // 31 rows.
  for (const KerasTextTokenizer& t : tokenizers()) out.push_back(static_cast<std::int64_t>(t.word_index().size()) + 1);
  return out;
}

}  // namespace vennelcore::transformers
