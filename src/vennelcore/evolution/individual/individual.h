#pragma once
// One candidate of the genetic feature search: a genome of genes, the gene
// library it draws new genes from, the parameters of the model trained on
// its features, the experiment's knobs and limits, the results of its last
// scoring, one holdout ladder per validation fold, its annealed growth
// probabilities and its provenance in the feature brain.
//
// Individuals live behind std::shared_ptr and are compared by identity.
// Fields that the system shares on purpose are shared pointers: the column
// map, the defaults pool and the time-series record (the caller's objects
// until the individual is copied), the best-genes pool (one per mutation
// step), the drop list shared with the feature union, the target transform
// and the generator (shared by deepcopy_rndupdate). A deep copy is a round
// trip through the stored form, which keeps sharing inside one individual.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/core/value.h"
#include "vennelcore/evolution/individual/best_genes_pool.h"
#include "vennelcore/evolution/individual/genes_table.h"
#include "vennelcore/evolution/individual/genome.h"
#include "vennelcore/evolution/individual/importance.h"
#include "vennelcore/evolution/individual/ladder.h"
#include "vennelcore/genes/factories.h"
#include "vennelcore/genes/pool.h"
#include "vennelcore/genes/time_params.h"
#include "vennelcore/metrics/scorer.h"
#include "vennelcore/records/record.h"
#include "vennelcore/system/runtime_context.h"
#include "vennelcore/transformers/base/feature_union.h"
#include "vennelcore/transformers/base/pipeline_wrapper.h"
#include "vennelcore/transformers/base/target.h"

namespace vennelcore::evolution {

class Individual;
using IndividualPtr = std::shared_ptr<Individual>;
using ColumnMapPtr = std::shared_ptr<genes::ColumnMap>;
using DropList = std::shared_ptr<std::vector<std::string>>;
using PoolPtr = std::shared_ptr<genes::GenePool>;
using FeatureDescPtr = std::shared_ptr<transformers::DescMap>;
using ImportancePtr = std::shared_ptr<ExtendedImportance>;

// What the pipeline builders hand the feature union.
struct UnionGeneEntry {
  std::string name;  // the gene id in decimal
  std::shared_ptr<transformers::FrameTransformer> transformer;
  std::string key_no_random_state_or_output_features_to_drop;
  std::string key;
};
struct UnionBuild {
  std::vector<UnionGeneEntry> entries;
  std::optional<std::string> target;
  DropList output_features_to_drop_more;
  std::vector<bool> text_type_list;
  std::vector<bool> cnn_type_list;
  std::int64_t seed = 1234;
  std::shared_ptr<system::RundriverRuntimeContext> context;
};
// Makes the union of a pipeline; the default runs the genes one after the
// other in this process. The parallel union installs itself at start-up.
using UnionFactory = std::function<std::shared_ptr<transformers::FeatureUnion>(UnionBuild)>;
void set_union_factory(UnionFactory factory);  // empty: the default
// The preprocessing step of a pipeline from the time-series record's date
// encoder; the default gives none (time-series pipelines install theirs).
using PreprocessingFactory =
    std::function<std::shared_ptr<transformers::FrameTransformer>(const genes::TimeSeriesGeneInfo&)>;
void set_preprocessing_factory(PreprocessingFactory factory);

// Makes a target transform by its class name and parameters. The target
// transforms live in a higher layer, which installs the factory at start-up;
// without one the call fails with NotImplementedError.
using TargetTransformFactory = std::function<std::shared_ptr<transformers::TargetStep>(
    const std::string& name, const core::ValueMap& params)>;
void set_target_transform_factory(TargetTransformFactory factory);
std::shared_ptr<transformers::TargetStep> make_target_transform(const std::string& name,
                                                                const core::ValueMap& params = {});

// The importance views of gene addition.
struct FastGrowRow {
  std::int64_t FeatLevel = 0;
  std::vector<std::string> FeatInteraction;
  double LGain = 0.0;
};
using OGainList = std::vector<std::pair<std::string, double>>;  // column -> share, in order
// What one round of gene additions works out once: the column shares by
// gene class and column type, and each column type's columns in order.
struct OGainCache {
  std::map<std::string, std::optional<OGainList>> shares;
  std::map<std::string, std::vector<std::string>> sorted_columns;
};
struct GenePoolWeights {
  PoolPtr gene_pool;
  std::vector<double> p;
  double psum = 0.0;
};

template <class A>
void save_individual_fields(A& ar, const Individual& ind);
template <class A>
void load_individual_fields(A& ar, Individual& ind);

class Individual {
 public:
  // The constructor's arguments; `columns`, `num_classes`, `genepool`,
  // `seed` and `train_shape` are required in effect.
  struct Args {
    ColumnMapPtr columns;
    std::int64_t num_classes = 1;
    const genes::GenePool* genepool = nullptr;
    PoolPtr defaults_pool = nullptr;
    std::int64_t default_factor = 1;
    std::optional<std::string> target = std::nullopt;
    // A kind to instantiate (factory) or an object to deep-copy.
    std::function<std::shared_ptr<transformers::TargetStep>()> target_transform_kind = nullptr;
    std::shared_ptr<transformers::TargetStep> target_transform = nullptr;
    bool activate = true;
    std::optional<std::int64_t> seed = std::nullopt;
    std::optional<int> accuracy = std::nullopt;
    std::optional<int> time_tolerance = std::nullopt;
    std::optional<int> interpretability = std::nullopt;
    bool basesimple = true;
    bool num_as_cat = true;
    bool do_te = true;
    std::shared_ptr<const genes::TimeSeriesGeneInfo> tsgi = nullptr;
    std::optional<genes::TrainShape> train_shape = std::nullopt;
    core::Value param = core::Value();  // a dict, or none
    core::ValueMap kwargs = {};
  };
  static IndividualPtr make(Args args);

  // --- the record: fields read and written directly by the population code ---
  ColumnMapPtr columns;
  std::int64_t ncol_nonnum_effective = 0;
  std::int64_t ncol_num_effective = 0;
  std::vector<std::string> data_types;
  std::set<std::string> allowed_types;
  genes::TrainShape train_shape{};
  std::optional<int> accuracy;
  std::optional<int> time_tolerance;
  std::optional<int> interpretability;
  bool num_as_cat = true;
  bool do_te = true;
  bool basesimple = true;
  std::int64_t default_factor = 1;
  std::shared_ptr<const genes::TimeSeriesGeneInfo> tsgi;
  core::ValueMap kwargs;
  std::int64_t num_classes = 1;
  std::optional<std::string> target;
  std::shared_ptr<transformers::TargetStep> target_transformer;
  std::int64_t random_state = 0;
  Genome genome;
  PoolPtr library_orig;
  PoolPtr library;
  PoolPtr defaults_pool;
  PoolPtr defaults;
  std::shared_ptr<BestGenesPool> best_genes_pool;
  DropList output_features_to_drop_more = std::make_shared<std::vector<std::string>>();
  std::int64_t frankenstein = 0;
  bool from_brain = false;
  bool derived_from_brain = false;
  std::int64_t from_brain_count = 0;
  std::int64_t derived_from_brain_count = 0;
  std::vector<std::string> brain_file_list;
  std::optional<std::int64_t> ngene;
  std::optional<std::int64_t> nfeature;
  std::optional<std::int64_t> ngenes_min = 1;
  std::optional<std::int64_t> ngenes_max;
  std::int64_t nfeatures_min = 1;
  std::optional<std::int64_t> nfeatures_max;
  std::int64_t grow_counter = 4;
  double grow_prob = 0.0;
  double explore_prob = 0.0;
  double explore_anneal = 0.0;
  std::vector<std::string> fulllist;
  std::optional<std::int64_t> indiv_id;  // set by the tournament

  // --- gene library ---
  void set_gene_pools();
  // Rebuilds library and defaults and drops the genes the new booster
  // excludes when the booster differs from `booster_orig`. Nothing changes
  // when no gene would be left (AssertionError).
  void fix_gene_library(const std::optional<std::string>& booster_orig = std::nullopt);
  bool clean_up_genome_for_booster();

  // --- model parameters (dicts, or none) ---
  std::optional<std::string> get_booster(const core::Value& parms = core::Value()) const;
  void set_xgb_parms(const core::Value& object);
  void set_special_parms(const core::Value& object);
  void set_special_parms_from_full_params(const core::Value& params);
  void overwrite_params(core::Value& param) const;
  core::Value& xgb_parms() { return xgb_parms_; }
  const core::Value& xgb_parms() const { return xgb_parms_; }
  core::Value& special_parms() { return special_parms_; }
  const core::Value& special_parms() const { return special_parms_; }

  // --- results ---
  // A NaN score stores the scorer's worst value when the scorer is known
  // (else NaN), so that a failed individual can never rank first.
  void set_score(double score);
  void set_score_mean(double score_mean);
  // NaN deviations are stored as 0.0.
  void set_score_sd(double score_sd);
  void set_bootstrap_sd(double score_sd);
  void set_fold_sd(double score_sd);
  void set_score_f(metrics::ScorerFn score_f);
  void set_scores(std::vector<double> object) { scores_ = std::move(object); }
  void set_roc(records::RecordPtr object) { roc_ = std::move(object); }
  void set_gainlift(records::RecordPtr object) { gainlift_ = std::move(object); }
  void set_act_vs_pred(records::RecordPtr object) { act_vs_pred_ = std::move(object); }
  void set_training_time(double object) { training_time_ = object; }
  void set_optimal_n_estimators(std::vector<std::int64_t> object) { n_estimators_ = std::move(object); }
  void set_importance(ImportancePtr object) { importance_ = std::move(object); }
  void set_feature_desc(FeatureDescPtr object) { feature_desc_ = std::move(object); }
  void add_feature_desc_dead(const transformers::DescMap& object);
  void clear_score() { score_.reset(); }

  const std::optional<double>& score() const { return score_; }
  const std::optional<double>& score_sd() const { return score_sd_; }
  const std::optional<double>& score_mean() const { return score_mean_; }
  const std::optional<double>& bootstrap_sd() const { return bootstrap_sd_; }
  const std::optional<double>& fold_sd() const { return fold_sd_; }
  const std::optional<double>& training_time() const { return training_time_; }
  const std::optional<double>& brain_score() const { return brain_score_; }
  const std::optional<double>& brain_score_sd() const { return brain_score_sd_; }
  const std::optional<std::string>& brain_score_f_name() const { return brain_score_f_name_; }
  metrics::ScorerFn brain_score_f() const { return brain_score_f_; }
  const std::vector<double>& scores() const { return scores_; }
  metrics::ScorerFn score_f() const { return score_f_; }
  const std::optional<std::string>& score_f_name() const { return score_f_name_; }
  const records::RecordPtr& roc() const { return roc_; }
  const records::RecordPtr& gains() const { return gainlift_; }
  const records::RecordPtr& act_vs_pred() const { return act_vs_pred_; }
  const ImportancePtr& importance() const { return importance_; }
  const FeatureDescPtr& feature_desc() const { return feature_desc_; }
  const FeatureDescPtr& feature_desc_dead() const { return feature_desc_dead_; }
  const std::vector<std::int64_t>& optimal_n_estimators() const { return n_estimators_; }
  core::RandomState& rnd() const { return *rnd_; }
  const std::shared_ptr<core::RandomState>& rnd_ptr() const { return rnd_; }

  // --- copies ---
  IndividualPtr deepcopy_seedupdate(std::int64_t seed) const;
  IndividualPtr deepcopy_rndupdate(std::shared_ptr<core::RandomState> rnd) const;
  IndividualPtr deepcopy() const;

  // --- holdout ladders ---
  bool check_ladder(std::int64_t set_id) const;
  BootstrappedLadder& init_ladder(metrics::ScorerFn scorer, const framekit::NdArray& holdout_set,
                                  std::int64_t set_id, const std::optional<framekit::NdArray>& labels,
                                  const std::optional<framekit::NdArray>& sample_weight,
                                  std::optional<std::string> tmp_dir = std::nullopt,
                                  std::int64_t parent_max_workers = 1);
  double score_ladder(std::int64_t set_id, const framekit::NdArray& preds);
  // The first step of `score_ladder`, which draws from the individual's
  // random state; the ladder's `finish_score` completes it.
  BootstrappedLadder::PendingScore begin_ladder_score(std::int64_t set_id, const framekit::NdArray& preds);
  BootstrappedLadder& ladder(std::int64_t set_id);
  const std::vector<std::pair<std::int64_t, BootstrappedLadder>>& ladders() const { return ladder_; }
  void clear_ladders() { ladder_.clear(); }
  static std::vector<double> get_probs(std::size_t n);

  // --- genes ---
  // Adds the initial genes (default or random) and cleans duplicates; true
  // when a gene was added.
  bool activate(bool default_mode, std::int64_t default_factor, const genes::ColumnMap* col_dict = nullptr);
  void dup_clean();
  std::size_t get_genome_len() const { return genome.len_active(); }
  // Transformer name to its share of the genome's genes, descending count.
  std::vector<std::pair<std::string, double>> get_usage_cnt() const;
  std::vector<std::string> get_orig_features_from_indiv() const;
  GenesTable get_genes_tbl() const;
  std::shared_ptr<transformers::PipelineWrapper> get_pipe_for_orig_y(
      std::int64_t seed = 1234, std::shared_ptr<system::RundriverRuntimeContext> context = nullptr);
  std::shared_ptr<transformers::PipelineWrapper> get_pipe_for_enc_y(
      std::int64_t seed = 1234, std::shared_ptr<system::RundriverRuntimeContext> context = nullptr);

  // --- the feature brain ---
  // The values `similar` reads of a candidate (shared with the individual).
  struct SimilarData {
    ColumnMapPtr columns;
    std::int64_t num_classes = 1;
    std::optional<std::string> target;
    std::shared_ptr<transformers::TargetStep> target_transformer;
    std::shared_ptr<const genes::TimeSeriesGeneInfo> tsgi;
    std::optional<int> interpretability;
    core::Value special_parms;
    core::Value xgb_parms;
  };
  // What the brain stores beside an individual.
  struct UsefulData {
    std::optional<int> accuracy;
    std::optional<int> interpretability;
    std::optional<int> time_tolerance;
    genes::TrainShape train_shape{};
    std::optional<double> score;
    std::optional<double> score_sd;
    std::size_t ngenes = 0;
    bool do_te = true;
    bool num_as_cat = true;
    bool basesimple = true;
    std::int64_t nfeatures_min = 1;
    std::optional<std::int64_t> nfeatures_max;
  };
  struct Shapes {
    std::optional<genes::TrainShape> train_shape, test_shape, valid_shape;
  };
  SimilarData get_similar_data() const;
  std::pair<SimilarData, UsefulData> get_useful_data() const;
  // A copy without holdout ladders, for the brain's readable copy.
  IndividualPtr get_for_json() const;
  // Whether a stored individual (or its similar data) suits the current
  // data `col_dict` (none: this individual's columns).
  bool similar(const Individual* indiv, const SimilarData* data = nullptr,
               const genes::ColumnMap* col_dict = nullptr, const Shapes& shapes = {}) const;
  // Takes this stored individual into the experiment of `ref_indiv`; false
  // (the caller drops it) when no gene is left. `col_dict` is required.
  bool set_as_brain(const Individual& ref_indiv, const genes::ColumnMap* col_dict,
                    const std::string& resumed_experiment_id = "",
                    const std::optional<std::string>& file = std::nullopt);
  genes::ColumnMap get_new_columns(const genes::ColumnMap& col_dict) const;
  bool clean_up_genome();
  void clean_up_best_genes_pool();
  bool can_keep_gene(const core::ValueMap& gene_params) const;

  // --- mutation ---
  struct PruneResult {
    bool did_prune = false;
    std::int64_t count = 0;  // genes asked of the genome
  };
  PruneResult prune(std::int64_t num_to_prune, bool prune0 = true);
  static double get_threshold(std::optional<int> interpretability);
  bool add_best();
  bool add_gene_rnd(const std::string& tcol, std::int64_t num_of_genes);
  static std::vector<std::pair<std::string, std::vector<std::string>>> agg_lists(
      const std::vector<std::string>& l1, const std::vector<std::string>& l2);
  const ExtendedImportance* get_importance_for_add_genes() const { return importance_.get(); }
  std::optional<std::vector<FastGrowRow>> get_importance_for_fast_grow(const ExtendedImportance* tmp,
                                                                       bool fast_grow) const;
  std::optional<OGainList> get_importance_for_add_genes_ogain_orig(const ExtendedImportance* tmp) const;
  std::optional<OGainList> get_importance_for_add_genes_ogain(const std::optional<OGainList>& ogain_orig,
                                                              const std::vector<std::string>& tmp_cols) const;
  GenePoolWeights get_genepool_p_psum(std::int64_t epoch) const;
  void prune_duplicate_genes();
  std::int64_t add_genes(bool fast_grow, std::int64_t epoch);
  // True when the last addition of the batch added a gene.
  bool add_genes_many(bool fast_grow, std::int64_t epoch);
  std::int64_t add_genes_one(bool fast_grow, std::int64_t epoch, const ExtendedImportance* tmp,
                             const std::optional<std::vector<FastGrowRow>>& tmp2_orig,
                             const std::optional<OGainList>& ogain_orig, const GenePoolWeights& weights,
                             OGainCache& ogain_dict, bool dup_check_immediate = true);
  std::int64_t add_genes_fast_grow(const std::vector<FastGrowRow>& tmp2_orig, std::int64_t count_add,
                                   std::int64_t epoch, bool dup_check_immediate = true);
  std::int64_t add_genes_slow_grow(const ExtendedImportance* tmp, const std::optional<OGainList>& ogain_orig,
                                   std::int64_t count_add, std::int64_t epoch, const GenePoolWeights& weights,
                                   OGainCache& ogain_dict, bool dup_check_immediate = true);
  // The actions a mutation step draws from and their probabilities.
  struct MutationChoice {
    std::vector<std::string> actions;
    std::vector<double> f_p;
  };
  MutationChoice mutation_choice(bool allow_perturb_xgb) const;
  Individual& mutate(std::int64_t epoch = 0, bool allow_perturb_xgb = false);

  // For the stored form.
  template <class A>
  friend void save_individual_fields(A& ar, const Individual& ind);
  template <class A>
  friend void load_individual_fields(A& ar, Individual& ind);
  Individual() = default;

 private:
  void rebuild_library(const std::optional<std::string>& booster);
  std::shared_ptr<transformers::PipelineWrapper> build_pipe(
      std::int64_t seed, std::shared_ptr<system::RundriverRuntimeContext> context, bool orig_y);
  const std::vector<std::string>& column_list(const std::string& type) const;
  const std::vector<std::string>* find_column_list(const std::string& type) const;
  // The numeric columns new random genes may lag: none once feature
  // selection has pruned the last numeric column (and with it the entry).
  const std::vector<std::string>& numeric_columns() const;

  core::Value xgb_parms_ = core::Value::dict();
  core::Value special_parms_ = core::Value::dict();
  std::optional<double> score_;
  std::optional<double> score_sd_;
  metrics::ScorerFn score_f_ = nullptr;
  std::optional<std::string> score_f_name_;
  std::optional<double> score_mean_;
  std::vector<double> scores_;
  std::optional<double> bootstrap_sd_;
  std::optional<double> fold_sd_;
  records::RecordPtr roc_;
  records::RecordPtr gainlift_;
  records::RecordPtr act_vs_pred_;
  std::optional<double> training_time_;
  std::vector<std::int64_t> n_estimators_;
  ImportancePtr importance_;
  FeatureDescPtr feature_desc_;
  FeatureDescPtr feature_desc_dead_;
  std::optional<double> brain_score_;
  std::optional<double> brain_score_sd_;
  metrics::ScorerFn brain_score_f_ = nullptr;
  std::optional<std::string> brain_score_f_name_;
  std::shared_ptr<core::RandomState> rnd_ = std::make_shared<core::RandomState>();
  std::vector<std::pair<std::int64_t, BootstrappedLadder>> ladder_;
};

}  // namespace vennelcore::evolution
