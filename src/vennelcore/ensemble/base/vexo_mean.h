#pragma once
// The row mean of a group of pipeline columns as the ensemble's exports
// write it: one row sum (NA when any input is NA) into `sum_name`, then its
// division by the group's column count into `mean_name`, both float64.
//
//   VexoFrame mean = append_row_mean(vexo, group, "AverageModel_0_tmp", "AverageModel_0");
#include <string>

#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::ensemble {

// The one-column frame of the mean.
vexo::VexoFrame append_row_mean(vexo::VexoWriter& vexo, const vexo::VexoFrame& group, std::string sum_name,
                                std::string mean_name);

}  // namespace vennelcore::ensemble
