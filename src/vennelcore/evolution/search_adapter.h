#pragma once
// The engine's `Individual` seen by the feature search: an adapter per
// individual (the search compares adapters by identity, so each individual
// is wrapped once and its offspring get adapters of their own), the
// population builder of the loop over `get_population`, and the brain's
// codec over the individual's object files.

#include <memory>

#include "vennelcore/evolution/brain.h"
#include "vennelcore/evolution/individual.h"
#include "vennelcore/evolution/initial_population.h"
#include "vennelcore/evolution/search_individual.h"
#include "vennelcore/evolution/suggest_pipeline.h"

namespace vennelcore::evolution {

class IndividualAdapter : public SearchIndividual {
 public:
  explicit IndividualAdapter(IndividualPtr ind) : ind_(std::move(ind)) {}
  const IndividualPtr& individual() const { return ind_; }

  std::optional<double> score() const override { return ind_->score(); }
  std::optional<double> score_sd() const override { return ind_->score_sd(); }
  std::optional<int> interpretability() const override { return ind_->interpretability; }
  bool num_as_cat() const override { return ind_->num_as_cat; }
  bool basesimple() const override { return ind_->basesimple; }
  bool do_te() const override { return ind_->do_te; }
  std::optional<std::string> booster() const override;
  std::int64_t genome_len() const override { return static_cast<std::int64_t>(ind_->get_genome_len()); }
  void mutate(std::int64_t epoch, bool allow_perturb_xgb) override { ind_->mutate(epoch, allow_perturb_xgb); }
  std::shared_ptr<SearchIndividual> deepcopy_seedupdate(std::int64_t seed) const override;
  bool xgb_parms_empty() const override;
  void set_xgb_parms(const core::Value& param) override { ind_->set_xgb_parms(param); }
  bool special_parms_empty() const override;
  void set_special_parms_from_full_params(const core::Value& param) override {
    ind_->set_special_parms_from_full_params(param);
  }
  std::vector<std::string> feature_desc() const override;
  void set_best_genes_pool(std::shared_ptr<BestGenesPool> pool) override {
    ind_->best_genes_pool = std::move(pool);
  }
  std::vector<const genes::Gene*> genes(bool dead) const override;

  // Brain: the same column groups (every column of the candidate's group
  // known to the reference), class count, target, time-series presence and
  // an interpretability not below the reference's.
  bool similar(const SearchIndividual& other, const BrainContext& ctx) const override;
  // Marks the import, takes the reference's keyword options, clears the
  // ladders and the cache paths the genes recorded for their old experiment,
  // keeps the stored score as the brain score and clears the live one unless
  // resuming.
  std::shared_ptr<SearchIndividual> set_as_brain(const SearchIndividual& ref, const BrainContext& ctx,
                                                 const std::string& resumed_experiment_id,
                                                 const std::string& file) override;
  std::optional<double> brain_score() const override { return brain_score_; }
  std::optional<double> brain_score_sd() const override { return brain_score_sd_; }
  std::optional<std::string> brain_score_f_name() const override { return brain_score_f_name_; }
  core::Value get_useful_data() const override;
  core::Value get_for_json() const override;

 private:
  IndividualPtr ind_;
  std::optional<double> brain_score_, brain_score_sd_;
  std::optional<std::string> brain_score_f_name_;
};

SearchIndividualPtr wrap(IndividualPtr ind);
Population wrap_all(const std::vector<IndividualPtr>& pop);
// The individuals behind adapters (TypeError for anything else).
std::vector<IndividualPtr> unwrap_all(const Population& pop);

// The loop's population builder: `base` with the request's count, base,
// limits, knobs, model parameters and seed.
std::function<Population(const PopulationRequest&)> population_builder(GetPopulationArgs base);

// Object files of individuals and populations, read as untrusted (one
// attempt, checked envelope, registered types only).
BrainCodec individual_brain_codec();

}  // namespace vennelcore::evolution
