// The holiday flag on the dates that calendar_compare.py writes (driven by
// that script).
//
//   calendar_bench holiday DIR THREADS   reads DIR/dates.i64 (milliseconds
//                                        since 1970-01-01), fits the US
//                                        holiday flag and flags every date;
//                                        prints "holiday SECONDS_FIT
//                                        SECONDS_TRANSFORM FLAGGED"
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <string>
#include <vector>

#include "engine_bench_support.h"
#include "framekit/frame.h"
#include "framekit/thread_pool.h"
#include "vennelcore/core/value.h"
#include "vennelcore/transformers/calendar/is_holiday.h"

namespace {

using bench_support::read_raw;
using bench_support::seconds_since;

namespace fs = std::filesystem;
namespace fk = framekit;

int holiday(const fs::path& dir, int threads) {
  fk::set_nthreads(threads);
  const std::vector<std::int64_t> ms = read_raw<std::int64_t>(dir / "dates.i64");
  const fk::Frame X({fk::Column::from_values(fk::SType::time64, std::span<const std::int64_t>(ms))}, {"date"});
  auto t0 = std::chrono::steady_clock::now();
  vennelcore::transformers::IsHolidayTransformer t(vennelcore::Value("date"), "US");
  t.fit(X);
  const double fit = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  const fk::Frame out = t.transform(X);
  const double transform = seconds_since(t0);
  const auto flags = out.column(0).span<std::int64_t>();
  std::cout << "holiday " << fit << " " << transform << " " << std::accumulate(flags.begin(), flags.end(), std::int64_t{0})
            << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 3 || args[0] != "holiday") {
    std::cerr << "usage: calendar_bench holiday DIR THREADS\n";
    return 2;
  }
  bench_support::start_engine();
  return holiday(args[1], std::stoi(args[2]));
}
