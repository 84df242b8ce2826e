#include "vennelcore/interpretation/data_sample.h"

#include <algorithm>
#include <numeric>
#include <random>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/prep/downsample.h"
#include "vennelcore/interpretation/messages.h"

namespace vennelcore::interpretation {

namespace {

constexpr std::int64_t kDefaultSeed = 12345;

}  // namespace

bool sample_for_training_and_scoring(const ScoringSampleRequest& r, framekit::Frame& df,
                                     std::vector<std::string>& ids_cols, const logging::LoggerArg& log) {
  const auto rows = static_cast<std::int64_t>(df.nrows());
  if (!r.sample || r.num_rows_to_sample <= 0) return false;
  if (rows <= config::config().get_int("lumex_sample_above_for_scoring") || rows <= r.num_rows_to_sample) return false;
  if (df.has_column("qiroframe_idx")) throw ValueError(std::string(msg::kRowIndexTaken));
  std::vector<int64_t> idx(df.nrows());
  std::iota(idx.begin(), idx.end(), 0);
  framekit::Frame marked({{"qiroframe_idx", framekit::Column::from_vector(idx)}});
  marked.cbind_inplace({df});
  const std::int64_t seed = r.seed.value_or(kDefaultSeed);
  if (df.has_column(r.target)) {
    const std::string stratify = r.actual_col.empty() ? r.target : r.actual_col;
    if (!df.has_column(stratify)) throw InvalidDataError(fmt::format(fmt::runtime(msg::kNoColumn), stratify, "actual"));
    df = experiment::downsample_rows(nullptr, marked, r.num_rows_to_sample, r.classes >= 2, std::nullopt, seed,
                                     stratify, log)
             .frame;
  } else {
    // No response to stratify by: a plain draw of the run's seed.
    std::mt19937_64 rng(static_cast<std::uint64_t>(seed));
    std::shuffle(idx.begin(), idx.end(), rng);
    idx.resize(static_cast<std::size_t>(r.num_rows_to_sample));
    df = marked.rows(std::span<const int64_t>(idx));
  }
  ids_cols.emplace_back("qiroframe_idx");
  logging::loggerinfo(log, std::string(msg::kSamplingForScoring));
  return true;
}

}  // namespace vennelcore::interpretation
