// The time-series interpretation's per-group scoring: R2 of 10,000 groups
// (100 regions x 100 stores) of 50 daily steps each, through
// scorer_per_group (grouping, scoring, sorting and the "groups_r2.bin"
// file). `ts_scores_bench DIR` writes the rows to DIR/rows.csv for the peer
// (peer_ts_scores.py) and prints "ts_r2_groups_seconds <s>", the best of
// three runs; compare_ts_scores.sh prints both and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "vennelcore/init.h"
#include "vennelcore/interpretation/timeseries/scorers.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/storage/frame_helpers.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ts_scores_bench DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  vennelcore::init();
  constexpr int regions = 100, stores = 100, steps = 50;
  std::mt19937_64 rng(52);
  std::normal_distribution<double> z(0, 1);
  std::vector<std::string> region, store, date;
  std::vector<double> y, pred;
  for (int r = 0; r < regions; ++r) {
    for (int s = 0; s < stores; ++s) {
      const double level = 10 * z(rng);
      for (int d = 0; d < steps; ++d) {
        char day[16];
        std::snprintf(day, sizeof day, "2021-%02d-%02d", 1 + d / 28, 1 + d % 28);
        region.push_back("r" + std::to_string(r));
        store.push_back("s" + std::to_string(s));
        date.emplace_back(day);
        y.push_back(level + z(rng));
        pred.push_back(y.back() + 0.5 * z(rng));
      }
    }
  }
  const framekit::Frame df({{"region", framekit::Column::from_strings(region)},
                            {"store", framekit::Column::from_strings(store)},
                            {"date", framekit::Column::from_strings(date)},
                            {"y", framekit::Column::from_vector(y)},
                            {"predictions", framekit::Column::from_vector(pred)}});
  vennelcore::storage::write_datacsv(df, dir + "/rows.csv");
  const auto r2 =
      vennelcore::interpretation::make_calc_vaz_score(vennelcore::metrics::scorer_entry("R2").score_f, "y");
  double best = 1e300;
  for (int k = 0; k < 3; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    const framekit::Frame g =
        vennelcore::interpretation::scorer_per_group(r2, {"region", "store"}, dir, df, "R2", true);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
    if (g.nrows() != static_cast<std::size_t>(regions * stores)) return 1;
  }
  std::printf("ts_r2_groups_seconds %.6f\n", best);
  return 0;
}
