/*
 * Narrows a list of gene classes through a chain of filters driven by the arguments and the
 * configuration. restrict_gene_classes runs them in sequence, each taking the list the one before
 * it left. Most filters call restore_cat, which appends FrequentGene when no categorical class is
 * present, so a class removed by one step can return in the next. The order of the steps and of
 * the emptiness checks between them therefore affects the result.
 */
#include "vennelcore/genes/restrict.h"

#include <algorithm>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/literal.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/genes/messages.h"

namespace vennelcore::genes {

namespace {

bool is_categorical(const GeneClass& cls) {
  return cls.coltype == "cat" || cls.coltype == "categorical" || cls.coltype == "ohe_categorical";
}

// Copies the matching classes into a new list in their old order and leaves the input as it was.
template <class Keep>
GeneClassList keep_if(const GeneClassList& classes, Keep keep) {
  GeneClassList out;
  for (GeneClassRef c : classes)
    if (keep(*c)) out.push_back(c);
  return out;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<std::string> setting_names(std::string_view key) {
  core::Value v = config::config().get(key);
  if (v.is_string()) {
    // Blank text means no names and is caught here, before the literal parser sees it.
    if (v.as_string().find_first_not_of(" \t\n") == std::string::npos) return {};
    v = core::parse_py_literal(v.as_string());
  }
  std::vector<std::string> out;
  if (v.is_sequence()) {
    // Text such as "['A', 'B']" parses to a sequence and gives A and B; elements that are not
    // strings are turned into text. A value that is neither sequence nor string gives no names.
    for (const core::Value& e : v.as_sequence()) out.push_back(e.is_string() ? e.as_string() : py_str(e));
  } else if (v.is_string()) {
    out.push_back(v.as_string());
  }
  return out;
}

// Changes the list in place and returns the same reference. Callers that pass a local list must
// return it by value, as the filters here do.
GeneClassList& restore_cat(GeneClassList& classes) {
  const bool any =
      std::any_of(classes.begin(), classes.end(), [](GeneClassRef c) { return is_categorical(*c); });
  if (!any) classes.push_back(&gene_class("FrequentGene"));
  return classes;
}

GeneClassList restrict_by_booster(const GeneClassList& classes, const std::optional<std::string>& booster) {
  GeneClassList out = keep_if(classes, [&](const GeneClass& c) {
    // Without a booster every class passes. The fallback added afterwards is not tested against
    // the booster.
    return !booster || c.transformer_info().flags.allows_booster(*booster);
  });
  return restore_cat(out);
}

GeneClassList restrict_by_interp(const GeneClassList& classes, int interpretability) {
  GeneClassList out = keep_if(classes, [&](const GeneClass& c) {
    return c.transformer_info().flags.admits_interpretability(interpretability);
  });
  return restore_cat(out);
}

// Adds no fallback, so the result can be empty; restrict_gene_classes relies on that to notice
// when nothing is left.
GeneClassList restrict_by_vexo(const GeneClassList& classes) {
  if (!config::config().get_bool("make_vexo_scoring_pipeline")) return classes;
  return keep_if(classes, [](const GeneClass& c) { return c.transformer_info().flags.vexo; });
}

GeneClassList restrict_by_blacklist(GeneClassList& classes) {
  // The fallback runs before the lists are applied, so a black-listed FrequentGene is removed and
  // stays out of the result.
  restore_cat(classes);
  const std::vector<std::string> transformers = setting_names("black_list_transformers");
  const std::vector<std::string> genes = setting_names("black_list_genes");
  GeneClassList out =
      keep_if(classes, [&](const GeneClass& c) { return !contains(transformers, c.transformer_name); });
  return keep_if(out, [&](const GeneClass& c) { return !contains(genes, c.name); });
}

GeneClassList restrict_by_train_shape(GeneClassList& classes, const TrainShape& train_shape) {
  restore_cat(classes);
  const double cells = static_cast<double>(train_shape.first) * static_cast<double>(train_shape.second);
  // The limit is strict: a table with exactly the threshold number of cells keeps its one-hot
  // classes.
  if (!(cells > config::config().get_double("statistical_threshold_data_size_large"))) return classes;
  return keep_if(classes,
                 [](const GeneClass& c) { return c.name != "OHESingleGene" && c.name != "OHEMultiGene"; });
}

GeneClassList restrict_by_no_target_encoding(GeneClassList& classes) {
  restore_cat(classes);
  return keep_if(classes,
                 [](const GeneClass& c) { return !c.transformer_info().flags.target_encoding_based; });
}

GeneClassList restrict_by_is_enabled(GeneClassList& classes) {
  restore_cat(classes);
  return keep_if(classes, [](const GeneClass& c) { return c.transformer_info().enabled(); });
}

GeneClassList restrict_by_no_holiday(GeneClassList& classes) {
  restore_cat(classes);
  return keep_if(classes, [](const GeneClass& c) { return c.name != "HolidayGene"; });
}

GeneClassList restrict_gene_classes(const GeneClassList& classes, std::optional<int> interpretability,
                                    const std::optional<std::string>& booster, const TimeSeriesGeneInfo* tsgi,
                                    bool /*do_te*/, const TrainShape& train_shape) {
  auto&& cfg = config::config();
  GeneClassList work = restrict_by_booster(classes, booster);
  // Raised even for an empty class list, because the check does not depend on what the booster
  // filter left.
  if (!interpretability)
    raise<TypeError>(fmt::format(fmt::runtime(messages::kInterpretabilityMissing), "None"));
  work = restrict_by_interp(work, *interpretability);
  work = restrict_by_vexo(work);
  // Must come before the next filter, whose fallback would add FrequentGene and hide that nothing
  // was left. An empty input is let through.
  if (!classes.empty() && work.empty()) raise<ValueError>(std::string(messages::kVexoLeftNone));
  work = restrict_by_train_shape(work, train_shape);
  // A time-series record rules out target encoding whatever the setting says.
  if (tsgi != nullptr || !cfg.get_bool("enable_target_encoding")) work = restrict_by_no_target_encoding(work);
  work = restrict_by_is_enabled(work);
  if (!cfg.get_bool("holiday_features")) work = restrict_by_no_holiday(work);
  // Stable, so classes that share a transformer name keep their relative order and the result is
  // repeatable.
  std::stable_sort(work.begin(), work.end(),
                   [](GeneClassRef a, GeneClassRef b) { return a->transformer_name < b->transformer_name; });
  // Also placed ahead of a fallback, which would otherwise fill the empty list.
  if (!classes.empty() && work.empty()) raise<ValueError>(std::string(messages::kBlackListLeftNone));
  restore_cat(work);
  work = restrict_by_blacklist(work);
  // No fallback follows this step, so at effort 0 the result may have no categorical class, or no
  // class at all.
  if (cfg.get_int("feature_engineering_effort") == 0) {
    auto it =
        std::find_if(work.begin(), work.end(), [](GeneClassRef c) { return c->name == "FrequentGene"; });
    if (it != work.end()) work.erase(it);
  }
  // A test setting (benches of the tuning's fits): numeric columns as they
  // are, categorical ones through the frequency encoding they always keep.
  if (cfg.get_bool("debug_original_columns_genes_only"))
    work = keep_if(work, [](const GeneClass& c) { return c.name == "FilterGene" || c.name == "FrequentGene"; });
  return work;
}

}  // namespace vennelcore::genes
