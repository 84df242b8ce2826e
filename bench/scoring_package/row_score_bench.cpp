// One-row scoring of a fitted experiment in the engine itself, without the
// scoring package's Python around it: the loop to profile (perf record) and
// time, and the scores to compare before and after a change.
//
//   row_score_bench EXPERIMENT_DIR ROWS.csv CALLS [SCORES_OUT]
//
// ROWS.csv holds the input columns (header first), as the package's Scorer
// writes a row: one call scores the header and one line of it, cycling
// through its first 200 lines. Prints the median and mean of CALLS calls.
// With SCORES_OUT, writes every output of those single-row calls, then of
// one call on all the rows, with 17 significant digits.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "../engine_bench_support.h"
#include "vennelcore/scoring/package_scorer.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

void write_scores(std::FILE* out, const vennelcore::scoring::ScoredRows& s) {
  for (std::size_t j = 0; j < s.names.size(); ++j) std::fprintf(out, "%s%s", j ? "," : "", s.names[j].c_str());
  std::fprintf(out, "\n");
  for (std::size_t i = 0; i < s.rows; ++i) {
    for (std::size_t j = 0; j < s.names.size(); ++j)
      std::fprintf(out, "%s%.17g", j ? "," : "", s.values[i * s.names.size() + j]);
    std::fprintf(out, "\n");
  }
}

int run(const fs::path& dir, const fs::path& rows_csv, long calls, const char* scores_out) {
  bench_support::start_engine();
  vennelcore::scoring::use_package_settings();
  const vennelcore::scoring::PackageScorer scorer((dir / "fitted_model.pickle").string(),
                                                  (dir / "schema.pickle").string());
  const std::vector<std::string> lines = read_lines(rows_csv);
  if (lines.size() < 2) {
    std::cerr << "no rows in " << rows_csv << "\n";
    return 2;
  }
  std::vector<std::string> singles;
  for (std::size_t i = 1; i < lines.size() && singles.size() < 200; ++i)
    singles.push_back(lines[0] + "\n" + lines[i] + "\n");
  for (std::size_t i = 0; i < std::min<std::size_t>(5, singles.size()); ++i) scorer.score_csv(singles[i], {});
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(calls));
  for (long c = 0; c < calls; ++c) {
    const auto t0 = std::chrono::steady_clock::now();
    scorer.score_csv(singles[static_cast<std::size_t>(c) % singles.size()], {});
    ms.push_back(1000 * bench_support::seconds_since(t0));
  }
  double mean = 0;
  for (double v : ms) mean += v;
  mean /= static_cast<double>(ms.size());
  std::nth_element(ms.begin(), ms.begin() + static_cast<std::ptrdiff_t>(ms.size() / 2), ms.end());
  std::printf("score_csv of one row: median %.3f ms, mean %.3f ms over %ld calls\n", ms[ms.size() / 2], mean,
              calls);
  if (scores_out) {
    std::FILE* out = std::fopen(scores_out, "w");
    if (!out) {
      std::perror(scores_out);
      return 2;
    }
    for (const std::string& s : singles) write_scores(out, scorer.score_csv(s, {}));
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    write_scores(out, scorer.score_csv(all, {}));
    std::fclose(out);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: row_score_bench EXPERIMENT_DIR ROWS.csv CALLS [SCORES_OUT]\n";
    return 2;
  }
  return run(argv[1], argv[2], std::stol(argv[3]), argc > 4 ? argv[4] : nullptr);
}
