#pragma once
// The one order of a classification's classes that the stacked ensemble's
// base models, meta learner, predictions and blenders share: class code k is
// `labels()[k]`. Built from the experiment's labels (kept in the order
// given), or, without them, from the distinct target values in natural order
// (a run of digits compares by its numeric value: a1, a2, a10).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framekit/matrix/ndarray.h"

namespace vennelcore::ensemble {

class ClassOrder {
 public:
  ClassOrder() = default;
  explicit ClassOrder(std::vector<std::string> labels);
  // The distinct values of `y` (by their text forms), in natural order.
  static ClassOrder from_target(const framekit::NdArray& y);
  // The experiment's labels when given, else those of `y`.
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

// The text form of element `i` of `y` as a label ("1" for an integer 1, "1.5", "a").
std::string label_text(const framekit::NdArray& y, std::size_t i);

}  // namespace vennelcore::ensemble
