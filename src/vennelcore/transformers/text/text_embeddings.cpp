/*
 * Loads word vectors from a text file and lays them out as a matrix whose rows follow a
 * tokenizer's word numbers. The constructor checks the path and reads the whole file, so an
 * unusable one throws before an object exists. Each line is split into a word and its numbers,
 * kept in file order in index_, while position_ maps a word to its slot. get_embedding_matrix then
 * draws a random matrix with the mean and spread of the loaded values and overwrites the rows of
 * the words it finds.
 */
#include "vennelcore/transformers/text/text_embeddings.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "framekit/csv/csv_values.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/text/unicode_text.h"

namespace vennelcore::transformers {

bool read_text_line(std::istream& in, std::string& line) {
  line.clear();
  char ch = 0;
  while (in.get(ch)) {
    if (ch == '\n') return true;
    if (ch == '\r') {
      // Takes the "\n" of a "\r\n" pair along, as it would otherwise be read as an extra empty
      // line.
      if (in.peek() == '\n') in.get(ch);
      return true;
    }
    line.push_back(ch);
  }
  // The end of the input: an empty last line is no line.
  return !line.empty();
}

// float() of one field: surrounding white space ignored; decimal numbers,
// "inf", "infinity" and "nan" in any case, with an optional sign.
bool parse_py_float(std::string_view s, double& out) {
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  if (s.empty()) return false;
  bool negative = false;
  std::string_view body = s;
  // The sign is taken off by hand because std::from_chars accepts no leading "+".
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  std::string lower;
  for (char c : body) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "inf" || lower == "infinity" || lower == "nan") {
    out = lower == "nan" ? std::nan("") : std::numeric_limits<double>::infinity();
    if (negative) out = -out;
    return true;
  }
  // Requiring a digit or a point here refuses a second sign, as in "+-5", which std::from_chars
  // would otherwise read as a negative number.
  if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body.front())) || body.front() == '.')) return false;
  double v = 0;
  // Parsing stops at the first character that does not fit, so "1.5x" yields 1.5 with no error
  // code; comparing `end` with the end of the field is what refuses it.
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (ec == std::errc::result_out_of_range) {
    v = HUGE_VAL;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return false;
  }
  out = negative ? -v : v;
  return true;
}
namespace {

// Trailing whitespace as str.rstrip() sees it.
std::string_view rstrip(std::string_view line) {
  // White space is judged by code point but the result is cut by bytes, so the kept code points
  // are converted back to their UTF-8 lengths: "é" counts 2, "€" counts 3. The line has to be
  // valid UTF-8, which read_embeddings checks first.
  const std::u32string cps = code_points(line);
  std::size_t keep = cps.size();
  while (keep > 0 && is_py_space(cps[keep - 1])) --keep;
  if (keep == cps.size()) return line;
  std::size_t bytes = 0;
  for (std::size_t k = 0; k < keep; ++k) {
    const char32_t c = cps[k];
    bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  return line.substr(0, bytes);
}

}  // namespace

PreTrainedEmbeddings::PreTrainedEmbeddings(std::string pretrained_embedding_file_path,
                                           std::vector<std::string> allowed_dirs)
    : path_(std::move(pretrained_embedding_file_path)), allowed_dirs_(std::move(allowed_dirs)) {
  // Must precede read_embeddings, which refuses every path when the list is empty.
  if (allowed_dirs_.empty()) allowed_dirs_.push_back(config::config().get_string("data_directory"));
  read_embeddings();
}

void PreTrainedEmbeddings::read_embeddings() {
  namespace fs = std::filesystem;
  bool inside = false;
  // One directory containing the path is enough; an empty path is inside none.
  for (const std::string& dir : allowed_dirs_) inside = inside || (!path_.empty() && storage::is_within(path_, dir));
  if (!inside) throw ValueError(pyformat(kEmbeddingsOutside, path_));
  // With an error code fs::status does not throw, so a failed lookup ends in one of the errors
  // below.
  std::error_code ec;
  const fs::file_status st = fs::status(path_, ec);
  if (!fs::exists(st)) throw FileNotFoundError(pyformat(kEmbeddingsMissing, path_));
  if (!fs::is_regular_file(st)) throw ValueError(pyformat(kEmbeddingsNotFile, path_));
  // Binary mode leaves line ends untranslated; read_text_line handles them itself.
  std::ifstream in(path_, std::ios::binary);
  if (!in) throw OSError(pyformat(kEmbeddingsUnreadable, path_));

  // Filled locally and moved into the members only after the last line, so an error midway leaves
  // index_ and position_ unchanged.
  std::vector<std::pair<std::string, std::vector<float>>> index;
  std::unordered_map<std::string, std::size_t> position;
  std::string line;
  std::int64_t lineno = 0;
  const auto fail = [&](std::string_view what) {
    throw ValueError(pyformat(kEmbeddingsBadLine, path_, lineno, std::string(what)));
  };
  while (read_text_line(in, line)) {
    ++lineno;
    if (!framekit::csv::valid_utf8(line)) fail(kEmbeddingsNotUtf8);
    const std::string_view body = rstrip(line);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Every single space separates, so "cat 0.1 0.2" gives the word and two numbers, while a
    // double space gives an empty piece that fails as a number. Trailing spaces do no such harm,
    // since rstrip has removed them.
    for (std::size_t at = body.find(' '); at != std::string_view::npos; at = body.find(' ', start)) {
      pieces.push_back(body.substr(start, at - start));
      start = at + 1;
    }
    pieces.push_back(body.substr(start));
    // There is at least one piece, even for a blank line, so the size cannot wrap below zero.
    std::vector<float> vec(pieces.size() - 1);
    for (std::size_t k = 1; k < pieces.size(); ++k) {
      double v = 0;
      if (!parse_py_float(pieces[k], v)) fail(pyformat(kEmbeddingsNotNumber, std::string(pieces[k])));
      vec[k - 1] = static_cast<float>(v);
    }
    std::string word(pieces.front());
    // index.size() is the slot the word will get if it is new, so the entry is made before the
    // append. A repeated word keeps its first slot and takes the later vector.
    const auto [it, inserted] = position.try_emplace(word, index.size());
    if (inserted) {
      index.emplace_back(std::move(word), std::move(vec));
    } else {
      index[it->second].second = std::move(vec);
    }
  }
  // The loop ends alike on end of input and on a read error; bad() tells them apart, so a partly
  // read file is not kept.
  if (in.bad()) throw OSError(pyformat(kEmbeddingsUnreadable, path_));
  index_ = std::move(index);
  position_ = std::move(position);
}

const std::vector<float>* PreTrainedEmbeddings::find(const std::string& word) const {
  const auto it = position_.find(word);
  // The pointer leads into index_ and holds only as long as that vector is not replaced.
  return it == position_.end() ? nullptr : &index_[it->second].second;
}

const Eigen::MatrixXd& PreTrainedEmbeddings::get_embedding_matrix(const KerasTextTokenizer& tok,
                                                                  std::int64_t max_features) {
  if (index_.empty()) throw ValueError(pyformat(kEmbeddingsEmpty, path_));
  // The vectors stack into one matrix only when they are all of one width
  // (each word's last line counts).
  const std::size_t width = index_.front().second.size();
  for (const auto& [w, v] : index_) {
    if (v.size() != width) {
      throw ValueError(pyformat(kEmbeddingsRagged, path_, w, static_cast<std::int64_t>(v.size()),
                                static_cast<std::int64_t>(width)));
    }
  }
  // Mean and spread cover every vector of the file, not just the tokenizer's words. The spread
  // divides by the full count: the values 1 and 3 give mean 2 and deviation 1. Vectors without
  // numbers give NaN instead of a division by zero.
  double sum = 0;
  std::size_t count = 0;
  for (const auto& [w, v] : index_) {
    for (float x : v) sum += x;
    count += v.size();
  }
  const double mean = count == 0 ? std::nan("") : sum / static_cast<double>(count);
  double ss = 0;
  for (const auto& [w, v] : index_) {
    for (float x : v) ss += (x - mean) * (x - mean);
  }
  pretrained_embedding_size_ = static_cast<std::int64_t>(width);
  emb_mean_ = mean;
  emb_std_ = count == 0 ? std::nan("") : std::sqrt(ss / static_cast<double>(count));
  const auto vocab = static_cast<std::int64_t>(tok.word_index().size());
  // Word numbers start at 1, so row 0 belongs to no word and a vocabulary of 3 needs 4 rows,
  // unless max_features is smaller.
  nb_words_ = std::min(max_features, vocab + 1);
  core::RandomState& rng = core::ProcessRng::instance().numpy();
  Eigen::MatrixXd m(std::max<std::int64_t>(nb_words_, 0), static_cast<Eigen::Index>(width));
  // Every cell is drawn before any vector is copied, so words without a vector keep random rows,
  // and the number of draws depends on the matrix shape alone, not on which words are found.
  for (Eigen::Index r = 0; r < m.rows(); ++r) {
    for (Eigen::Index c = 0; c < m.cols(); ++c) m(r, c) = rng.normal(emb_mean_, emb_std_);
  }
  for (const auto& [word, i] : tok.word_index()) {
    // Keeps i inside the matrix: it is at most the vocabulary size and, past this test, below
    // max_features, hence below nb_words_.
    if (i >= max_features) continue;
    if (const std::vector<float>* v = find(word)) {
      for (std::size_t c = 0; c < width; ++c) m(i, static_cast<Eigen::Index>(c)) = (*v)[c];
    }
  }
  // The caller gets a reference to this member, so the next call overwrites what it sees.
  embedding_matrix_ = std::move(m);
  return embedding_matrix_;
}

}  // namespace vennelcore::transformers
