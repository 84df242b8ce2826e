#pragma once
// The one mapping between the data's column names and the engine's. An
// experiment rewrites its data's names once, as its rows enter it
// ("Petal.Width" becomes "Petal_Width"); an interpretation of an
// experiment's model fits its own models (K-LIME, the surrogate forest and
// tree, the partial dependence) on the rows under those names, while the
// training rows it keeps hold the data's own names, which the experiment's
// scoring package reads.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"

namespace vennelcore::interpretation {

// The engine's names of a frame's names, in order: the experiment's rule
// over the whole list (repeats included), logging nothing.
std::vector<std::string> engine_names(const std::vector<std::string>& names);

// The position in `rows` of the column `name` stands for: the column of
// that name, else the one whose engine name it is; none when there is none.
std::optional<std::size_t> find_engine_column(const framekit::Frame& rows, const std::string& name);

// As find_engine_column, with the frame's KeyError naming it when there is none.
std::size_t engine_column_index(const framekit::Frame& rows, const std::string& name);

// The rows under their engine names.
framekit::Frame with_engine_names(const framekit::Frame& rows);

// The rows under their own names, each renamed column given once more under
// its engine name, for a reader that takes some columns by the one name and
// some by the other. ValueError naming both columns when the engine name of
// one is the own name of another, which such a row cannot tell apart.
framekit::Frame with_both_names(const framekit::Frame& rows);

}  // namespace vennelcore::interpretation
