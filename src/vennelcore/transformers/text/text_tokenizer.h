#pragma once
// Word and character tokenizers of the text networks: per text column one
// fitted vocabulary, texts turned into index sequences padded (or cut) at
// the front to a fixed length, as 32-bit integers.
//
// The vocabulary rule is the Keras text tokenizer's: texts are lower-cased;
// word tokens are the blank-separated pieces after every character of the
// default filter !"#$%&()*+,-./:;<=>?@[\]^_`{|}~ (and tab and line feed)
// became a blank; character tokens are every character. Indices run from 1
// by descending count, ties in order of first appearance; 0 is padding.
// The word tokenizer keeps only indices below its `num_words` cap and drops
// unseen words; the character tokenizer has "UNK" at index 1 for unseen
// characters.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"

namespace vennelcore::transformers {

class KerasTextTokenizer {
 public:
  KerasTextTokenizer() = default;
  KerasTextTokenizer(std::optional<std::int64_t> num_words, bool char_level, std::optional<std::string> oov_token)
      : num_words_(num_words), char_level_(char_level), oov_token_(std::move(oov_token)) {}

  // The tokens of one text, in order.
  std::vector<std::string> tokens(std::string_view text) const;
  // Counts the tokens of each text; the index is rebuilt after every call.
  void fit_on_texts(const std::vector<std::string>& texts);
  std::vector<std::int32_t> text_to_sequence(std::string_view text) const;

  // Token to index, 1 .. size.
  const std::unordered_map<std::string, std::int64_t>& word_index() const { return word_index_; }
  // The tokens in index order (position 0 is index 1).
  const std::vector<std::string>& index_word() const { return index_word_; }

  template <class A>
  void serialize(A& ar) {
    ar(num_words_, char_level_, oov_token_, counts_, first_seen_);
    if constexpr (A::is_loading::value) rebuild_index();
  }

 private:
  void rebuild_index();

  std::optional<std::int64_t> num_words_;
  bool char_level_ = false;
  std::optional<std::string> oov_token_;
  std::unordered_map<std::string, std::int64_t> counts_;
  std::vector<std::string> first_seen_;  // tokens in order of first appearance
  std::unordered_map<std::string, std::int64_t> word_index_;
  std::vector<std::string> index_word_;
};

// `p` indices per row: shorter rows zero-filled at the front, longer ones
// keep their last p. Rows by p, int32.
framekit::NdArray pad_sequences(const std::vector<std::vector<std::int32_t>>& sequences, std::size_t p);

class TextTokenizerBase {
 public:
  TextTokenizerBase() = default;
  TextTokenizerBase(std::vector<std::string> text_features, std::vector<std::int64_t> padding_lengths,
                    std::vector<std::int64_t> embedding_max_words)
      : text_features_(std::move(text_features)),
        padding_lengths_(std::move(padding_lengths)),
        embedding_max_words_(std::move(embedding_max_words)) {}
  virtual ~TextTokenizerBase() = default;

  // One tokenizer per text feature, appended to tokenizers(). AssertionError
  // when X lacks a feature (before any is made); TypeError naming the column
  // for a cell that is not a text (missing cells are filled before this).
  void fit(const framekit::Frame& X);
  void fit_generator(const framekit::Frame& X) { fit(X); }
  // One padded array per feature, read by name. IndexError when a feature
  // has no fitted tokenizer or padding length.
  std::vector<framekit::NdArray> transform(const framekit::Frame& X) const;
  // The same with the features read by column position.
  std::vector<framekit::NdArray> transform_positional(const framekit::Frame& X) const;

  const std::vector<std::string>& text_features() const { return text_features_; }
  const std::vector<std::int64_t>& padding_lengths() const { return padding_lengths_; }
  const std::vector<std::int64_t>& embedding_max_words() const { return embedding_max_words_; }
  const std::vector<KerasTextTokenizer>& tokenizers() const { return tokenizers_; }

  template <class A>
  void serialize(A& ar) {
    ar(text_features_, padding_lengths_, embedding_max_words_, tokenizers_);
  }

 protected:
  virtual KerasTextTokenizer make_tokenizer(std::size_t i) const = 0;

 private:
  framekit::NdArray transform_column(std::size_t i, const framekit::Column& col) const;

  std::vector<std::string> text_features_;
  std::vector<std::int64_t> padding_lengths_;
  std::vector<std::int64_t> embedding_max_words_;
  std::vector<KerasTextTokenizer> tokenizers_;
};

class EmbeddingTokenizer : public TextTokenizerBase {
 public:
  using TextTokenizerBase::TextTokenizerBase;

 protected:
  KerasTextTokenizer make_tokenizer(std::size_t i) const override;
};

class CharacterTokenizer : public TextTokenizerBase {
 public:
  using TextTokenizerBase::TextTokenizerBase;
  static constexpr std::string_view kOovToken = "UNK";
  // Rows each feature's character embedding needs: vocabulary size + 1.
  std::vector<std::int64_t> get_max_features() const;

 protected:
  KerasTextTokenizer make_tokenizer(std::size_t i) const override;
};

}  // namespace vennelcore::transformers
