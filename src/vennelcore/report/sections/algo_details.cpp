// The libraries behind each algorithm the tuning tries: the "lightgbm"
// family runs on XGBoost's histogram booster with leaf-wise growth through
// a transcription of its parameters, RuleFit reads its rules from those
// trees and fits them with the engine's own stochastic gradient descent,
// the network models run on libtorch, FTRL on framekit. The
// argument lists are the names those transcriptions accept.
#include <algorithm>

#include "vennelcore/core/version.h"
#include "vennelcore/models/lightgbm/full_params.h"
#include "vennelcore/models/networks/backend.h"
#include "vennelcore/models/networks/loader.h"
#include "vennelcore/models/xgboost/library_info.h"
#include "vennelcore/report/sections/alternative_models.h"

namespace vennelcore::report {

namespace {

constexpr std::string_view kXgbDoc = "XGBoost: Scalable and Flexible Gradient Boosting";
constexpr std::string_view kLgbDoc =
    "XGBoost's histogram booster with leaf-wise growth, driven by a transcription of LightGBM's parameters";
constexpr std::string_view kLearnkitDoc =
    "The engine's sparse linear fits: stochastic gradient descent with an L1 or L2 penalty";
constexpr std::string_view kTorchDoc = "PyTorch's C++ front end: tensors and neural networks";
constexpr std::string_view kFrameworkDoc =
    "framekit: the engine's columnar frames and FTRL-Proximal learner over hashed features";

// The rule model's own arguments, taken before its trees are fitted.
constexpr std::string_view kRuleFitArgs[] = {
    "verbose", "n_rules", "alpha", "sgd_learning_rate", "sgd_learning_rate_schema", "model_type"};
// Listed exactly as given, since set_all_algo_details marks a name optimized only where the tuning
// table has a column with the same spelling.
constexpr std::string_view kFtrlArgs[] = {"alpha", "beta",    "lambda1",     "lambda2",
                                          "nbins", "nepochs", "interactions"};
constexpr std::string_view kLinearArgs[] = {"lambda",    "alpha",      "updater",
                                            "objective", "base_score", "eval_metric"};
constexpr std::string_view kTreeArgs[] = {"n_estimators",     "max_depth",         "min_child_weight",
                                          "learning_rate",    "subsample",         "max_delta_step",
                                          "colsample_bytree", "colsample_bylevel", "scale_pos_weight"};

// Works on plain arrays as well as containers, because std::begin and std::end accept both. The
// match is exact and case-sensitive.
template <class R>
bool among(const R& names, std::string_view n) {
  return std::find(std::begin(names), std::end(names), n) != std::end(names);
}

// The algorithm column carries the booster name while the package stays "xgboost", so several
// families can share the library and still get a row each. The lightgbm branch overwrites the
// documentation set here.
PackageRow xgboost_row(const std::string& algo) {
  return {.algorithm = algo,
          .package = "xgboost",
          .version = models::xgboost_version(),
          .documentation = std::string(kXgbDoc)};
}

}  // namespace

// Maps one booster name to its arguments and package rows. A name that matches no branch falls
// through and returns both lists empty instead of throwing. Arguments keep the order of their
// source lists and are not deduplicated here; the caller drops repeats.
AlgorithmLibraries algorithm_libraries(const std::string& booster) {
  AlgorithmLibraries out;
  // The parameter is the list to leave out, not the list to keep. A name in it that the classifier
  // does not have simply has no effect.
  const auto xgb_args = [&](const auto& except) {
    for (const auto& n : models::xgb_classifier_arg_names())
      if (!among(except, n)) out.arguments.emplace_back(n);
  };
  const auto lgb_args = [&] {
    for (const auto& p : models::lightgbm_named_params()) out.arguments.emplace_back(p.name);
  };
  if (booster == "gbtree") {
    // Trees leave out the linear names and the linear booster leaves out the tree names, so
    // "max_depth" can appear for gbtree but not for gblinear.
    xgb_args(kLinearArgs);
    out.packages.push_back(xgboost_row(booster));
  } else if (booster == "gblinear") {
    xgb_args(kTreeArgs);
    out.packages.push_back(xgboost_row(booster));
  } else if (booster == "lightgbm" || booster == "rulefit") {
    lgb_args();
    PackageRow row = xgboost_row(booster);
    // Must precede the push_back, which copies the row.
    row.documentation = std::string(kLgbDoc);
    out.packages.push_back(row);
    // RuleFit keeps everything the lightgbm branch added and appends its own six names after it.
    // It ends with two package rows, one for the library that grows the trees and one for the
    // linear fit over the rules.
    if (booster == "rulefit") {
      for (const auto& n : kRuleFitArgs) out.arguments.emplace_back(n);
      out.packages.push_back({.algorithm = booster,
                              .package = "vennel learnkit",
                              .version = std::string(core::kEngineVersion),
                              .documentation = std::string(kLearnkitDoc)});
    }
  } else if (booster == "tensorflow") {
    // No argument names are added for the network models, so their argument table has no rows. The
    // version is asked of the backend at run time.
    out.packages.push_back({.algorithm = booster,
                            .package = "libtorch",
                            .version = models::network_backend().version(),
                            .documentation = std::string(kTorchDoc)});
  } else if (booster == "ftrl") {
    for (const auto& n : kFtrlArgs) out.arguments.emplace_back(n);
    // framekit is reported under the engine's version, as the linear learner above is.
    out.packages.push_back({.algorithm = booster,
                            .package = "framekit",
                            .version = std::string(core::kEngineVersion),
                            .documentation = std::string(kFrameworkDoc)});
  }
  return out;
}

}  // namespace vennelcore::report
