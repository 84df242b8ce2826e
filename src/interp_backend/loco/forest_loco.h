#pragma once
// Leave-one-covariate-out contributions of rows from the interpretation's
// stored surrogate forest ("drf_vexo.zip": the library's model as
// "model.json" and its inputs as "features.json"), the same computation the
// interpretation job runs over its own rows.

#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "interp_backend/loco/tree_walk.h"

namespace interp_backend {

// Feature `j`'s contribution to each row of FX: the forest's prediction
// through its trees less the prediction with feature `j` unknown.
std::vector<double> loco_column(const TreeSet& forest, const framekit::NdArray& FX, std::size_t j);

// One column per forest feature, in the forest's order: the forest's
// prediction of each row less its prediction with that feature unknown.
// ValueError for an archive that is no forest, or rows lacking a feature.
framekit::Frame forest_loco(const std::string& archive_path, const framekit::Frame& rows);

}  // namespace interp_backend
