/*
 * Rewrites a parameter map in place for a short tree fit. Without a stored optimum, the two knobs
 * choose a band of tree count and growth, and large data then doubles the trees and deepens the
 * model once more; with one, the knobs and the data size play no part in the tree count. Dropping
 * early stopping and capping the threads come last on both paths.
 */
#include "vennelcore/models/params/override_gbm.h"

#include <algorithm>
#include <string>

#include "vennelcore/config/config.h"
#include "vennelcore/models/params/values.h"

namespace vennelcore::models {

namespace {

struct Band {
  std::int64_t bound;
  std::int64_t trees;
  std::int64_t leaf_factor;  // 0: depth and leaves unchanged
  std::int64_t depth_step;
};

// Ordered from the highest bound down, because the first match wins and both knobs must reach it:
// accuracy 9 with time_tolerance 5 fails bound 8 and takes the 300-tree row.
constexpr Band kBands[] = {
    {.bound = 8, .trees = 400, .leaf_factor = 4, .depth_step = 2},
    {.bound = 5, .trees = 300, .leaf_factor = 2, .depth_step = 1},
    {.bound = 4, .trees = 200, .leaf_factor = 0, .depth_step = 0},
    {.bound = 2, .trees = 100, .leaf_factor = 0, .depth_step = 0},
};
constexpr Band kLastBand = {.bound = 0, .trees = 50, .leaf_factor = 0, .depth_step = 0};

// k * v and v + k as Python computes them: an integer stays an integer, a
// float a float.
Value times(std::int64_t k, const Value& v) {
  return v.is_double() ? Value(static_cast<double>(k) * v.as_double()) : Value(k * v.as_int());
}
Value plus(const Value& v, std::int64_t k) {
  return v.is_double() ? Value(v.as_double() + static_cast<double>(k)) : Value(v.as_int() + k);
}

bool tree_family(const Value& m) {
  const Value& b = m.get("booster");
  return b == Value("gbtree") || b == Value("dart") || b == Value("lightgbm");
}

}  // namespace

void override_gbm_params_map(Value& myp, const utils::DataShape& train_shape, std::int64_t accuracy,
                             std::int64_t time_tolerance, std::int64_t /*interpretability*/) {
  const Value optimal = myp.get("optimal_n_estimators");
  const Value max_n = setting("max_nestimators");
  if (optimal.is_null()) {
    Band band = kLastBand;
    for (const Band& b : kBands) {
      if (accuracy >= b.bound && time_tolerance >= b.bound) {
        band = b;
        break;
      }
    }
    myp.set("n_estimators", py_min(Value(band.trees), max_n));
    if (band.leaf_factor > 0 && tree_family(myp)) {
      const Value* gp = myp.find("grow_policy");
      if (gp && *gp == Value("lossguide"))
        myp.set("max_leaves", py_min(times(band.leaf_factor, myp.get("max_leaves")), Value(256)));
      else
        myp.set("max_depth", py_min(plus(myp.get("max_depth"), band.depth_step), Value(9)));
    }
    // Works on the values the band has just set, so the order matters: 400 trees become 800 unless
    // max_n is lower, and a depth of 6 raised to 8 by the top band ends at 9.
    if (cells(train_shape) > setting("statistical_threshold_data_size_large").as_double()) {
      myp.set("n_estimators", py_min(times(2, myp.get("n_estimators")), max_n));
      if (tree_family(myp)) {
        // A depth of 0 leaves the leaf count as the limit, so the leaves are doubled instead;
        // adding 1 to the depth would cap the tree at a single level.
        if (myp.get("max_depth").as_double() == 0)
          myp.set("max_leaves", py_min(times(2, myp.get("max_leaves")), Value(512)));
        else
          myp.set("max_depth", py_min(plus(myp.get("max_depth"), 1), Value(9)));
      }
    }
  } else {
    myp.set("n_estimators", tree_family(myp) ? optimal : Value(200));
  }
  myp.erase("early_stopping_rounds");
  myp.set("n_jobs", std::min(4, utils::optimal_nthreads_xgb(train_shape)));
}

}  // namespace vennelcore::models
