#pragma once
// Reading a transformed feature name: the original columns it is computed
// from, and the id of the gene that made it. A name is the gene id, "_",
// then a transformer tag and the original columns separated by ":", with
// an optional sub-part after "~" and an output suffix after ".".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::models {

// The sorted, distinct elements of `orig_features` that name one of the
// column pieces of `x` (none: the empty tuple).
std::vector<std::string> features_tuple_perrow(const std::vector<std::string>& orig_features,
                                               const std::optional<std::string>& x);
// The same against a set the caller builds once for many names: the cost
// follows the name's pieces, not the number of original columns.
std::vector<std::string> features_tuple_perrow_among(const std::unordered_set<std::string>& orig_features,
                                                     const std::optional<std::string>& x);

// The gene id before the first "_": -1 for a value that is not a text, a
// text without "_", and a text whose first piece is not a base-10 integer
// (a sanitised original column name such as "home_city").
std::int64_t get_geneid(const Value& x);
std::int64_t get_geneid(std::string_view x);

}  // namespace vennelcore::models
