#pragma once
// The debug reproducer of an FTRL fit: at `debug_tvnmodel_level` 2 or more,
// one object file holding (learner bytes, model parameters, learner
// arguments, data or None). The file is in our object envelope, readable by
// its owner only, named "<uuid4>_ftrlobj.dat", in the given directory (the
// current one when none is given). Nothing here removes a reproducer: the
// fit removes the ones it no longer needs.

#include <cstddef>
#include <optional>
#include <string>

#include "framekit/frame/frame.h"
#include "framekit/learn/ftrl.h"
#include "vennelcore/core/value.h"

namespace vennelcore::models {

// The data of a failed fit: the features and the two target frames, each
// possibly absent.
struct FtrlReproducerData {
  const framekit::Frame* X = nullptr;
  std::optional<framekit::Frame> y_bool;
  std::optional<framekit::Frame> y_str;
};

// The path written, or none below level 2. KeyError when `params` has no
// "booster"; failures of the write reach the caller.
std::optional<std::string> pickle_ftrl_model(const std::optional<std::string>& tmp_dir,
                                             const framekit::Ftrl& model, const Value& params,
                                             const Value& ftrlargs,
                                             const std::optional<FtrlReproducerData>& data = std::nullopt);

// A frame as a Value: {name: [cells]} with None for missing cells.
Value frame_cells_value(const framekit::Frame& X);

}  // namespace vennelcore::models
