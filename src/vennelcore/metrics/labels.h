#pragma once
// Class encoding shared by the classification scorers and the curves: the
// distinct labels in ascending order (numbers by value, texts by character
// codes), each label coded by its position, as a label encoder does.
#include <cstdint>
#include <string>
#include <vector>

#include "framekit/matrix/ndarray.h"

namespace vennelcore::metrics {

struct ClassEncoding {
  bool is_text = false;
  std::vector<double> numeric_classes;    // ascending, when !is_text
  std::vector<std::string> text_classes;  // ascending, when is_text
  std::vector<std::int64_t> codes;        // one per element of the encoded array

  size_t num_classes() const { return is_text ? text_classes.size() : numeric_classes.size(); }
  // The class names as texts ("3", "7.5", "yes").
  std::vector<std::string> class_names() const;
};

// Fits on `labels` when given, else on `actual`, and encodes every element of
// `actual`. A label of `actual` that the classes lack is a ValueError naming it.
ClassEncoding encode_classes(const framekit::NdArray& actual, const framekit::NdArray* labels = nullptr);

// The row-major 0/1 indicators of `codes` against classes 0..C-1 as a label
// binarizer gives them: C columns for three or more classes, one column (the
// second class) for two, one column of zeros for one. Returns the column count.
size_t label_binarize(const std::vector<std::int64_t>& codes, size_t num_classes, std::vector<double>& out);

}  // namespace vennelcore::metrics
