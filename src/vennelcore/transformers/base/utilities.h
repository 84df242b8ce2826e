#pragma once
// Small helpers the transformers share: the drop-list name rule, value
// utilities of the transformer module and the inner encoder's argument binding.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"

namespace vennelcore::transformers {

// The Python repr of a list of column names: ['a', 'b'].
std::string names_text(const std::vector<std::string>& names);

// Each name without its leading gene id: split at every "_", drop the first
// piece, join the rest with "_" again. A name without "_" becomes "".
std::vector<std::string> strip_geneid(const std::vector<std::string>& features);

// `f` less the columns named in `names` (names it lacks are skipped), for the
// transformers that work on data frames: when every column goes, the rows
// stay, as a data frame's do.
framekit::Frame without_columns(const framekit::Frame& f, const std::vector<std::string>& names);

// `y` with every element below `min_val` raised to it. A NaN element stays
// NaN and leaves the others as they are (an upper bound of the largest
// element would be NaN and turn every element into NaN); there is no upper
// bound, and an empty `y` gives an empty result.
std::vector<double> left_clip(const std::vector<double>& y, double min_val);

// A list gives a tuple of its elements; a tuple is returned as it is; any
// other value (text included) a one-element tuple of it.
core::Value get_tuple(const core::Value& x);

// True for values that can be iterated and are not text: lists, tuples,
// dicts, bytes.
bool iterable_not_string(const core::Value& x);

// The names held by a list value; `what` names the argument in the
// AssertionError for anything else (a tuple, text, a non-text element).
std::vector<std::string> list_of_strings(const core::Value& v, std::string_view what);

// The inner target encoder's arguments that the cluster encoders share, read
// from a bound argument map into any parameter struct that has them.
template <class Params>
void bind_inner_encoder_params(Params& p, const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  p.num_folds = static_cast<int>(at("num_folds").as_int());
  p.random_state =
      at("random_state").is_null() ? std::nullopt : std::optional<std::int64_t>(at("random_state").as_int());
  p.cv_type = at("cv_type").as_string();
  p.inflection_point = at("inflection_point");
  p.steepness = at("steepness");
  p.min_rows = at("min_rows");
  p.multi_class = at("multi_class").truthy();
  p.output_features_to_drop = list_of_strings(at("output_features_to_drop"), "output_features_to_drop");
  p.copy = at("copy").truthy();
}

}  // namespace vennelcore::transformers
