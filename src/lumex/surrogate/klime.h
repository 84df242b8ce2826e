#pragma once
// K-LIME: the data divided into clusters, one linear model each (and a
// global one for clusters too small), which follows a complex model's
// response more closely than one global surrogate. The backend clusters and
// fits; KLimeQiro drives its K-LIME estimator: it trains on the model's data
// with its predictions, predicts rows, and saves and restores the trained
// model beside the surrogate's own file.
//
// Parameters with their defaults: cluster_column none, estimate_k false,
// glm_alpha 0.5, glm_n_folds 0, max_k 20, min_cluster_size 20. The backend
// estimator gets every named parameter the constructor was given (its own
// defaults are the same), and `fit` adds the common ones.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cereal/access.hpp>

#include "lumex/core/lumex.h"
#include "lumex/surrogate/surrogate.h"
#include "lumex/utils/qiro.h"

namespace lumex::surrogate {

enum class KLimeBackend { QIRO = 1 };
// "KLimeBackend.QIRO"; the number for any other value.
std::string backend_text(KLimeBackend backend);

class KLimeQiro;

class KLime : public SurrogateModel {
 public:
  static std::string surrogate_type() { return "klime"; }
  std::string type_name() const override { return surrogate_type(); }

  // The six parameters with their defaults, in order.
  static Value klime_parameters();
  // A parameter's value: as given to the constructor, else its default.
  Value klime_param(std::string_view name) const { return klime_fields_.get(Value(std::string(name)), Value()); }

  KLimeBackend backend() const { return backend_; }
  const std::optional<std::string>& name() const { return name_; }
  const std::shared_ptr<core::LUMEX>& lumex() const { return lumex_; }

  // Always NotImplementedError: K-LIME explains through its predictions.
  [[noreturn]] void explain(const std::shared_ptr<InterpretableModel>& model, const Kwargs& kwargs = {});
  // True when the model holds data and `kwargs` names a response column.
  static bool can_interpret(const InterpretableModel& model, const Kwargs& kwargs);
  static bool can_interpret(const InterpretableModel& model, const Value& parms);
  static std::shared_ptr<KLimeQiro> instantiate(KLimeBackend backend, const Kwargs& kwargs = {});

 protected:
  KLime(KLimeBackend backend, const Kwargs& kwargs);
  void set_param(const std::string& name, const Value& value) override;

  Value klime_fields_ = Value::dict();
  KLimeBackend backend_;
  std::optional<std::string> name_;
  std::shared_ptr<core::LUMEX> lumex_;
};

class KLimeQiro : public KLime {
 public:
  static constexpr const char* kClassName = "KLimeQiro";

  explicit KLimeQiro(KLimeBackend backend = KLimeBackend::QIRO, const Kwargs& kwargs = {});

  std::vector<double> predict(const core::Data& X) override;
  std::string save() override;
  const std::shared_ptr<qiro::QiroKlimeEstimator>& estimator() const { return estimator_; }

  static std::string _qiro_model_path(const std::string& work_dir, const std::string& name);

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t version);

 protected:
  void _fit_impl(const std::shared_ptr<InterpretableModel>& model, const Value& parms) override;
  void load_internal(const std::string& work_dir) override;

 private:
  friend class cereal::access;
  // A fitted surrogate's context; ValueError when it was never fitted.
  const core::LUMEX& fitted() const;

  std::shared_ptr<qiro::QiroKlimeEstimator> estimator_;
};

}  // namespace lumex::surrogate
