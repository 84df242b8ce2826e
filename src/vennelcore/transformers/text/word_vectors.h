#pragma once
// Word vectors of the smart text transformer: maps from word to vector,
// trained on cleaned texts by our own word2vec (continuous bag of words
// with negative sampling, seeded, one thread) or read from a word-vector
// text file (a header line, then a word and its components a line, each
// separated by one blank), and the features they give a text: the sum and
// the mean of the vectors of its known words.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <Eigen/Dense>

namespace vennelcore::transformers {

using WordVectorMap = std::unordered_map<std::string, std::vector<double>>;

// Reads a word-vector text file whose vectors all have `size` components.
// The header line is skipped unread; a word met again keeps its last vector.
// The file is outside input: it must be a regular file inside one of
// `allowed_dirs` (ValueError otherwise; empty: the data directory).
// FileNotFoundError "word2vec file %s does not seem to exist!"
// for a missing path or one that is no regular file; ValueError naming the
// file and the line for bad UTF-8 or a component that is no number;
// ValueError "was expecting word2vec size of N but got M" for a line of
// another width. Nothing is returned on failure.
WordVectorMap load_word2vec_file(const std::string& path, std::int64_t size,
                                 const std::vector<std::string>& allowed_dirs = {});

// The path checks of load_word2vec_file without reading the file: true for
// a readable regular file inside the allowed directories, false for a path
// that is no regular file; ValueError for one outside them.
bool word2vec_file_usable(const std::string& path, const std::vector<std::string>& allowed_dirs = {});

// One row per text: columns 0..size-1 the sum of the vectors of the text's
// words that are keys of `map` (repeats counted), columns size..2*size-1
// that sum over their count (NaN without a known word).
Eigen::MatrixXd word_vector_features(const std::vector<std::string>& texts, const WordVectorMap& map,
                                     std::int64_t size);

struct Word2VecParams {
  std::int64_t size = 100;
  std::int64_t window = 5;
  std::int64_t min_count = 5;
  int negative = 5;
  int epochs = 5;
  double alpha = 0.025;
  double min_alpha = 0.0001;
  double sample = 1e-3;
  std::uint64_t seed = 1;
};

// Trains word vectors on the sentences (lists of words). The vocabulary is
// every word met at least `min_count` times. Each component is the float32
// the training ends with, as its shortest decimal text reads back in double
// (what a write to the text format and a read back give). The same
// sentences and parameters give the same vectors.
WordVectorMap train_word2vec(const std::vector<std::vector<std::string>>& sentences, const Word2VecParams& params);

}  // namespace vennelcore::transformers
