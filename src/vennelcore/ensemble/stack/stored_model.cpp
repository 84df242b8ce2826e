/*
 * Adapts a stacked ensemble to the final-model interface, so that code which knows only that
 * interface can predict with it, inspect it and export it. The adapter shares ownership of the
 * ensemble and keeps no state of its own; its methods forward to the ensemble or convert its
 * optional fields. A stored record is first rebuilt into an ensemble under the caller's context
 * and then wrapped the same way as one already in memory.
 */
#include "vennelcore/ensemble/stack/stored_model.h"

#include "vennelcore/core/pytext.h"
#include "vennelcore/ensemble/stack/stacked_ensemble.h"

namespace vennelcore::ensemble {

namespace fk = framekit;

namespace {

class StoredEnsembleModel final : public experiment::FinalModel {
 public:
  explicit StoredEnsembleModel(std::shared_ptr<StackedEnsemble> e) : e_(std::move(e)) {}

  std::string class_name() const override { return "StackedEnsemble"; }
  bool has_pred_contribs() const override { return e_->has_pred_contribs(); }
  bool has_output_margin() const override { return e_->has_output_margin(); }
  std::optional<std::vector<std::string>> orig_cols() const override { return e_->orig_cols; }
  std::optional<std::map<std::string, std::string>> dtypes() const override { return e_->dtypes; }
  // Without recorded types this gives the text "None", not an empty dict, so the two cases stay
  // distinguishable.
  std::string dtypes_text() const override {
    if (!e_->dtypes) return "None";
    ValueMap m;
    for (const auto& [k, v] : *e_->dtypes) m.set(k, v);
    return core::py_str(Value::dict(std::move(m)));
  }
  std::vector<std::string> transformed_features() const override { return e_->transformed_features(); }
  std::optional<std::vector<std::string>> labels() const override { return e_->labels; }
  // No value means that the ensemble holds no importance table; the pairs otherwise keep the
  // table's row order.
  std::optional<std::vector<std::pair<std::string, double>>> original_importance() const override {
    if (!e_->ensemble_importance) return std::nullopt;
    std::vector<std::pair<std::string, double>> out;
    for (const auto& row : e_->ensemble_importance->origs) out.emplace_back(row.OFeat, row.OGain);
    return out;
  }
  using experiment::FinalModel::predict;
  fk::NdArray predict(const fk::Frame& X, bool proba, bool output_margin, bool pred_contribs,
                      bool fast_approx) override {
    // The remaining option, clean_up_X, keeps its default of true.
    const EnsemblePredictOptions o{
        .output_margin = output_margin, .pred_contribs = pred_contribs, .fast_approx = fast_approx};
    return proba ? e_->predict_proba(&X, o) : e_->predict(&X, o);
  }
  void keep_loaded() override { e_->keep_fold_models(); }
  // Empty until keep_loaded() has run, because the ensemble otherwise reads its fold models at
  // each prediction.
  std::vector<std::shared_ptr<models::MainModel>> member_models() const override {
    return e_->kept_fold_models();
  }
  // The reference points into the shared ensemble, so it must not outlive the last owner.
  const vexo::VexoExporter& exporter() const override { return *e_; }

 private:
  std::shared_ptr<StackedEnsemble> e_;
};

}  // namespace

std::shared_ptr<experiment::FinalModel> as_final_model(std::shared_ptr<StackedEnsemble> ensemble) {
  return std::make_shared<StoredEnsembleModel>(std::move(ensemble));
}

std::shared_ptr<experiment::FinalModel> load_stored_ensemble(
    const Value& record, const std::string& path, std::shared_ptr<system::RundriverRuntimeContext> context) {
  return as_final_model(StackedEnsemble::from_record(record, path, std::move(context)));
}

}  // namespace vennelcore::ensemble
