#pragma once
// The rows a sampled interpretation did not store, computed when the host
// asks for one of them:
//   - K-LIME (and LIME-SUP, whose scorer needs the row's surrogate-tree
//     path) through the interpretation's K-LIME scorer process;
//   - the model's prediction and Shapley contributions through the
//     Shapley scorer process;
//   - LOCO contributions and the surrogate-tree path through the host's
//     vexo scoring proxy.
// Each opens the training frame anew and answers "null" for a row past
// its end.
#include <cstdint>
#include <optional>
#include <string>

#include "framekit/frame/frame.h"
#include "vennelcore/interpretation/ondemand/frame_service.h"
#include "vennelcore/interpretation/ondemand/host_handles.h"

namespace vennelcore::interpretation {

// "klime_frame.bin": the scorer's one-row frame with `qiroframe_idx` and
// `pred_actual` (the actual value; truth values and numbers as 32-bit
// floats, text as text) added.
std::optional<std::string> ondemand_klime_row(User& user, const LumexJobContext& job, std::int64_t row_offset);

// Every other frame: by name, "multinomial_predactuals.bin" (prediction),
// names containing "shapley", "loco", "dtpath"; none for any other name.
std::optional<std::string> answer_ondemand_row(User& user, const std::string& frame_name, std::int64_t row_offset,
                                               const LumexJobContext& job);

// The JSON text of a cell as the prediction answer writes it: integers in
// decimal, reals in the shortest round-trip form, True / False, None.
std::string cell_text(const framekit::Scalar& s);

}  // namespace vennelcore::interpretation
