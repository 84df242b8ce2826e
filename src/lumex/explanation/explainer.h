#pragma once
// Explainer: the root of every interpretation method. It holds a name, the
// kind of explanation (its type), the model under interpretation (or none)
// and its own diagnostics. Derived classes take their named settings through
// set_params and resolve the predict method through explainer_precondition.
//
// The class and the two families below it (rows, whole data sets) are
// abstract: their constructors are protected, and each concrete explainer
// declares its own explain with the arguments it takes.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumex/core/model.h"
#include "lumex/core/ordered_map.h"
#include "lumex/core/table.h"
#include "lumex/explanation/explaindiag.h"
#include "vennelcore/core/value.h"

namespace lumex::explanation {

using core::InterpretableModel;
using vennelcore::core::Value;

// Keyword parameters in the caller's order.
using Kwargs = std::vector<std::pair<std::string, Value>>;

class Explainer {
 public:
  static constexpr int DEFAULT_GRID_RESOLUTION = 10;
  static constexpr std::string_view KEY_CATEGORICAL_FEATURES = "categorical";
  static constexpr std::string_view KEY_QUANTILE_BINS = "quantile-bin";
  static constexpr std::string_view LABEL_PREFIX_CLASS = "p_";
  static constexpr std::string_view LABEL_REGRESSION = "p_0";

  virtual ~Explainer() = default;
  Explainer(const Explainer&) = delete;
  Explainer& operator=(const Explainer&) = delete;

  virtual std::string explainer_type() const { return explainer_type_; }
  const std::string& explainer_name() const { return explainer_name_; }
  const std::shared_ptr<InterpretableModel>& interpretable_model() const { return i_model_; }
  ExplainerDiagnostics& diagnostics() { return diagnostics_; }
  const ExplainerDiagnostics& diagnostics() const { return diagnostics_; }

  // A value stored by set_params under a name without a setter; none when absent.
  Value attribute(std::string_view name) const;

  // The class label of prediction column `c`: "p_" followed by c.
  static std::string class_label(std::size_t c);

 protected:
  Explainer(std::string explainer_name, std::string explainer_type,
            std::shared_ptr<InterpretableModel> interpretable_model = nullptr);

  // Assigns each keyword whose name is listed, in the caller's order, through
  // set_param; the others are skipped without a message.
  void set_params(const std::vector<std::string>& parameter_names, const Kwargs& kwargs);
  // The setter of one named setting. The base keeps the value as an attribute;
  // a derived class checks and keeps the names it owns and hands the rest on.
  virtual void set_param(const std::string& name, const Value& value);

  // The predict method given, else the held model's; ValueError when neither.
  PredictMethod explainer_precondition(const PredictMethod& predict_method) const;

 private:
  std::string explainer_name_;
  std::string explainer_type_;
  std::shared_ptr<InterpretableModel> i_model_;
  ExplainerDiagnostics diagnostics_;
  core::OrderedMap<std::string, Value> attributes_;
};

// Explainers of rows or batches of rows (ICE).
class ObservationExplainer : public Explainer {
 protected:
  ObservationExplainer(std::string name, std::string explainer_type,
                       std::shared_ptr<InterpretableModel> interpretable_model = nullptr)
      : Explainer(std::move(name), std::move(explainer_type), std::move(interpretable_model)) {}
};

// Explainers of a whole data set (H-statistic, partial dependence, LOCO).
class DatasetExplainer : public Explainer {
 protected:
  DatasetExplainer(std::string name, std::string explainer_type,
                   std::shared_ptr<InterpretableModel> interpretable_model = nullptr)
      : Explainer(std::move(name), std::move(explainer_type), std::move(interpretable_model)) {}
};

}  // namespace lumex::explanation
