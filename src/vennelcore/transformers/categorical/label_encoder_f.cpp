#include "vennelcore/transformers/categorical/label_encoder_f.h"

#include <limits>

#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/transformers/base/trace.h"

namespace vennelcore::transformers {
namespace {

// The text of every value; a missing value of any type reads "nan".
std::vector<std::string> texts_of(const framekit::Column& X) {
  const framekit::Column t = framekit::pandas::astype_str(X);
  std::vector<std::string> out(X.nrows());
  for (size_t i = 0; i < out.size(); ++i) out[i] = X.is_na(i) ? std::string("nan") : std::string(t.str(i));
  return out;
}

}  // namespace

void MyLabelEncoderF::fit(const framekit::Column& X) {
  classes_v_.clear();
  class_map_.clear();
  for (std::string& t : texts_of(X)) {
    if (class_map_.emplace(t, static_cast<int64_t>(classes_v_.size())).second)
      classes_v_.push_back(std::move(t));
  }
}

std::vector<double> MyLabelEncoderF::fit_transform(const framekit::Column& X) {
  std::vector<double> out;
  core::Value::List classes(classes_v_.begin(), classes_v_.end());
  core::ValueMap class_map;
  for (size_t i = 0; i < classes_v_.size(); ++i)
    class_map.set(classes_v_[i], core::Value(static_cast<int64_t>(i)));
  tracetrans("MyLabelEncoderF", "fit_transform",
             [&] {
               fit(X);
               out = transform(X);
             },
             {{"class_map", core::Value(std::move(class_map))},
              {"classes_", core::Value::list(std::move(classes))}});
  return out;
}

std::vector<double> MyLabelEncoderF::transform(const framekit::Column& X) const {
  std::vector<double> out;
  for (const std::string& t : texts_of(X)) {
    const auto it = class_map_.find(t);
    out.push_back(it == class_map_.end() ? std::numeric_limits<double>::quiet_NaN()
                                         : static_cast<double>(it->second));
  }
  return out;
}

}  // namespace vennelcore::transformers
