/*
 * Adapts the XGBoost estimator to the interface the model base calls. Rebuilding from bytes and
 * both prediction paths first record that the library is loaded in this process. A prediction then
 * turns the frame into an XGBoost matrix and the keyword map into typed arguments, and asks the
 * held estimator.
 */
#include "vennelcore/models/xgboost/library_model.h"

#include "vennelcore/pools/guards.h"

namespace vennelcore::models {

namespace fk = framekit;

namespace {

// A missing key counts as false, the same as a falsy value.
bool flag(const ValueMap& kwargs, const char* key) {
  const Value* v = kwargs.find(key);
  return v && v->truthy();
}

}  // namespace

std::shared_ptr<XgbLibraryModel> XgbLibraryModel::from_bytes(const std::string& bytes) {
  // Rebuilding a booster uses the library in this process.
  pools::note_library_loaded(pools::BoostingLibrary::xgboost);
  return std::make_shared<XgbLibraryModel>(XgbEstimator::from_bytes(bytes));
}

XgbPredictArgs XgbLibraryModel::predict_args(const ValueMap& kwargs) {
  XgbPredictArgs a;
  a.output_margin = flag(kwargs, "output_margin");
  a.pred_contribs = flag(kwargs, "pred_contribs");
  a.approx_contribs = flag(kwargs, "approx_contribs");
  // A null limit leaves the default of XgbPredictArgs in place.
  if (const Value* n = kwargs.find("ntree_limit"); n && !n->is_null()) a.ntree_limit = n->as_int();
  return a;
}

fk::NdArray XgbLibraryModel::predict(const fk::Frame& X, const ValueMap& kwargs) {
  pools::note_library_loaded(pools::BoostingLibrary::xgboost);
  return est_.predict(XgbMatrix::for_prediction(X), predict_args(kwargs));
}

fk::NdArray XgbLibraryModel::predict_proba(const fk::Frame& X, const ValueMap& kwargs) {
  pools::note_library_loaded(pools::BoostingLibrary::xgboost);
  const XgbPredictArgs a = predict_args(kwargs);
  const XgbMatrix m = XgbMatrix::for_prediction(X);
  // Margins and contributions are not probabilities, so they take the plain prediction, as does a
  // regressor.
  if (a.output_margin || a.pred_contribs || est_.kind() != XgbKind::classifier) return est_.predict(m, a);
  return est_.predict_proba(m, a);
}

}  // namespace vennelcore::models
