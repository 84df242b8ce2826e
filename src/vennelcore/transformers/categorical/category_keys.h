#pragma once
// What the categorical encoders share: the text form of a category (the
// text a column gives when converted to text: "3", "3.0", "True"; a missing
// value reads "___VAZ_NaN___"), an unambiguous key made of several texts,
// and the target as numbers (a class target reduced to one score per row).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/frame/column.h"

namespace vennelcore::transformers {

// One text per row; missing values read kVazNaN.
std::vector<std::string> category_texts(const framekit::Column& c);

// Length-prefixed concatenation of the texts of one row: equal exactly when
// every text is equal, whatever the texts hold ("a_b","c" differs from
// "a","b_c").
std::string join_key(const std::vector<const std::string*>& texts);

// The target as float64, NaN where missing. TypeError for a text target.
std::vector<double> target_numbers(const framekit::Column& y);

// A class target as one number per row: the labels coded 0 to C-1 in
// ascending order, one-hot encoded at single precision, projected on the
// first component of a randomized truncated SVD seeded by `random_state`.
std::vector<double> multiclass_score(const framekit::Column& y, std::int64_t random_state);

}  // namespace vennelcore::transformers
