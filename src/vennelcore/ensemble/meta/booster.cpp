/*
 * Lets a single wrapped model act as the meta learner by turning the base-prediction matrix into a
 * frame and forwarding the call. Fitting and predicting both go through the same conversion, so
 * the model meets identical column names each time. A wrapped model must be set before either; the
 * class name alone has a fallback without one.
 */
#include "vennelcore/ensemble/meta/booster.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::ensemble {

namespace fk = framekit;

std::string BoosterMetaModel::class_name() const {
  return model ? model->class_name() : "MainModel";
}

// The no-op deleter lets a shared_ptr borrow this object for saving without destroying it on
// release.
std::shared_ptr<MetaModel> BoosterMetaModel::clone() const {
  // Through the saved form: the copy shares nothing with this one.
  return storage::load_obj_bytes<std::shared_ptr<MetaModel>>(
      storage::dumps_obj(std::shared_ptr<const MetaModel>(this, [](const MetaModel*) {})));
}

fk::Frame BoosterMetaModel::as_frame(const fk::NdArray& X) {
  // A flat vector becomes an n x 1 matrix, giving the single column "f0".
  const fk::NdArray m = X.ndim() == 2 ? X : X.reshape({static_cast<long long>(X.rows()), 1});
  std::vector<std::string> names;
  for (std::size_t j = 0; j < m.cols(); ++j) names.push_back("f" + std::to_string(j));
  return fk::to_frame(m, std::move(names));
}

void BoosterMetaModel::fit(const fk::Frame& X, const fk::NdArray& y, const fk::NdArray* sample_weight) {
  VZ_ASSERT(model != nullptr, std::string(msg::kNoMetaModel));
  models::FitArgs args;
  // A null pointer leaves the weights in args unset.
  if (sample_weight) args.sample_weight = *sample_weight;
  model->fit(X, y, args);
}

void BoosterMetaModel::fit(const fk::NdArray& X, const fk::NdArray& y, const fk::NdArray* sample_weight,
                           const MetaFitOptions& /*options*/) {
  fit(as_frame(X), y, sample_weight);
}

fk::NdArray BoosterMetaModel::predict_proba(const fk::NdArray& X, bool pred_contribs) const {
  VZ_ASSERT(model != nullptr, std::string(msg::kNoMetaModel));
  return model->predict_proba(as_frame(X), false, pred_contribs);
}

fk::NdArray BoosterMetaModel::predict(const fk::NdArray& X, bool pred_contribs) const {
  VZ_ASSERT(model != nullptr, std::string(msg::kNoMetaModel));
  return model->predict(as_frame(X), false, pred_contribs);
}

}  // namespace vennelcore::ensemble
