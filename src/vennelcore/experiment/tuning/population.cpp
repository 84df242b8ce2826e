// The full build of the tuning population: one individual per parameter
// candidate, the modified default individuals, the original best and the
// matching feature-brain individuals.
#include <algorithm>
#include <set>
#include <tuple>

#include "vennelcore/config/config.h"
#include "vennelcore/core/dict_merge.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/search/initial_population.h"
#include "vennelcore/evolution/search/tournaments.h"
#include "vennelcore/experiment/tuning/autotune_messages.h"
#include "vennelcore/experiment/tuning/population.h"
#include "vennelcore/experiment/tuning/population_candidates.h"
#include "vennelcore/experiment/tuning/tuning_gene_limits.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/models/base/availability.h"
#include "vennelcore/models/params/defaults.h"
#include "vennelcore/models/params/draws.h"
#include "vennelcore/models/params/random.h"

namespace vennelcore::experiment {

namespace {

using evolution::IndividualPtr;
using evolution::Population;

// (ngenes_max, ngene, nfeatures_max, nfeature, booster)
using BaseKey = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::string>;

// Every key read through this helper has to hold an integer in the candidate map.
std::int64_t int_of(const core::Value& m, const char* key) {
  return m.get(key).as_int();
}

// The two minima are not part of the key, so candidates that differ only in them, or in other
// model parameters, can share one built base individual.
BaseKey base_key(const core::Value& c) {
  return {int_of(c, "ngenes_max"), int_of(c, "ngene"), int_of(c, "nfeatures_max"), int_of(c, "nfeature"),
          c.get("booster").as_string()};
}

std::int64_t gene_count(const evolution::Individual& ind) {
  return static_cast<std::int64_t>(ind.genome.genes().size());
}

// An interpretability value of the default-individual walk; nullopt stands
// for "special" (the GLM default individual).
using Interp = std::optional<std::optional<int>>;

// The value lists of the default-individual walk, chosen by the accuracy knob.
struct DefaultWalk {
  // The defaults describe a walk of a single combination once interp has its one entry;
  // default_walk widens the lists as accuracy rises.
  std::vector<bool> do_te{true};
  std::vector<Interp> interp;
  std::vector<std::int64_t> depth{6};
  std::vector<bool> num_as_cat{false};
};

// Multiplying the list lengths gives the combinations: one below accuracy 5, 2 x 3 x 2 = 12 from 5
// on, and 24 from 8 on if num_as_cat is varied too. An absent accuracy counts as 0.
DefaultWalk default_walk(const TuningPopulationArgs& a) {
  const int acc = a.accuracy.value_or(0);
  DefaultWalk w;
  w.interp = {Interp(a.interpretability)};
  if (acc >= 5) {
    w.do_te = {true, false};
    // The outer optional marks the special entry, so an absent interpretability in the first entry
    // stays distinct from the empty Interp() at the end.
    w.interp = {Interp(a.interpretability), Interp(std::optional<int>(11)), Interp()};
    w.depth = {6, 10};
  }
  if (acc >= 8) {
    // Stays 0 without a column map or a numeric entry, which passes any limit that is not
    // negative. Treating numeric columns as categorical is tried only when there are few enough of
    // them.
    std::int64_t ncol_num_effective = 0;
    if (a.col_dict)
      for (const auto& [kind, cols] : *a.col_dict)
        if (kind == "numeric") ncol_num_effective = static_cast<std::int64_t>(cols.size());
    if (ncol_num_effective <= config::config().get_int("max_orig_nonnumeric_cols_selected"))
      w.num_as_cat = {true, false};
  }
  return w;
}

// The boosters whose tree depth the default individuals set.
bool is_tree_booster(const std::string& booster) {
  return booster == "gbtree" || booster == "dart" || booster == "rulefit" || booster == "lightgbm";
}

// A missing or non-string booster gives an empty text, which never equals gblinear, so such an
// individual is not picked as the linear source.
std::string population_booster_of(const evolution::Individual& ind) {
  const auto* b = ind.special_parms().find("booster");
  return b && b->is_string() ? b->as_string() : std::string();
}

// An unknown accuracy turns sharing off whatever the configuration says; otherwise accuracy must
// reach the switch value and the mode must differ from None.
bool importance_sharing(const std::optional<int>& accuracy) {
  const auto& cfg = config::config();
  const std::string share = cfg.get_string("tuning_share_varimp");
  return accuracy && *accuracy >= cfg.get_double("tuning_share_varimp_accuracy_switch") && share != "None";
}

// Holds what the candidate build and the default build have in common. It asks for one individual,
// which is why callers take front() of the result; gene limits and parameters are left for them to
// fill in, and the default build also replaces the interpretability.
evolution::GetPopulationArgs population_args(const TuningPopulationArgs& a, std::int64_t seed) {
  evolution::GetPopulationArgs g;
  g.logger = a.logger;
  g.num = 1;
  g.num_classes = a.classes;
  g.col_dict = a.col_dict;
  g.target = a.target;
  g.target_transform = a.target_transform;
  g.random_state = seed;
  g.basesimple = true;
  g.accuracy = a.accuracy;
  g.time_tolerance = a.time_tolerance;
  g.interpretability = a.interpretability;
  g.tsgi = a.tsgi;
  g.train_shape = a.train_shape;
  g.kwargs = a.kwargs;
  return g;
}

// One tuning individual per candidate, in candidate order.
Population individuals_from_candidates(const TuningPopulationArgs& a,
                                       const std::vector<core::Value>& candidates, std::int64_t seed) {
  // Built bases are kept in insertion order, and each candidate receives a copy of one of them.
  // The order matters to the search below, where a later match replaces an earlier one.
  Population pop;
  std::vector<std::pair<BaseKey, IndividualPtr>> bases;
  auto find = [&](const BaseKey& k) {
    return std::find_if(bases.begin(), bases.end(), [&](const auto& e) { return e.first == k; });
  };
  auto store = [&](const BaseKey& k, IndividualPtr ind) {
    if (auto it = find(k); it != bases.end())
      it->second = std::move(ind);
    else
      bases.emplace_back(k, std::move(ind));
  };
  for (const auto& c : candidates) {
    const BaseKey key = base_key(c);
    bool already_have_base = false;
    bool base_has_more_features = false;
    IndividualPtr which_base_to_use;
    // Bases are reused only at a known accuracy of 5 or less. Above that each candidate gets a
    // fresh build, and store replaces a base with the same key.
    if (a.accuracy && *a.accuracy <= 5) {
      already_have_base = find(key) != bases.end();
      for (const auto& [k, base] : bases) {
        // A base qualifies if it has the same booster and at least the wanted genes and features:
        // one with 10 genes and 40 features serves a candidate wanting 8 and 30, but not one
        // wanting 8 and 50. The maxima are not compared.
        if (std::get<1>(k) >= std::get<1>(key) && std::get<3>(k) >= std::get<3>(key) &&
            std::get<4>(k) == std::get<4>(key)) {
          base_has_more_features = true;
          which_base_to_use = base;
        }
      }
    }
    // An exact match also satisfies the wider test above, so it has to be checked first to avoid a
    // needless prune.
    if (already_have_base) {
      logging::loggerdebug(a.logger, std::string(kUsingPriorIndividual));
    } else if (base_has_more_features) {
      logging::loggerdebug(a.logger, std::string(kUsingPriorIndividualPruned));
      // Pruning works on a deep copy, because the larger base must stay whole for later
      // candidates. The stored pointer refers to the same copy, so the pruning that follows also
      // reaches the stored base.
      auto copy = which_base_to_use->deepcopy();
      store(key, copy);
      evolution::pre_prune_add(*copy, int_of(c, "ngenes_max"), int_of(c, "ngenes_min"), int_of(c, "ngene"),
                               int_of(c, "nfeatures_max"), int_of(c, "nfeatures_min"), int_of(c, "nfeature"),
                               a.logger);
    } else {
      logging::loggerdebug(a.logger, std::string(kCreatingTuningIndividual));
      const std::int64_t ngene = int_of(c, "ngene");
      const std::int64_t nfeature = int_of(c, "nfeature");
      const bool sharing = importance_sharing(a.accuracy);
      auto g = population_args(a, seed);
      // When importances are shared, the build runs with factor 1 and without start counts; only
      // the limits are passed on.
      g.default_factor = sharing ? 1 : a.default_factor;
      g.ngenes_min = int_of(c, "ngenes_min");
      g.ngenes_max = int_of(c, "ngenes_max");
      if (!sharing) g.ngenes_start = ngene;
      g.nfeatures_min = int_of(c, "nfeatures_min");
      g.nfeatures_max = int_of(c, "nfeatures_max");
      if (!sharing) g.nfeatures_start = nfeature;
      // This draw comes from the process generator, not from the seed, and happens only for a
      // fresh build. Reusing a base therefore also changes what later draws return.
      g.num_as_cat = core::process_rng().numpy().choice_one(2) == 0;  // a choice over (True, False)
      g.param = c;
      auto base = evolution::get_population(g).front();
      // Records the wanted counts and the caller's factor, even where sharing built the individual
      // with factor 1 and no start counts.
      base->ngene = ngene;
      base->nfeature = nfeature;
      base->default_factor = a.default_factor;
      store(key, std::move(base));
    }
    // The lookup cannot miss: the key was either found above or stored by one of the two building
    // branches.
    const IndividualPtr base = find(key)->second;
    logging::loggerdebug(a.logger, core::pyformat(kTuneIndividualParams, core::Value(core::py_str(c))));
    // Copying keeps candidates that share a base independent. The seed grows with the position, so
    // with a seed of 100 the third individual gets 102.
    auto ind = base->deepcopy_seedupdate(seed + static_cast<std::int64_t>(pop.size()));
    ind->set_special_parms(c);
    // These six entries steered the build and are no model parameters, so they are taken out while
    // the booster and the rest remain.
    for (const char* k : {"ngene", "ngenes_min", "ngenes_max", "nfeature", "nfeatures_min", "nfeatures_max"})
      ind->special_parms().erase(k);
    pop.push_back(std::move(ind));
  }
  return pop;
}

std::string py_bool(bool b) {
  return b ? "True" : "False";
}

core::Value opt_int(const std::optional<int>& v) {
  return v ? core::Value(*v) : core::Value();
}

// Draws nothing: every pick takes its first candidate, so a best draw of the
// parameter policy leaves the process generators as they were.
class FirstPicks final : public models::ParamRandom {
 public:
  std::int64_t numeric_choice(std::int64_t) override { return 0; }
  // Returns the identity order, so 3 gives 0, 1, 2. A negative count is raised to 0 first, since
  // converting it to an unsigned size would ask for a huge vector.
  std::vector<std::int64_t> numeric_permutation(std::int64_t n) override {
    std::vector<std::int64_t> order(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int64_t>(i);
    return order;
  }
  std::int64_t general_choice(std::int64_t) override { return 0; }
  double general_random() override { return 0.0; }
};

// What a linear default individual takes when no linear candidate gives it
// parameters: the linear model's defaults with the penalties, penalty path
// and tolerance of the best linear draw (the first candidate's draw when the
// linear model leads the families).
core::Value linear_default_params(const TuningPopulationArgs& a) {
  FirstPicks first;
  const core::Value best = models::get_random_specialparams(
      {.get_best = true,
       .booster = "gblinear",
       .time_tolerance = a.time_tolerance ? models::Knob(*a.time_tolerance) : models::Knob(),
       .accuracy = a.accuracy ? std::optional<double>(*a.accuracy) : std::nullopt,
       .imbalance_ratio = a.imbalance_ratio,
       .train_shape = a.train_shape,
       .ncol_effective = a.ncol_effective,
       .params_orig = a.param,
       .time_series = a.tsgi != nullptr,
       .ensemble_level = a.ensemble_level},
      first);
  // The defaults come first and only the five listed keys are replaced, each only if the draw has
  // it; a draw without n_lambda leaves the default n_lambda standing.
  core::Value glm = models::gblinear_default_params(a.disable_gpus);
  for (const char* key : {"reg_lambda", "reg_alpha", "n_lambda", "min_lambda_fraction", "tolerance"})
    if (const core::Value* v = best.find(key)) glm.set(key, *v);
  return glm;
}

// The modified default individuals, inserted at the front.
void insert_default_individuals(const TuningPopulationArgs& a, const TuningPopulationSizes& sizes,
                                std::int64_t seed, Population& pop) {
  const auto& cfg = config::config();
  std::vector<std::string> boosters;
  for (const auto& ind : pop) boosters.push_back(population_booster_of(*ind));
  // Falls back to the first candidate, so the population must not be empty. The search for a
  // linear one runs before any insertion, while the positions in boosters still match those in
  // pop.
  IndividualPtr gblinear_indiv = pop.front();
  bool glm_source_is_glm = false;
  for (std::size_t i = 0; i < pop.size(); ++i)
    if (boosters[i] == "gblinear") {
      gblinear_indiv = pop[i];
      glm_source_is_glm = true;
      break;
    }
  if (!sizes.insert_default_individual) return;

  // One value serves both the tree parameters and the gene limits, so the limits are worked out
  // for the bins the trees really use.
  constexpr std::int64_t kMaxBin = 256;
  const int acc = a.accuracy.value_or(0);
  const DefaultWalk walk = default_walk(a);
  const auto& do_te_list = walk.do_te;
  const auto& interp_list = walk.interp;
  const auto& depth_list = walk.depth;
  const auto& num_as_cat_list = walk.num_as_cat;

  // Taken before the loop, since inserting at the front changes what front() returns.
  core::Value special_parms_base = pop.front()->special_parms().deep_copy();
  std::set<std::tuple<bool, std::optional<int>, bool, std::string>> inserted;
  std::int64_t count = 0;
  bool got_special = false;
  std::optional<std::string> style;
  for (const bool do_te : do_te_list)
    for (const auto& interp : interp_list)
      for (const std::int64_t depth : depth_list)
        for (const bool num_as_cat : num_as_cat_list) {
          // Once the quota is full, the remaining combinations are passed over without a build; a
          // break would leave only the innermost loop. Only inserted individuals count towards the
          // quota.
          if (count >= sizes.size_touse_defaults) continue;
          const bool special_value = !interp.has_value();
          if (special_value && !got_special) special_parms_base = gblinear_indiv->special_parms().deep_copy();
          // Each combination edits a copy of its own, so the depth or origin set for one does not
          // leak into the next.
          core::Value special_parms = special_parms_base.deep_copy();
          const std::string booster = special_parms.get("booster").as_string();
          if (is_tree_booster(booster)) {
            // Growth becomes depthwise with max_leaves 0, which in XGBoost means no leaf limit, so
            // the depth of the walk is what bounds the tree.
            special_parms.erase("updater");
            special_parms.set("grow_policy", "depthwise");
            special_parms.set("max_bin", kMaxBin);
            special_parms.set("max_depth", depth);
            special_parms.set("max_leaves", 0);
          }
          // Entries of special_parms win over the caller's. The merged map drives the limits and
          // the build, while special_parms alone is later put on the individual.
          core::Value param_selected = core::dict_merge(a.param, special_parms);
          bool do_te_touse = do_te;
          std::optional<int> interp_touse = special_value ? std::nullopt : *interp;
          std::int64_t depth_touse = depth;
          bool num_as_cat_touse = num_as_cat;
          bool is_special = false;
          if (special_value && models::can_use_glm(models::Knob(1), models::Knob(11))) {
            // The walk meets the special entry once per do_te, depth and num_as_cat, eight times
            // on the widest walk, but the values below are fixed, so one build is enough.
            if (got_special) continue;
            do_te_touse = false;
            interp_touse = 11;
            num_as_cat_touse = false;
            depth_touse = 0;
            // The merge has already happened, so the booster must be set in both maps to keep them
            // in agreement.
            param_selected.set("booster", "gblinear");
            special_parms.set("booster", param_selected.get("booster"));
            if (!glm_source_is_glm) {
              // Without a linear candidate to start from, the parameters are a
              // tree booster's. Its penalties mean something else to the linear
              // booster, which scales them by the rows' weight: a tree's
              // reg_alpha of 10 zeroes every coefficient and leaves the class
              // prior. The linear model's own parameters take their place.
              const core::Value glm = linear_default_params(a);
              special_parms = core::dict_merge(special_parms, glm);
              param_selected = core::dict_merge(param_selected, glm);
            }
            special_parms.set("model_origin", "GLM_OHE");
            is_special = got_special = true;
          } else if (special_value) {
            continue;
          } else {
            // The origin text shows the settings of the build, for example DefaultIndiv:
            // do_te:True,interp:6,depth:6,num_as_cat:False.
            special_parms.set("model_origin", "DefaultIndiv: do_te:" + py_bool(do_te_touse) +
                                                  ",interp:" + core::py_str(opt_int(interp_touse)) +
                                                  ",depth:" + std::to_string(depth_touse) +
                                                  ",num_as_cat:" + py_bool(num_as_cat_touse));
          }
          // Worked out anew for each combination, because the depth and the merged parameters go
          // into the limits. An absent training shape is passed as an empty one.
          const auto limits =
              tuning_gene_limits({.disable_gpus = a.disable_gpus,
                                  .train_df_shape = a.train_shape.value_or(genes::TrainShape{}),
                                  .test_df_shape = a.test_shape,
                                  .valid_df_shape = a.valid_shape,
                                  .num_validation_splits = a.num_validation_splits,
                                  .max_fold_valid_rows = a.max_fold_valid_rows,
                                  .num_classes = a.classes,
                                  .max_depth = depth_touse,
                                  .max_bin = kMaxBin,
                                  .logger = a.logger,
                                  .param = param_selected});
          // Every default uses the same seed, unlike the final candidate copies, whose seeds rise
          // with their position.
          auto g = population_args(a, seed);
          g.default_factor = a.default_factor;
          g.ngenes_min = limits.ngenes_min;
          g.ngenes_max = limits.ngenes_max;
          g.nfeatures_min = limits.nfeatures_min;
          g.nfeatures_max = limits.nfeatures_max;
          g.interpretability = interp_touse;
          g.num_as_cat = num_as_cat_touse;
          g.do_te = do_te_touse;
          g.param = param_selected;
          auto ind = evolution::get_population(g).front();
          // Here ngene is the real number of genes, whereas candidate individuals carry the wanted
          // number.
          ind->ngene = gene_count(*ind);
          // Must come before the key is formed, which reads max_depth from these parameters.
          ind->set_special_parms(special_parms);
          // The key is read from the built individual rather than the walk, so two builds that end
          // with the same four values are inserted once. The linear individual bypasses this test.
          const auto key = std::make_tuple(ind->do_te, ind->interpretability, ind->num_as_cat,
                                           core::py_str(ind->special_parms().get("max_depth")));
          const bool fresh = !inserted.count(key) || is_special;
          // The number of values must match the placeholders of the given format; only the
          // insertion text takes the sixth one, for is_special.
          auto describe = [&](const std::string_view fmt, bool with_special) {
            std::vector<core::Value> v{core::Value(ind->do_te), opt_int(ind->interpretability),
                                       core::Value(ind->num_as_cat), ind->special_parms().get("max_depth"),
                                       ind->special_parms().get("booster")};
            if (with_special) v.emplace_back(py_bool(is_special));
            return core::pyformat(fmt, v);
          };
          if (fresh) logging::loggerinfo(a.logger, describe(kInsertingDefaultIndividual, true));
          // The style depends on the run's knobs alone, so it is worked out at the first build and
          // kept. Absent knobs count as 0.
          if (!style)
            style = evolution::config_to_tournament_style(acc, a.interpretability.value_or(0),
                                                          a.time_tolerance.value_or(0));
          // In other styles the individual takes the run's interpretability and do_te true, while
          // its depth and num_as_cat stay. The insertion text above was written first and still
          // shows the settings of the build.
          if (*style != "feature" && *style != "fullstack") {
            ind->interpretability = a.interpretability;
            ind->do_te = true;
            logging::loggerdebug(a.logger, describe(kReassignedDefaultIndividual, false));
          }
          // A duplicate has been built by now but is dropped here, without using up the quota.
          if (fresh) {
            inserted.insert(key);
            pop.insert(pop.begin(), ind);
            ++count;
          }
        }
  // The distinct boosters of the inserted individuals, in first-seen order.
  core::Value::List seen;
  // Front insertion leaves the new individuals at positions 0 to count - 1, the last inserted
  // first, so first-seen order runs backwards through the walk.
  for (std::int64_t i = 0; i < count; ++i) {
    const core::Value b(population_booster_of(*pop[static_cast<std::size_t>(i)]));
    if (std::none_of(seen.begin(), seen.end(), [&](const core::Value& s) { return core::py_equal(s, b); }))
      seen.push_back(b);
  }
  // Builds the text of a Python set by hand, such as {'gblinear', 'gbtree'}, to keep the order
  // found; without insertions it is {}.
  std::string set_text = "{";
  for (std::size_t i = 0; i < seen.size(); ++i) set_text += (i ? ", " : "") + core::py_repr(seen[i]);
  set_text += "}";
  logging::loggerinfo(a.logger,
                      core::pyformat(kInsertingDefaultIndividuals,
                                     std::vector<core::Value>{core::Value(count), core::Value(set_text)}));
  if (cfg.get_bool("debug_indiv")) {
    // Applies get to each individual and prints the results as one list, in population order.
    auto line = [&](const char* fmt, auto get) {
      core::Value::List v;
      for (const auto& ind : pop) v.push_back(get(*ind));
      logging::print_debug(core::pyformat(fmt, core::Value(core::py_str(core::Value::list(std::move(v))))));
    };
    line("original pop boosters: %s",
         [](const evolution::Individual& i) { return core::Value(population_booster_of(i)); });
    line("original pop interpretabilities: %s",
         [](const evolution::Individual& i) { return opt_int(i.interpretability); });
    line("original pop num_as_cats: %s",
         [](const evolution::Individual& i) { return core::Value(i.num_as_cat); });
    line("original pop basesimples: %s",
         [](const evolution::Individual& i) { return core::Value(i.basesimple); });
    line("original pop do_tes: %s", [](const evolution::Individual& i) { return core::Value(i.do_te); });
  }
}

void insert_original_and_brain(const TuningPopulationArgs& a, const IndividualPtr& example_indiv,
                               Population& pop, evolution::GenesCollectionPtr& genes_collection) {
  // The original is changed through its pointer, so the caller's individual also receives the
  // count and the origin. An origin already present is kept.
  if (a.best_individual_orig) {
    auto& orig = *a.best_individual_orig;
    orig.ngene = gene_count(orig);
    if (!orig.special_parms().is_dict()) orig.special_parms() = core::Value::dict();
    if (!orig.special_parms().contains("model_origin")) orig.special_parms().set("model_origin", "ORIG");
    pop.insert(pop.begin(), a.best_individual_orig);
    logging::loggerinfo(a.logger, std::string(kInsertingOriginalBest));
  }
  if (a.best_brain_paths_and_files) {
    try {
      evolution::BrainMatchArgs m{.logger = a.logger,
                                  .accuracy = a.accuracy.value_or(5),
                                  .maximize = a.maximize,
                                  .score_f_name = a.score_f_name,
                                  .example_individual = example_indiv,
                                  .genes_collection = genes_collection,
                                  .col_dict = a.col_dict ? *a.col_dict : genes::ColumnMap{},
                                  .shapes = {.train_shape = a.train_shape.value_or(genes::TrainShape{}),
                                             .test_shape = a.test_shape,
                                             .valid_shape = a.valid_shape},
                                  .examining_file = nullptr};
      // The search is given the population with the defaults and the original already in it. The
      // example is the first candidate, not whatever now stands at the front.
      auto [matching, collection] =
          evolution::get_matching_best_brain_individual(m, pop, *a.best_brain_paths_and_files);
      // Reached only if the search did not throw; otherwise the caller's collection stays in
      // place.
      genes_collection = collection;
      std::int64_t counter = 0;
      for (const auto& ind : matching) {
        // Empty results are skipped without using a number: A, null, B become BRAIN_1 and BRAIN_2,
        // and front insertion leaves B ahead of A.
        if (!ind) continue;
        ind->ngene = gene_count(*ind);
        if (!ind->special_parms().is_dict()) ind->special_parms() = core::Value::dict();
        ind->special_parms().set("model_origin", "BRAIN_" + std::to_string(counter + 1));
        pop.insert(pop.begin(), ind);
        ++counter;
      }
      if (counter > 0)
        logging::loggerinfo(a.logger, core::pyformat(kInsertingBrainIndividuals, core::Value(counter)));
    } catch (const std::exception&) {
      // The search is a bonus: the build goes on without its individuals.
      if (config::config().get_bool("hard_asserts")) throw;
    }
  }
  // Gathered after all insertions, so the lists follow the final order. Actual and expected counts
  // can differ for candidates, whose ngene is the wanted number; the other kinds had theirs set
  // from the genes they hold.
  core::Value::List actual, expected, boosters;
  for (const auto& ind : pop) {
    actual.emplace_back(gene_count(*ind));
    expected.push_back(ind->ngene ? core::Value(*ind->ngene) : core::Value());
    boosters.emplace_back(population_booster_of(*ind));
  }
  auto text = [](core::Value::List l) { return core::Value(core::py_str(core::Value::list(std::move(l)))); };
  logging::loggerdebug(a.logger, core::pyformat(kActualGeneCounts, text(actual)));
  logging::loggerdebug(a.logger, core::pyformat(kExpectedGeneCounts, text(expected)));
  logging::loggerdebug(a.logger, core::pyformat(kExpectedBoosters, text(boosters)));
}

}  // namespace

// Builds the candidates first, since the defaults copy parameters from them and the brain search
// needs one as an example. Each later step inserts at the front, so the result runs from brain
// individuals through the original and the defaults to the candidates. The candidate draw must
// yield at least one entry, because front() is read straight after.
TuningPopulation make_tuning_population(const TuningPopulationArgs& args) {
  const auto sizes = tuning_population_sizes(args);
  TuningPopulationArgs a = args;  // `param` stays the caller's map
  const std::int64_t seed =
      a.random_state ? *a.random_state : core::process_rng().numpy().randint(0, 2147483647);
  // Written back so that the candidate draw receives the same seed as the builds, also when it was
  // drawn here.
  a.random_state = seed;
  const auto candidates = draw_parameter_candidates(a, sizes.size_touse_random);
  TuningPopulation out;
  out.genes_collection = a.genes_collection;
  out.pop = individuals_from_candidates(a, candidates, seed);
  // Held by pointer before the insertions, which move the first candidate away from the front.
  const IndividualPtr example_indiv = out.pop.front();
  insert_default_individuals(a, sizes, seed, out.pop);
  insert_original_and_brain(a, example_indiv, out.pop, out.genes_collection);
  return out;
}

}  // namespace vennelcore::experiment
