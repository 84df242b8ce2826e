#pragma once
// Leave-one-covariate-out contributions of rows from the interpretation's
// stored surrogate forest ("drf_vexo.zip": the library's model as
// "model.json" and its inputs as "features.json"; a multinomial model's
// class forests in "drf_classes_vexo.zip"), the same computation the
// interpretation job runs over its own rows.

#include <functional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "interp_backend/loco/tree_walk.h"

namespace interp_backend {

// Called after each block of rows with the count of rows done, one call at
// a time; an exception it throws (a cancelled job) stops the blocks not yet
// begun and reaches the caller.
using LocoRowsDone = std::function<void(std::size_t rows_done)>;

// One column per feature of FX, in order: the forest's prediction of each
// row through its trees less its prediction with that feature unknown. The
// rows are split over up to `nthreads` threads; each value is computed by
// one thread in a fixed order, so the thread count changes none.
std::vector<std::vector<double>> loco_columns(const TreeSet& forest, const framekit::NdArray& FX, int nthreads = 1,
                                              const LocoRowsDone& rows_done = {});

// A multinomial model's LOCO from its class forests (one per class, of the
// chance of that class): per feature, the sum over the classes of the
// absolute changes.
std::vector<std::vector<double>> class_loco_columns(const std::vector<TreeSet>& class_forests,
                                                    const framekit::NdArray& FX, int nthreads = 1,
                                                    const LocoRowsDone& rows_done = {});

// One column per forest feature, in the forest's order: the forest's
// prediction of each row less its prediction with that feature unknown, or,
// for an archive of class forests ("features.json" naming "classes", the
// forests as "model.<position>.json"), the classes' summed absolute changes.
// ValueError for an archive that is no forest, or rows lacking a feature.
framekit::Frame forest_loco(const std::string& archive_path, const framekit::Frame& rows);

}  // namespace interp_backend
