// The text linear models against scikit-learn on the same generated corpus
// (driven by compare_text_linear.sh): the tf-idf vectoriser over word 1- to
// 3-grams, logistic regression (liblinear) on tf-idf features, and the text
// linear-model transformer's out-of-fold fit over 5 folds.
//
//   text_linear_bench gen DIR ROWS WORDS   writes ROWS short documents over a
//                                          list of WORDS words to DIR/docs.txt
//                                          and a 0/1 target to DIR/y.txt
//   text_linear_bench tfidf DIR            fit_transform of the vectoriser,
//                                          prints "tfidf seconds nnz sum"
//   text_linear_bench logistic DIR         logistic regression on the tf-idf
//                                          matrix (its vectorising untimed),
//                                          prints "logistic seconds sum|coef|"
//   text_linear_bench textlin DIR          out-of-fold NB-SVM features,
//                                          prints "textlin seconds mean"
// Single-threaded throughout.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/init.h"
#include "vennelcore/learnkit/linear/logistic.h"
#include "vennelcore/learnkit/text/tfidf.h"
#include "vennelcore/transformers/text/text_lin_model.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Words of 3 to 9 letters; documents of 3 to 12 words drawn with a
// Zipf-like skew; the target leans on a few marker words.
int gen(const fs::path& dir, std::size_t rows, std::size_t words) {
  vennelcore::core::RandomState rs(0);
  std::vector<std::string> list(words);
  for (std::string& w : list) {
    const auto len = static_cast<std::size_t>(rs.randint(3, 10));
    for (std::size_t k = 0; k < len; ++k) w += static_cast<char>('a' + rs.randint(0, 26));
  }
  fs::create_directories(dir);
  std::ofstream docs(dir / "docs.txt"), ys(dir / "y.txt");
  for (std::size_t i = 0; i < rows; ++i) {
    const auto n = static_cast<int>(rs.randint(3, 13));
    double score = 0;
    std::string doc;
    for (int k = 0; k < n; ++k) {
      const double u = rs.random_sample();
      const auto w = static_cast<std::size_t>(std::pow(u, 3.0) * static_cast<double>(words)) % words;
      if (w % 97 == 1) score += 1;
      if (w % 89 == 2) score -= 1;
      if (k) doc += ' ';
      doc += list[w];
    }
    docs << doc << '\n';
    ys << (score + rs.standard_normal() * 0.5 > 0 ? 1 : 0) << '\n';
  }
  return 0;
}

std::vector<std::string> read_docs(const fs::path& dir) {
  std::ifstream in(dir / "docs.txt");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<double> read_y(const fs::path& dir) {
  std::ifstream in(dir / "y.txt");
  std::vector<double> out;
  for (double v; in >> v;) out.push_back(v);
  return out;
}

int tfidf(const fs::path& dir) {
  const auto docs = read_docs(dir);
  vennelcore::learnkit::TfidfVectorizer v({.count = {.ngram_max = 3}});
  const auto t0 = Clock::now();
  const vennelcore::learnkit::SparseRowMatrix X = v.fit_transform(docs);
  const double s = seconds_since(t0);
  std::printf("tfidf %.3f %lld %.6f\n", s, static_cast<long long>(X.nonZeros()), X.sum());
  return 0;
}

int logistic(const fs::path& dir) {
  const auto docs = read_docs(dir);
  const auto y = read_y(dir);
  vennelcore::learnkit::TfidfVectorizer v;
  const vennelcore::learnkit::SparseRowMatrix X = v.fit_transform(docs);
  vennelcore::learnkit::LogisticRegression lr;
  const auto t0 = Clock::now();
  lr.fit(X, y);
  const double s = seconds_since(t0);
  std::printf("logistic %.3f %.6f\n", s, lr.coef().cwiseAbs().sum());
  return 0;
}

int textlin(const fs::path& dir) {
  const auto docs = read_docs(dir);
  const auto y = read_y(dir);
  const framekit::Frame X({framekit::Column::from_strings(docs)}, {"text"});
  vennelcore::transformers::TextLinModelTransformer t({.txt_cols = {"text"}, .cv_type = "KFold"});
  const auto t0 = Clock::now();
  const framekit::Frame out = t.fit_transform(X, framekit::Column::from_vector(y));
  const double s = seconds_since(t0);
  double mean = 0;
  for (std::size_t i = 0; i < out.nrows(); ++i) mean += out.columns()[0].get(i).as_double();
  std::printf("textlin %.3f %.6f\n", s, mean / static_cast<double>(out.nrows()));
  return 0;
}

// The engine reads settings: the packaged defaults, data kept under `dir`.
void start_engine(const fs::path& dir) {
  vennelcore::InitOptions o;
  o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir.string()}};
  o.use_redis = false;
  o.working_dir = dir;
  vennelcore::init(o);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: text_linear_bench gen DIR ROWS WORDS | tfidf DIR | logistic DIR | textlin DIR\n";
    return 2;
  }
  const std::string mode = argv[1];
  const fs::path dir = argv[2];
  if (mode == "gen") return gen(dir, argc > 3 ? std::stoull(argv[3]) : 1000000, argc > 4 ? std::stoull(argv[4]) : 50000);
  start_engine(dir);
  if (mode == "tfidf") return tfidf(dir);
  if (mode == "logistic") return logistic(dir);
  if (mode == "textlin") return textlin(dir);
  std::cerr << "unknown mode " << mode << "\n";
  return 2;
}
