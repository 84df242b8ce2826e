/*
 * Produces sorted name lists and text lines from the gene catalogue. Most functions gather a list
 * of kinds, from the registry or from a pool built for the given knobs, and hand it to list_of,
 * which reduces it to distinct names. The provider for the configuration presets takes the same
 * path but builds its own rows, because it runs while the settings are still loading.
 */
#include "vennelcore/genes/listings.h"

#include <algorithm>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/config/presets.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/genes/pool.h"

namespace vennelcore::genes {

namespace {

// Sorting comes first because std::unique only removes neighbouring repeats.
std::vector<std::string> sorted_unique(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Several kinds may share a transformer, so the name lists can be shorter than `classes` and their
// positions do not correspond. `classes` keeps the order it was given in.
Listing list_of(const GeneClassList& classes) {
  std::vector<std::string> t, g;
  for (GeneClassRef c : classes) {
    t.push_back(c->transformer_name);
    g.push_back(c->name);
  }
  return {
      .transformers = sorted_unique(std::move(t)), .genes = sorted_unique(std::move(g)), .classes = classes};
}

std::string flag(const std::optional<bool>& v) {
  return v ? (*v ? "T" : "F") : "-";
}

std::string count_rule(const GeneClass& c) {
  switch (c.count_rule) {
    case CountRule::Base:
      return "base";
    case CountRule::One:
      return "one";
    case CountRule::NeuralNet:
      return fmt::format("nn{}", c.count_upper);
  }
  // Reached only by a value outside the enum.
  return "?";
}

}  // namespace

std::vector<std::string> catalogue_listing() {
  std::vector<std::string> lines;
  // Withheld rows are listed too. A kind with default fields ends in "numeric 1-8 p0 w1.0 mc- cl-
  // e-1 clean base reg" followed by on or off. Each row must have its transformer pointer set, as
  // transformer_info dereferences it.
  for (const GeneClass& c : gene_catalogue())
    lines.push_back(fmt::format(
        "{} {} {} {} {}-{} p{} w{} mc{} cl{} e{} {} {} {} {}", c.name, c.parent, c.transformer_name,
        c.coltype, c.mincols, c.maxcols, c.maxperturb, py_float_repr(c.prob), flag(c.for_multiclass),
        flag(c.classification), c.start_epoch, c.clean_dead ? "clean" : "keep", count_rule(c),
        c.in_registry ? "reg" : "withheld", c.transformer_info().enabled() ? "on" : "off"));
  return lines;
}

std::vector<std::string> get_all_text_transformers() {
  std::vector<std::string> names;
  for (GeneClassRef c : all_genes())
    if (c->coltype == "text") names.push_back(c->transformer_name);
  return sorted_unique(std::move(names));
}

Listing get_all_transformers() {
  return list_of(all_genes());
}

Listing knobs_to_transformers(std::optional<int> accuracy, std::optional<int> time_tolerance,
                              std::optional<int> interpretability, bool time_series,
                              const TrainShape& train_shape) {
  // Overrides the caller's value, so it must run before the pool is built.
  if (config::config().get_string("recipe") == "compliant") interpretability = 10;
  // A null pointer tells the pool that the experiment is not a time series.
  std::shared_ptr<const TimeSeriesGeneInfo> tsgi;
  if (time_series) tsgi = std::make_shared<TimeSeriesGeneInfo>();
  const GenePool pool(all_genes(), accuracy, time_tolerance, interpretability, std::nullopt, tsgi, true,
                      train_shape);
  return list_of(pool.restricted_geneclasses());
}

void install_gene_names_provider() {
  // The presets ask while the settings are being loaded: the names do not
  // depend on the settings, so they come from rows built on placeholders.
  config::set_gene_names_provider([] {
    core::ValueMap placeholders;
    for (const char* key : {"te_bin_list", "woe_bin_list", "ohe_bin_list"})
      placeholders.set(core::Value(key), core::Value::list());
    placeholders.set(core::Value("holiday_country"), core::Value(""));
    placeholders.set(core::Value("tensorflow_max_epochs_nlp"), core::Value(1));
    placeholders.set(core::Value("prob_lagsinteraction"), core::Value(1.0));
    placeholders.set(core::Value("prob_lagsaggregates"), core::Value(1.0));
    // The registry below holds pointers into this vector, so it must not grow or be moved from
    // while they are in use.
    const std::vector<GeneClass> rows = build_gene_catalogue(config::Config(std::move(placeholders)));
    GeneClassList registry;
    for (const GeneClass& row : rows)
      if (row.in_registry) registry.push_back(&row);
    Listing all = list_of(registry);
    // Only the names are handed out: the pointers in all.classes refer to rows, which is destroyed
    // when the lambda returns.
    return config::GeneCatalogueNames{.transformers = std::move(all.transformers),
                                      .genes = std::move(all.genes)};
  });
}

}  // namespace vennelcore::genes
