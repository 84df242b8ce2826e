#pragma once
// Scaffolding of the evolution tests: the engine started on a private data
// directory, gene and individual builders over the kinds this build can make
// (the filter and frequency genes), and a small importance table.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/value.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/error_message.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/genes/pool.h"

namespace vennelcore::evolution::testing {

using core::Value;
using core::ValueMap;

class EvolutionTest : public test_support::EngineTest {
 protected:
  EvolutionTest() : EngineTest("vz_evolution_") {}
  void SetUp() override {
    EngineTest::SetUp();
    // Target encoding off: the library holds the filter and frequency kinds.
    set("enable_target_encoding", Value(false));
  }
};

inline Value texts(const std::vector<std::string>& names) {
  Value::List out;
  for (const std::string& n : names) out.emplace_back(n);
  return Value::list(std::move(out));
}

inline GenePtr filter_gene(const std::string& col) {
  return std::make_shared<genes::Gene>(
      genes::gene_class("FilterGene"),
      ValueMap{{Value("num_cols"), texts({col})}, {Value("output_features_to_drop"), Value::list()}});
}

inline GenePtr frequent_gene(const std::string& col, bool norm = false, std::int64_t seed = 1) {
  return std::make_shared<genes::Gene>(genes::gene_class("FrequentGene"),
                                       ValueMap{{Value("cat_cols"), texts({col})},
                                                {Value("norm"), Value(norm)},
                                                {Value("random_state"), Value(seed)},
                                                {Value("output_features_to_drop"), Value::list()}});
}

// A text gene on one column, its other parameters at their defaults.
inline GenePtr text_gene(const std::string& col, std::optional<std::int64_t> max_features = std::nullopt) {
  const genes::GeneClass& k = genes::gene_class("TextGene");
  ValueMap p = k.get_default_params();
  p.set(Value("txt_cols"), texts({col}));
  p.set(Value("output_features_to_drop"), Value::list());
  p.set(Value("random_state"), Value(1));
  if (max_features) p.set(Value("max_features"), Value(*max_features));
  return std::make_shared<genes::Gene>(k, p);
}

inline genes::ColumnMap small_columns() {
  return {{"numeric", {"x1", "x2", "x3"}}, {"categorical", {"c1", "c2"}}};
}

inline genes::GenePool library_pool(std::int64_t nclasses = 1,
                                    std::optional<std::string> booster = std::nullopt) {
  return genes::GenePool::make({.nclasses = nclasses,
                                .interpretability = 5,
                                .booster = std::move(booster),
                                .col_dict = small_columns(),
                                .train_shape = genes::TrainShape{100, 5}});
}

// An individual over the small columns, seeded, without initial genes
// unless asked.
inline IndividualPtr make_individual(const genes::GenePool& pool, std::int64_t seed = 7,
                                     bool activate = false, Value param = Value()) {
  return Individual::make({.columns = std::make_shared<genes::ColumnMap>(small_columns()),
                           .num_classes = 1,
                           .genepool = &pool,
                           .activate = activate,
                           .seed = seed,
                           .accuracy = 5,
                           .time_tolerance = 5,
                           .interpretability = 5,
                           .train_shape = genes::TrainShape{100, 5},
                           .param = std::move(param)});
}

// Feature rows "<gene>_<name>" with the given gains, one original column each.
inline ImportancePtr importance_of(const std::vector<std::tuple<std::int64_t, std::string, double>>& rows) {
  auto imp = std::make_shared<ExtendedImportance>();
  for (const auto& [gid, name, gain] : rows)
    imp->longs.push_back({.LInteraction = std::to_string(gid) + "_" + name,
                          .LLevel = 1,
                          .LGain = gain,
                          .LUnnormalizedGain = gain,
                          .geneid = gid,
                          .FeatInteraction = {name}});
  return imp;
}

using test_support::message_of;
using test_support::message_raised_from;

}  // namespace vennelcore::evolution::testing
