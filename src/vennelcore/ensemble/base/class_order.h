#pragma once
// The one order of a classification's classes that the stacked ensemble's
// base models, meta learner, predictions and blenders share: class code k is
// `labels()[k]`. Built as a label encoder builds its classes: the distinct
// labels given (or, without them, the distinct target values) in ascending
// order, numbers by value when the target is numeric or boolean, texts by
// code point (so a1, a10, a2). A stored order is taken back as it was saved.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framekit/matrix/ndarray.h"

namespace vennelcore::ensemble {

class ClassOrder {
 public:
  ClassOrder() = default;
  // The labels in exactly this order (a stored order read back).
  explicit ClassOrder(std::vector<std::string> labels);
  // The distinct `labels` in ascending order for a target like `y`: by
  // numeric value when `y` is numeric or boolean and every label reads as
  // one of its values, else by code point.
  static ClassOrder sorted(const std::vector<std::string>& labels, const framekit::NdArray& y);
  // The distinct values of `y` (by their text forms), sorted the same way.
  static ClassOrder from_target(const framekit::NdArray& y);
  // The given labels when there are any, else those of `y`; sorted.
  static ClassOrder of(const std::optional<std::vector<std::string>>& labels, const framekit::NdArray& y);

  const std::vector<std::string>& labels() const { return labels_; }
  std::size_t size() const { return labels_.size(); }
  // The code of one label; ValueError "y contains previously unseen labels: %s" naming it.
  std::int64_t code(const std::string& label) const;
  // The codes of `y` (int64, one per row). A missing value or a value
  // outside the labels is a ValueError naming it.
  framekit::NdArray encode(const framekit::NdArray& y) const;

 private:
  std::vector<std::string> labels_;
};

// Natural order of two texts: digit runs by numeric value, else character by character.
bool natural_less(const std::string& a, const std::string& b);

// The distinct values of `y` (by their text forms) in natural order: the
// labels an ensemble derives for a target that is not numeric.
std::vector<std::string> natural_target_labels(const framekit::NdArray& y);

// The text form of element `i` of `y` as a label ("1" for an integer 1, "1.5", "a").
std::string label_text(const framekit::NdArray& y, std::size_t i);

}  // namespace vennelcore::ensemble
