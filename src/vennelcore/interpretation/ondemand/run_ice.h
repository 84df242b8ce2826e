#pragma once
// On-demand ICE of one row: for every feature with stored partial-dependence
// bins ("pdp.json" of the interpretation directory), the row scored with
// the feature set to each bin in turn, through the host's scoring proxy
// ("ice <csv>"), answered as JSON text:
//
//   [{"data": [[bin, ...], [prediction, ...]], "column_name": "x1"}, ...]
//
// The rows go to the proxy as "ice_score-<uuid4>.csv" in the interpretation
// directory; the proxy answers with the path of its result CSV, which must
// lie in that directory too and hold one row per row scored. Both files
// are removed whatever happens. "null" for a row past the frame's end.
#include <cstdint>
#include <optional>
#include <string>

#include "vennelcore/interpretation/ondemand/host_handles.h"

namespace vennelcore::interpretation {

std::string run_ice(User& user, std::int64_t row_offset, const std::optional<std::string>& lumex_job_key);

}  // namespace vennelcore::interpretation
