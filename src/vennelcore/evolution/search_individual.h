#pragma once
// What the feature search (tournaments, the evolution loop, the dead-gene
// clean-up and the feature brain) needs of an individual. The search holds
// individuals as shared pointers to this interface and compares them by
// identity; an adapter over the engine's `Individual` implements it, and the
// tests use small individuals of their own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::genes {
class Gene;
}

namespace vennelcore::evolution {

class BestGenesPool;

class SearchIndividual {
 public:
  virtual ~SearchIndividual() = default;

  // Validation score and its deviation; none until scored.
  virtual std::optional<double> score() const = 0;
  virtual std::optional<double> score_sd() const = 0;

  // Feature styles and model family (the "booster" entry of the searched
  // model parameters; none when there is none).
  virtual std::optional<int> interpretability() const = 0;
  virtual bool num_as_cat() const = 0;
  virtual bool basesimple() const = 0;
  virtual bool do_te() const = 0;
  virtual std::optional<std::string> booster() const = 0;
  // Number of active genes.
  virtual std::int64_t genome_len() const = 0;

  // One mutation step in place; clears the score.
  virtual void mutate(std::int64_t epoch, bool allow_perturb_xgb) = 0;
  // A deep copy whose own generator is seeded with `seed`.
  virtual std::shared_ptr<SearchIndividual> deepcopy_seedupdate(std::int64_t seed) const = 0;

  // Model parameters: empty maps are filled from the experiment's.
  virtual bool xgb_parms_empty() const = 0;
  virtual void set_xgb_parms(const core::Value& param) = 0;
  virtual bool special_parms_empty() const = 0;
  virtual void set_special_parms_from_full_params(const core::Value& param) = 0;

  // The feature descriptions scoring recorded (their identity texts).
  virtual std::vector<std::string> feature_desc() const = 0;
  virtual void set_best_genes_pool(std::shared_ptr<BestGenesPool> pool) = 0;

  // The genes of the genome (`dead`: the pruned ones), for the cache clean-up.
  virtual std::vector<const genes::Gene*> genes(bool dead) const = 0;

  // Written by the tournament step: the position in the population.
  std::optional<std::int64_t> indiv_id;
};

using IndividualPtr = std::shared_ptr<SearchIndividual>;
using Population = std::vector<IndividualPtr>;

}  // namespace vennelcore::evolution
