#pragma once
// The operator's parameter maps (`params_<family>` and the tuning lists
// `params_tune_<family>`) go straight to the libraries, so their
// resource-like entries are checked when they are read: `nbins`, `epochs`,
// `n_jobs` and `n_estimators` (a value, or each candidate of a list) must be
// whole numbers of at least 1, else a ValueError names the setting and the
// entry; an `n_jobs` above the host's logical CPUs is held to that count and
// an `nbins` above what 70 % of the available memory can hold (24 bytes a
// bin) is held to that bound, each with a warning.
#include <string_view>

#include "vennelcore/core/value.h"

namespace vennelcore::models {

// A checked copy of `overrides` (a map) read from the setting `setting_key`.
Value guard_overrides(const Value& overrides, std::string_view setting_key);

}  // namespace vennelcore::models
