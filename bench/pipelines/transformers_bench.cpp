// Fit and transform times of the column transformers on a large frame:
// frequency encoding of two text columns (1000 x 10 combinations), percentile
// buckets and scaled truncation of one real column.
//   transformers_bench [rows]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/transformers/categorical/frequent.h"
#include "vennelcore/transformers/numeric/numeric_round.h"
#include "vennelcore/transformers/numeric/tervik.h"

namespace {

using framekit::Column;
using framekit::Frame;
using namespace vennelcore::transformers;

// Calls f three times and keeps the shortest wall time, since other load on the machine can only
// lengthen a run. f must therefore be repeatable on the same objects.
template <class F>
double best_of_three(F&& f) {
  // Larger than any real timing, so the first run always replaces it.
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s < best) best = s;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  // The fixed seed repeats the same data on every run; reordering the three draws per row below
  // would change it.
  vennelcore::core::RandomState rng(1234);
  std::vector<std::string> colour(n), size(n);
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) {
    // Samples lie in [0, 1), so the cast truncates to 0..999: 0.1234 gives "c123".
    colour[i] = "c" + std::to_string(static_cast<int>(rng.random_sample() * 1000));
    size[i] = "s" + std::to_string(static_cast<int>(rng.random_sample() * 10));
    x[i] = rng.random_sample() * 100;
  }
  const Frame X({Column::from_strings(colour), Column::from_strings(size), Column::from_vector(x)},
                {"colour", "size", "x"});

  FrequentTransformer freq({"colour", "size"});
  std::printf("rows %zu\n", n);
  std::printf("FrequentTransformer fit        %.4f s\n", best_of_three([&] { freq.fit(X); }));
  // Relies on the state left by the last of the three fits above.
  std::printf("FrequentTransformer transform  %.4f s\n", best_of_three([&] { freq.transform(X); }));
  TervikTransform buckets(std::nullopt);
  // Selected once here, so that the column selection stays out of the timings.
  const Frame xs = X.select({"x"});
  std::printf("TervikTransform fit            %.4f s\n", best_of_three([&] { buckets.fit(xs); }));
  std::printf("TervikTransform transform      %.4f s\n", best_of_three([&] { buckets.transform(xs); }));
  NumericRoundTransformer round(vennelcore::core::Value("x"));
  // Fitted once, outside the timer: the figure printed below covers transform alone.
  round.fit(xs);
  std::printf("NumericRoundTransformer        %.4f s\n", best_of_three([&] { round.transform(xs); }));
  return 0;
}
