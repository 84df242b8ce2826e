// The per-column text transformer and the word tokenizer on a generated
// corpus (driven by compare_text.sh, which runs scikit-learn on the same
// file).
//
//   text_bench gen DIR DOCS        writes DOCS documents, one a line, to
//                                  DIR/docs.txt: 4 to 40 words each from a
//                                  vocabulary of 50000 words of Zipf-like
//                                  frequency
//   text_bench text DIR THREADS    TextTransformer fit_transform: tf-idf of
//                                  1- to 3-grams, no max_features, SVD to 100
//                                  components
//   text_bench tokenizer DIR       the word tokenizer fitted on every text,
//                                  then every text as indices padded to 128
// Each timing mode prints "<mode> seconds checksum" as its last line; the
// tokenizer also prints its throughput.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "framekit/base/thread_pool.h"
#include "framekit/frame/frame.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/init.h"
#include "vennelcore/transformers/text/text_tokenizer.h"
#include "vennelcore/transformers/text/text_transformer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> read_docs(const fs::path& dir) {
  std::ifstream in(dir / "docs.txt");
  std::vector<std::string> docs;
  for (std::string line; std::getline(in, line);) docs.push_back(line);
  return docs;
}

void start_engine() {
  vennelcore::InitOptions o;
  o.use_redis = false;
  vennelcore::init(o);
}

std::string word(std::uint64_t i) {
  // Base-20 syllables: short, distinct, pronounceable.
  static const char* syl[] = {"ka", "lo", "mi", "ne", "su", "ta", "ri", "po", "de", "vu",
                              "ba", "ze", "fi", "go", "hu", "ja", "qe", "wy", "xo", "ce"};
  std::string w;
  do {
    w += syl[i % 20];
    i /= 20;
  } while (i > 0);
  return w;
}

int gen(const fs::path& dir, std::size_t n) {
  fs::create_directories(dir);
  vennelcore::core::RandomState rng(1234);
  constexpr std::uint64_t kVocab = 50000;
  std::ofstream out(dir / "docs.txt");
  std::string line;
  for (std::size_t d = 0; d < n; ++d) {
    line.clear();
    const auto len = 4 + static_cast<std::size_t>(rng.random_sample() * 37);
    for (std::size_t k = 0; k < len; ++k) {
      // Zipf-like: the rank is u^3 scaled, so low ranks are frequent.
      const double u = rng.random_sample();
      const auto rank = static_cast<std::uint64_t>(u * u * u * kVocab);
      if (k) line.push_back(' ');
      line += word(rank);
    }
    out << line << '\n';
  }
  return 0;
}

int text(const fs::path& dir, int threads) {
  const std::vector<std::string> docs = read_docs(dir);
  start_engine();
  framekit::set_nthreads(threads);
  const framekit::Frame X({framekit::Column::from_strings(docs)}, {"text"});
  vennelcore::transformers::TextTransformerParams p;
  p.txt_cols = vennelcore::core::Value("text");
  p.max_features = std::nullopt;
  p.max_ngram = 3;
  p.dim_reduction = 100;
  vennelcore::transformers::TextTransformer t(p);
  const auto t0 = Clock::now();
  const framekit::Frame out = t.fit_transform(X);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  // Squares are sign-free, so the sum compares across solvers.
  double check = 0;
  const framekit::Column& c0 = out.column(0);
  for (std::size_t i = 0; i < c0.nrows(); ++i) check += c0.get(i).as_double() * c0.get(i).as_double();
  std::printf("text %.4f %.6f\n", secs, check);
  return 0;
}

int tokenizer(const fs::path& dir) {
  const std::vector<std::string> docs = read_docs(dir);
  start_engine();
  const auto t0 = Clock::now();
  vennelcore::transformers::KerasTextTokenizer tok(std::nullopt, false, std::nullopt);
  tok.fit_on_texts(docs);
  std::vector<std::vector<std::int32_t>> seqs;
  seqs.reserve(docs.size());
  for (const std::string& d : docs) seqs.push_back(tok.text_to_sequence(d));
  const framekit::NdArray padded = vennelcore::transformers::pad_sequences(seqs, 128);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  double check = 0;
  for (std::size_t i = 0; i < padded.size(); ++i) check += padded.get(i);
  std::printf("tokenizer throughput %.0f texts/s\n", static_cast<double>(docs.size()) / secs);
  std::printf("tokenizer %.4f %.0f\n", secs, check);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "gen") return gen(a[1], std::stoul(a[2]));
  if (a.size() == 3 && a[0] == "text") return text(a[1], std::stoi(a[2]));
  if (a.size() == 2 && a[0] == "tokenizer") return tokenizer(a[1]);
  std::cerr << "usage: text_bench gen DIR DOCS | text DIR THREADS | tokenizer DIR\n";
  return 2;
}
