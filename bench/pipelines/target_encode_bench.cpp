// Out-of-fold target encoding of a large frame by two keys (a text column
// of 1000 values and an integer column of 50), five folds: the fit (with
// its out-of-fold output) and the lookup of the same rows, in rows per
// second.
//   target_encode_bench [rows]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/transformers/base/trace.h"
#include "vennelcore/transformers/categorical/target_encode.h"

namespace {

using framekit::Column;
using framekit::Frame;
using namespace vennelcore::transformers;

template <class F>
double seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
  // No process titles or attribute files in a benchmark.
  set_trans_trace_runner(
      [](std::string_view, std::string_view, const TracedFields&, const TraceBody& body) { body(); });
  vennelcore::core::RandomState rng(1234);
  std::vector<std::string> city(n);
  std::vector<int64_t> shop(n), y(n);
  for (size_t i = 0; i < n; ++i) {
    const int c = static_cast<int>(rng.random_sample() * 1000);
    city[i] = "c" + std::to_string(c);
    shop[i] = static_cast<int64_t>(rng.random_sample() * 50);
    y[i] = rng.random_sample() < 0.2 + 0.0005 * c ? 1 : 0;
  }
  const Frame X({Column::from_strings(city), Column::from_vector(shop)}, {"city", "shop"});
  const Column target = Column::from_vector(y);

  CVTargetEncodeDT enc({.cat_cols = {"city", "shop"}});
  std::printf("rows %zu\n", n);
  const double fit = seconds([&] { enc.fit_transform(X, target); });
  std::printf("CVTargetEncodeDT fit_transform  %.3f s  %.0f rows/s\n", fit, static_cast<double>(n) / fit);
  const double apply = seconds([&] { enc.transform(X); });
  std::printf("CVTargetEncodeDT transform      %.3f s  %.0f rows/s\n", apply, static_cast<double>(n) / apply);
  return 0;
}
