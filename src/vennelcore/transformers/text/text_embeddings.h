#pragma once
// Pretrained word vectors (one word a line, then its components separated
// by single blanks, no header) and the initial weights of a word embedding
// built from them for one fitted word tokenizer: row i holds the vector of
// the word numbered i, every other row normal draws around the mean and
// population deviation of all components of the file.
//
// The file is outside input: it is read only when it is a regular file
// inside one of the allowed directories (the data directory unless the
// caller names others). It must be UTF-8 and every component a number; an
// error names the file and the line, and a failed read keeps the index it
// had. Vectors of several widths are read: only the matrix needs one width.
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "vennelcore/transformers/text/text_tokenizer.h"

namespace vennelcore::transformers {

// The next line of `in`, without its end ("\n", "\r\n" or a lone "\r");
// false at the end of the input, where an empty last line is no line.
bool read_text_line(std::istream& in, std::string& line);
// float() of one field of such a line: surrounding white space ignored;
// decimal numbers, "inf", "infinity" and "nan" in any case, with an
// optional sign. False when the field is none of these.
bool parse_py_float(std::string_view s, double& out);

class PreTrainedEmbeddings {
 public:
  // Reads the file (read_embeddings). `allowed_dirs` empty: the data directory.
  explicit PreTrainedEmbeddings(std::string pretrained_embedding_file_path,
                                std::vector<std::string> allowed_dirs = {});

  // ValueError for a path outside the allowed directories, a file that is
  // not regular, bad UTF-8 or a component that is no number;
  // FileNotFoundError for a missing file. Vectors of several widths are read.
  void read_embeddings();

  // nb_words = min(max_features, vocabulary + 1) rows. Draws from the
  // process's NumPy generator, row by row. ValueError for an empty file and
  // for vectors of several widths, before anything is set or drawn.
  const Eigen::MatrixXd& get_embedding_matrix(const KerasTextTokenizer& tok, std::int64_t max_features);

  const std::string& path() const { return path_; }
  // Words in order of first appearance, each with its last vector.
  const std::vector<std::pair<std::string, std::vector<float>>>& embeddings_index() const { return index_; }
  const std::vector<float>* find(const std::string& word) const;
  std::int64_t pretrained_embedding_size() const { return pretrained_embedding_size_; }
  std::int64_t nb_words() const { return nb_words_; }
  double emb_mean() const { return emb_mean_; }
  double emb_std() const { return emb_std_; }

 private:
  std::string path_;
  std::vector<std::string> allowed_dirs_;
  std::vector<std::pair<std::string, std::vector<float>>> index_;
  std::unordered_map<std::string, std::size_t> position_;
  std::int64_t pretrained_embedding_size_ = 0;
  std::int64_t nb_words_ = 0;
  double emb_mean_ = 0, emb_std_ = 0;
  Eigen::MatrixXd embedding_matrix_;
};

}  // namespace vennelcore::transformers
