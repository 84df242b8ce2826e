/*
 * Adapts a single fitted model to the FinalModel interface and opens stored models of either kind.
 * `load_final_model` reads the record once and then chooses: a dict with a string under "class"
 * goes to the loader registered for that name, and every other record is rebuilt by the model
 * store and wrapped by `as_final_model`. The loader table is shared by the whole process and
 * guarded by its own mutex. A loader has to be registered before a file of its class is opened.
 */
#include "vennelcore/experiment/final/final_model.h"

#include <map>
#include <mutex>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/final/messages.h"
#include "vennelcore/experiment/final/model_store.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::experiment {

namespace fk = framekit;

namespace {

class SingleFinalModel final : public FinalModel {
 public:
  explicit SingleFinalModel(std::shared_ptr<models::MainModel> m) : m_(std::move(m)) {}

  std::string class_name() const override { return m_->class_name(); }
  bool has_pred_contribs() const override { return m_->has_pred_contribs(); }
  bool has_output_margin() const override { return m_->has_output_margin(); }
  std::optional<std::vector<std::string>> orig_cols() const override { return m_->orig_cols; }
  std::optional<std::map<std::string, std::string>> dtypes() const override {
    // A model fitted on validation data too keeps a pair of type maps.
    Value dt = m_->dtypes;
    // From a pair of type maps the first one is used. An empty tuple, or a value that is no dict,
    // ends in nullopt at the next check, so callers see "no types" rather than an empty map.
    if (dt.is_tuple() && !dt.as_tuple().empty()) dt = dt.as_tuple().front();
    if (!dt.is_dict()) return std::nullopt;
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : dt.as_dict()) out[core::py_str(k)] = core::py_str(v);
    return out;
  }
  std::string dtypes_text() const override { return core::py_str(m_->dtypes); }
  std::vector<std::string> transformed_features() const override {
    return m_->transformed_features.value_or(std::vector<std::string>{});
  }
  std::optional<std::vector<std::string>> labels() const override {
    // Unset labels are no sequence and give nullopt. Each label is turned into text, so numeric
    // classes 0 and 1 come back as "0" and "1".
    if (!m_->labels.is_sequence()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& l : m_->labels.as_sequence()) out.push_back(core::py_str(l));
    return out;
  }
  using FinalModel::predict;
  fk::NdArray predict(const fk::Frame& X, bool proba, bool output_margin, bool pred_contribs,
                      bool fast_approx) override {
    // Asked for only when wanted, so that an exact prediction passes the
    // model nothing new.
    ValueMap kwargs;
    if (fast_approx) kwargs.set(Value("fast_approx"), Value(true));
    return proba ? m_->predict_proba(X, output_margin, pred_contribs, std::move(kwargs))
                 : m_->predict(X, output_margin, pred_contribs, std::move(kwargs));
  }
  // The reference points into the model that `m_` shares, so it must not be used after the last
  // owner of that model is gone.
  const vexo::VexoExporter& exporter() const override { return *m_; }
  std::shared_ptr<models::MainModel> single_model() const override { return m_; }

 private:
  std::shared_ptr<models::MainModel> m_;
};

struct EnsembleLoaders {
  std::mutex mutex;
  std::map<std::string, EnsembleModelLoader> by_class;
};
// A function-local static is built on first use, so a registration made during static
// initialisation elsewhere still finds a constructed table.
EnsembleLoaders& ensemble_loaders() {
  static EnsembleLoaders l;
  return l;
}

}  // namespace

std::shared_ptr<FinalModel> as_final_model(std::shared_ptr<models::MainModel> model) {
  VZ_ASSERT(model != nullptr, "a final model needs its model");
  return std::make_shared<SingleFinalModel>(std::move(model));
}

void set_ensemble_model_loader(std::string class_name, EnsembleModelLoader loader) {
  EnsembleLoaders& l = ensemble_loaders();
  const std::lock_guard lock(l.mutex);
  // An empty loader removes the class's entry, and removing an unknown name does nothing.
  // Registering a name again replaces its loader.
  if (loader)
    l.by_class[std::move(class_name)] = std::move(loader);
  else
    l.by_class.erase(class_name);
}

std::shared_ptr<FinalModel> load_final_model(const std::string& path,
                                             std::shared_ptr<system::RundriverRuntimeContext> context) {
  // One read: an ensemble's record names its class under "class", a single
  // model's record is the model store's.
  const Value record = storage::load_obj_gz<Value>(path);
  // `cls` points into `record`, which therefore has to stay alive and unchanged until the loader
  // returns.
  const Value* cls = record.is_dict() ? record.as_dict().find(Value("class")) : nullptr;
  if (cls && cls->is_string()) {
    EnsembleModelLoader loader;
    {
      EnsembleLoaders& l = ensemble_loaders();
      const std::lock_guard lock(l.mutex);
      // The loader is copied so that it runs after the lock is released; reading a large ensemble
      // then blocks no other lookup, and a loader may itself call `load_final_model`.
      if (const auto it = l.by_class.find(cls->as_string()); it != l.by_class.end()) loader = it->second;
    }
    if (!loader) throw ValueError(pyformat(final_msg::kNoEnsembleLoader, Value(path), *cls));
    return loader(record, path, std::move(context));
  }
  return as_final_model(model_from_record(record, path, std::move(context)));
}

}  // namespace vennelcore::experiment
