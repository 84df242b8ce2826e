#include "vennelcore/interpretation/data_sample.h"

#include <algorithm>
#include <numeric>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/experiment/prep/downsample.h"
#include "vennelcore/interpretation/messages.h"

namespace vennelcore::interpretation {

namespace {

constexpr std::int64_t kSampleSeed = 12345;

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
  if (df.has_column(r.target)) {
    const std::string stratify = r.actual_col.empty() ? r.target : r.actual_col;
    // The actual column is not looked for here: the sampling meets its absence.
    df = experiment::downsample_rows(nullptr, marked, r.num_rows_to_sample, r.classes >= 2, std::nullopt,
                                     kSampleSeed, stratify, log)
             .frame;
  } else {
    // No response to stratify by: a plain draw without replacement from the
    // process's generator as it stands, in the order drawn.
    const std::vector<std::int64_t> drawn =
        core::process_rng().numpy().choice(rows, r.num_rows_to_sample, false);
    df = marked.rows(std::span<const int64_t>(drawn));
  }
  ids_cols.emplace_back("qiroframe_idx");
  logging::loggerinfo(log, std::string(msg::kSamplingForScoring));
  return true;
}

}  // namespace vennelcore::interpretation
