#pragma once
// The interpretation's own sample of its data, for training and scoring
// alike: above `lumex_sample_above_for_scoring` rows, and above the sample
// size, the rows are down-sampled (stratified by the response with the seed
// 12345 when the data hold it, else drawn from the process's generator as it
// stands) and each keeps its position in the file as the first column,
// "qiroframe_idx", which joins the columns the surrogates leave out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::interpretation {

struct ScoringSampleRequest {
  bool sample = true;               // the caller's ask
  std::int64_t num_rows_to_sample = 0;  // the effective sample size
  std::int64_t classes = 1;
  std::string target{};
  std::string actual_col{};  // stratifies instead of the target when given
};

// Whether the rows are sampled; when they are, `df` becomes the sample and
// "qiroframe_idx" is appended to `ids_cols`.
bool sample_for_training_and_scoring(const ScoringSampleRequest& r, framekit::Frame& df,
                                     std::vector<std::string>& ids_cols, const logging::LoggerArg& log);

}  // namespace vennelcore::interpretation
