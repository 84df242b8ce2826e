// The holiday flag and the Prophet forecasts on the inputs that
// calendar_compare.py writes (driven by that script).
//
//   calendar_bench holiday DIR THREADS   reads DIR/dates.i64 (milliseconds
//                                        since 1970-01-01), fits the US
//                                        holiday flag and flags every date;
//                                        prints "holiday SECONDS_FIT
//                                        SECONDS_TRANSFORM FLAGGED"
//   calendar_bench prophet DIR GROUPS DAYS HORIZON THREADS
//                                        reads DIR/prophet_y.f64 (GROUPS
//                                        daily series of DAYS targets from
//                                        2017-01-01, group by group), fits
//                                        ProphetTransformer over the groups
//                                        "g000", ...; writes the forecasts to
//                                        DIR/prophet_ours.f64 (group by
//                                        group) and prints "prophet SECONDS
//                                        ROWS"
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "../engine_bench_support.h"
#include "framekit/base/thread_pool.h"
#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/transformers/calendar/is_holiday.h"
#include "vennelcore/transformers/calendar/prophet.h"
#include "vennelcore/transformers/dates/dt_label_encoder.h"

namespace {

using bench_support::read_raw;
using bench_support::seconds_since;

namespace fs = std::filesystem;
namespace fk = framekit;

// Times fit and transform separately and leaves file reading and frame building outside both
// clocks. The thread count is set on the frame library here, whereas prophet() passes its count to
// the transformer.
int holiday(const fs::path& dir, int threads) {
  fk::set_nthreads(threads);
  const std::vector<std::int64_t> ms = read_raw<std::int64_t>(dir / "dates.i64");
  // The raw integers are labelled as time64 without conversion, and the column name must match the
  // one given to the transformer below.
  const fk::Frame X({fk::Column::from_values(fk::SType::time64, std::span<const std::int64_t>(ms))}, {"date"});
  // Started before the constructor, so the fit figure includes building the transformer.
  auto t0 = std::chrono::steady_clock::now();
  vennelcore::transformers::IsHolidayTransformer t(vennelcore::Value("date"), "US");
  t.fit(X);
  const double fit = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  const fk::Frame out = t.transform(X);
  const double transform = seconds_since(t0);
  const auto flags = out.column(0).span<std::int64_t>();
  // The sum equals the number of flagged dates as long as flags are 0 or 1. The int64_t seed keeps
  // the running total in 64 bits.
  std::cout << "holiday " << fit << " " << transform << " " << std::accumulate(flags.begin(), flags.end(), std::int64_t{0})
            << "\n";
  return 0;
}

int prophet(const fs::path& dir, int groups, int days, int horizon, int threads) {
  namespace tr = vennelcore::transformers;
  constexpr std::int64_t kDayMs = 86'400'000;
  // 17167 days x 86,400,000 ms = 1,483,228,800,000 ms after 1970-01-01.
  constexpr std::int64_t kStartMs = 17167 * kDayMs;  // 2017-01-01
  const std::vector<double> y = read_raw<double>(dir / "prophet_y.f64");
  // Both factors are widened before multiplying, so a large GROUPS x DAYS cannot overflow int. A
  // mismatch ends the run with 2 before any fitting.
  if (y.size() != static_cast<std::size_t>(groups) * static_cast<std::size_t>(days)) {
    std::cerr << "prophet_y.f64 does not hold GROUPS x DAYS values\n";
    return 2;
  }
  std::vector<std::int64_t> stamps;
  for (int d = 0; d < days; ++d) stamps.push_back(kStartMs + d * kDayMs);
  // The divisor is kDayMs times 1,000,000, a day in nanoseconds. The encoder is shared because
  // this same fitted instance goes to the forecaster below.
  auto enc = std::make_shared<tr::DateTimeLabelEncoder>("date", 1.0 / 86'400'000'000'000.0);
  const fk::Frame labels = enc->fit_transform(fk::Frame(
      {fk::Column::from_values(fk::SType::time64, std::span<const std::int64_t>(stamps))}, {"date"}));
  // A view into the labels frame, which must stay alive while the loop below reads it.
  const auto lab = labels.column(0).span<std::int64_t>();
  std::vector<std::int64_t> t;
  std::vector<std::string> store;
  // Rows must follow the layout of y, with group g and day d at index g * days + d. With 3 days,
  // day 2 of group 1 is row 5 in both.
  for (int g = 0; g < groups; ++g) {
    char name[16];
    // Pads to at least three digits: 7 gives "g007", 1000 gives "g1000". Sixteen bytes hold any
    // 32-bit int with its prefix and terminator.
    std::snprintf(name, sizeof name, "g%03d", g);
    for (int d = 0; d < days; ++d) {
      t.push_back(lab[static_cast<std::size_t>(d)]);
      store.emplace_back(name);
    }
  }
  const fk::Frame X({fk::Column::from_vector(t), fk::Column::from_strings(store)}, {"date", "store"});
  const vennelcore::Value encoder(std::static_pointer_cast<vennelcore::core::ValueObject>(enc));
  // Label encoding and key building are already done, so the clock covers constructing the
  // transformer, building the target column and fitting.
  const auto t0 = std::chrono::steady_clock::now();
  tr::ProphetTransformer p(vennelcore::Value("date"), {"date", "store"}, 0, horizon, encoder, std::nullopt,
                           threads);
  p.fit(X, fk::Column::from_vector(y));
  const double fit = seconds_since(t0);
  // Forecasts are read from what the fitted transformer keeps, so no transform call is needed.
  const fk::Column& yhat = p.memo()->column("ProphetYhat");
  std::vector<double> out;
  for (const fk::Scalar& v : yhat.to_scalars()) out.push_back(v.as_double());
  // The temporary stream closes at the end of this statement, so the file is flushed before the
  // summary line is printed. It holds bare doubles with no header.
  std::ofstream(dir / "prophet_ours.f64", std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()),
             static_cast<std::streamsize>(out.size() * sizeof(double)));
  std::cout << "prophet " << fit << " " << out.size() << "\n";
  return 0;
}

}  // namespace

// Picks the mode by its name and exact argument count. Returns 2 for bad usage; a count that is
// not a number makes std::stoi throw.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "holiday") {
    // The engine is started before any transformer is constructed, in both modes.
    bench_support::start_engine();
    return holiday(args[1], std::stoi(args[2]));
  }
  if (args.size() == 6 && args[0] == "prophet") {
    bench_support::start_engine();
    return prophet(args[1], std::stoi(args[2]), std::stoi(args[3]), std::stoi(args[4]), std::stoi(args[5]));
  }
  std::cerr << "usage: calendar_bench holiday DIR THREADS\n"
               "       calendar_bench prophet DIR GROUPS DAYS HORIZON THREADS\n";
  return 2;
}
