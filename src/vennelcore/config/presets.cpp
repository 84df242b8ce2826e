#include "vennelcore/config/presets.h"

#include <mutex>
#include <string_view>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::config {

namespace {

std::mutex& provider_mutex() {
  static std::mutex m;
  return m;
}
GeneNamesProvider& provider() {
  static GeneNamesProvider p;
  return p;
}

bool contains_any(const std::string& name, std::initializer_list<std::string_view> parts) {
  for (auto p : parts) {
    if (name.find(p) != std::string::npos) return true;
  }
  return false;
}

Value names_list(const std::vector<std::string>& names) {
  Value::List items;
  for (const auto& n : names) items.emplace_back(n);
  return Value::list(std::move(items));
}

struct Row {
  double bound;
  bool set_probs;
  double add, prune, perturb, addbest, tune;
};

}  // namespace

void set_gene_names_provider(GeneNamesProvider p) {
  std::lock_guard lock(provider_mutex());
  provider() = std::move(p);
}

GeneCatalogueNames all_transformer_and_gene_names() {
  GeneNamesProvider p;
  {
    std::lock_guard lock(provider_mutex());
    p = provider();
  }
  return p ? p() : GeneCatalogueNames{};
}

std::string list_literal(const std::vector<std::string>& names) {
  return py_repr(names_list(names));
}

void apply_feature_engineering_effort(ValueMap& params, const Config& config) {
  if (const Value* effort_v = params.find(Value("feature_engineering_effort"))) {
    const GeneCatalogueNames names = all_transformer_and_gene_names();
    if (!effort_v->is_number()) {
      throw TypeError("'<=' not supported between instances of '" + effort_v->type_name() + "' and 'int'");
    }
    const double e = effort_v->as_double();
    static constexpr Row rows[] = {
        {0, true, 0.0, 0.0, 1.0, 0.0, 1.0},  {1, true, 0.0, 0.0, 1.0, 0.0, 1.0},
        {2, true, 0.0, 0.0, 1.0, 0.0, 0.8},  {3, true, 0.0, 0.0, 1.0, 0.0, 0.7},
        {4, true, 0.5, 0.5, 0.5, 0.5, 0.5},  {5, false, 0, 0, 0, 0, 0},
        {7, true, 0.5, 0.5, 0.25, 0.5, 0.4}, {8, true, 0.5, 0.5, 0.25, 0.5, 0.3},
        {10, true, 0.5, 0.5, 0.0, 0.5, 0.1},
    };
    for (const Row& row : rows) {
      if (!(e <= row.bound)) continue;
      if (row.set_probs) {
        params.set(Value("prob_add_genes"), Value(row.add));
        params.set(Value("prob_prune_genes"), Value(row.prune));
        params.set(Value("prob_perturb_xgb"), Value(row.perturb));
        params.set(Value("prob_addbest_genes"), Value(row.addbest));
        params.set(Value("prob_tune_model_vs_features"), Value(row.tune));
      }
      const auto filter = [](const std::vector<std::string>& in, auto keep) {
        std::vector<std::string> out;
        for (const auto& n : in) {
          if (keep(n)) out.push_back(n);
        }
        return out;
      };
      // Black lists are written as list-literal texts; the next
      // post-processing turns them back into lists.
      if (row.bound == 0) {
        const auto keep = [](const std::string& n) { return !contains_any(n, {"Filter", "Identity"}); };
        params.set(Value("black_list_transformers"), Value(list_literal(filter(names.transformers, keep))));
        params.set(Value("black_list_genes"), Value(list_literal(filter(names.genes, keep))));
        params.set(Value("num_as_cat"), Value(false));
      } else if (row.bound == 1) {
        const auto keep = [](const std::string& n) {
          return !contains_any(n, {"Filter", "Identity", "Frequent"});
        };
        params.set(Value("black_list_transformers"), Value(list_literal(filter(names.transformers, keep))));
        params.set(Value("num_as_cat"), Value(false));
      } else if (row.bound == 2) {
        const auto keep = [](const std::string& n) { return contains_any(n, {"Text", "Txt"}); };
        params.set(Value("black_list_transformers"), Value(list_literal(filter(names.transformers, keep))));
      } else if (row.bound == 7) {
        params.set(Value("mutation_rate"), Value(5));
      } else if (row.bound == 8 || row.bound == 10) {
        params.set(Value("mutation_rate"), Value(5));
        params.set(Value("extra_mutation_level"), Value(3));
        params.set(Value("varimp_threshold_at_interpretability_10"), Value(1e-30));
      }
      break;
    }
  }
  const Value* recipe = params.find(Value("recipe"));
  if (recipe && *recipe == Value("compliant")) {
    params.set(Value("enable_glm"), Value(config.get("enable_glm") == Value("off") ? "off" : "on"));
    params.set(Value("enable_rulefit"), Value(config.get("enable_rulefit") == Value("off") ? "off" : "auto"));
    for (std::string_view key :
         {"enable_tensorflow", "enable_ftrl", "enable_lightgbm", "enable_rf", "enable_xgboost"}) {
      params.set(Value(key), Value("off"));
    }
    params.set(Value("num_as_cat"), Value(false));
    params.set(Value("fixed_ensemble_level"), Value(0));
    params.set(Value("feature_brain_level"), Value(0));
    params.set(Value("max_feature_interaction_depth"), Value(1));
    params.set(Value("target_transformer"), Value("identity"));
    params.set(Value("tournament_style"), Value("uniform"));
    params.set(Value("check_distribution_shift"), Value(false));
  }
}

Knobs override_parameters_with_config(const Value& accuracy, const Value& time_tolerance,
                                      const Value& interpretability) {
  const auto c = config().snapshot();
  if (c->contains("recipe") && c->get("recipe") == Value("compliant"))
    return {accuracy, time_tolerance, Value(10)};
  return {accuracy, time_tolerance, interpretability};
}

}  // namespace vennelcore::config
