#pragma once
// Row statistics over a set of columns, written as chains of pipeline ops:
// each appends its ops to `vexo` and returns a new one-column frame holding
// the statistic of every row. The divisor is the number of columns n (a
// constant of the pipeline); the standard deviation is the population one,
// the skewness and the excess kurtosis their biased moment forms, and a row
// of equal values gives 0, 0 and -3 for them.
#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::vexo {

VexoFrame vexo_sum(VexoWriter& vexo, const VexoFrame& iframe);       // "sum", the greatest input type
VexoFrame vexo_mean(VexoWriter& vexo, const VexoFrame& iframe);      // "mean"
VexoFrame vexo_min(VexoWriter& vexo, const VexoFrame& iframe);       // "min"
VexoFrame vexo_max(VexoWriter& vexo, const VexoFrame& iframe);       // "max"
VexoFrame vexo_median(VexoWriter& vexo, const VexoFrame& iframe);    // "median"
VexoFrame vexo_std(VexoWriter& vexo, const VexoFrame& iframe);       // "std_dev"
VexoFrame vexo_skew(VexoWriter& vexo, const VexoFrame& iframe);      // "skew"
VexoFrame vexo_kurtosis(VexoWriter& vexo, const VexoFrame& iframe);  // "fischer_moment"

}  // namespace vennelcore::vexo
