#pragma once
// The starting population of the feature search and of the tuning phases:
// one base individual, fresh individuals built from gene pools of their own,
// and clones of the base that are re-seeded and mutated once; the higher the
// accuracy knob, the larger the share of fresh ones. Every individual built
// from scratch is first brought within the caller's gene and feature limits.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::evolution {

// Grows (one mutation step) or prunes (random unprotected genes, drawn with
// the process-wide Python generator) the active genes towards `ngenes_start`,
// or into the individual's own limits when it is absent, then records the
// limits. A limit left absent is not checked and not recorded.
void pre_prune_add(Individual& indiv, std::optional<std::int64_t> ngenes_max,
                   std::optional<std::int64_t> ngenes_min, std::optional<std::int64_t> ngenes_start,
                   std::optional<std::int64_t> nfeatures_max, std::optional<std::int64_t> nfeatures_min,
                   std::optional<std::int64_t> nfeatures_start, const logging::LoggerArg& logger);

struct GetPopulationArgs {
  logging::LoggerArg logger;
  std::int64_t num = 1;
  std::int64_t num_classes = 1;
  ColumnMapPtr col_dict;
  std::optional<std::string> target;
  std::shared_ptr<transformers::TargetStep> target_transform;
  std::optional<std::int64_t> random_state;  // required
  bool dummy = false;
  bool basesimple = true;
  std::int64_t default_factor = 1;
  std::optional<std::int64_t> ngenes_min, ngenes_max, ngenes_start;
  std::optional<std::int64_t> nfeatures_min, nfeatures_max, nfeatures_start;
  std::optional<int> accuracy, time_tolerance, interpretability;
  IndividualPtr base_indiv;
  std::shared_ptr<const genes::TimeSeriesGeneInfo> tsgi;
  bool num_as_cat = true;
  bool do_te = true;
  ImportancePtr importance;
  core::Value param;                             // its "booster" chooses the pools' booster
  std::optional<genes::TrainShape> train_shape;  // required
  core::ValueMap kwargs;
};

// The base first, then the fresh individuals, then the clones: exactly `num`
// individuals (the base alone for `num` below 1).
std::vector<IndividualPtr> get_population(const GetPopulationArgs& args);

// "Created <type> individual with genome of length=<n>" (and the genes at
// data level when `debug_indiv` is on).
void report_indiv_add(const logging::LoggerArg& logger, const Individual& indiv, const std::string& type);

}  // namespace vennelcore::evolution
