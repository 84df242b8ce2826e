#pragma once
// A label encoder that tolerates new values: the distinct text forms of the
// fitted column are numbered 0, 1, ... in order of first appearance (a
// missing value is the class "nan"), and a value whose text was not seen
// gets NaN instead of an error.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "framekit/frame/column.h"
#include "vennelcore/storage/serialization.h"

namespace vennelcore::transformers {

class MyLabelEncoderF {
 public:
  // Replaces every class of an earlier fit.
  void fit(const framekit::Column& X);
  // One code per value, NaN for an unseen text.
  std::vector<double> transform(const framekit::Column& X) const;
  // fit then transform, traced as this class's fit_transform.
  std::vector<double> fit_transform(const framekit::Column& X);

  const std::vector<std::string>& classes_() const { return classes_v_; }

  template <class A>
  void save(A& ar, std::uint32_t /*version*/) const {
    ar(classes_v_);
  }
  template <class A>
  void load(A& ar, std::uint32_t /*version*/) {
    ar(classes_v_);
    class_map_.clear();
    for (size_t i = 0; i < classes_v_.size(); ++i) class_map_.emplace(classes_v_[i], static_cast<int64_t>(i));
  }

 private:
  std::vector<std::string> classes_v_;
  std::unordered_map<std::string, int64_t> class_map_;
};

}  // namespace vennelcore::transformers
