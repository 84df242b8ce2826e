#pragma once
// The interpretation's results name columns as the engine does (the data's
// names with the reserved separators replaced, "Petal_Width" for
// "Petal.Width"), while the training rows it keeps hold the data's own names.

#include <cstddef>
#include <string>

#include "framekit/frame/frame.h"

namespace vennelcore::interpretation {

// The position in `rows` of the column `name` stands for: the column of
// that name, else the one whose engine name it is. KeyError naming it when
// there is none.
std::size_t engine_column_index(const framekit::Frame& rows, const std::string& name);

}  // namespace vennelcore::interpretation
