/*
 * Builds an individual from its arguments and keeps its booster parameters, gene library, genome
 * and scores in step. make derives the parameters first, then filters the gene library by column
 * type and may fill the genome. The parameter setters end in fix_gene_library, which compares the
 * booster before and after and, on a change, rebuilds the pools and drops genes that no longer
 * fit. Random activation and ladder scoring use the same generator, so the order of those calls
 * shapes the results. build_pipe turns the active genes into a pipeline, with some parts supplied
 * by factories registered beforehand.
 */
#include "vennelcore/evolution/individual/individual.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/individual/io.h"
#include "vennelcore/evolution/individual/ncol_effectives.h"
#include "vennelcore/evolution/messages.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/models/params/clean_up.h"
#include "vennelcore/models/params/defaults.h"

namespace vennelcore::evolution {

using core::Value;
using core::ValueMap;

namespace {

// The static lives inside the function so that it is constructed on first use, and a registration
// made during static initialisation finds it ready.
UnionFactory& union_factory() {
  static UnionFactory f;
  return f;
}
PreprocessingFactory& preprocessing_factory() {
  static PreprocessingFactory f;
  return f;
}

// The order matters: activate walks the types in this order and puts the index of the type into
// the seed of each default gene. Moving an entry changes both the gene ids and their seeds.
const std::vector<std::string> kDataTypes = {"categorical", "ohe_categorical", "numeric", "date", "datetime",
                                             "text",        "time_column"};

// The largest value of 32 unsigned bits, itself still accepted as a seed.
constexpr std::int64_t kMaxSeed = 4294967295LL;

void check_seed(std::int64_t seed) {
  if (seed < 0 || seed > kMaxSeed) throw ValueError(fmt::format(fmt::runtime(messages::kBadSeed), seed));
}

// Null passes here, so a setter that cannot work with null has to refuse it itself.
void require_map_or_none(const Value& v) {
  if (!v.is_dict() && !v.is_null())
    throw TypeError(fmt::format(fmt::runtime(messages::kNotAMap), "object", v.type_name()));
}

std::string class_list_text(const genes::GeneClassList& l) {
  std::string out = "[";
  for (std::size_t i = 0; i < l.size(); ++i) out += (i ? ", " : "") + l[i]->name;
  return out + "]";
}

std::string ids_text(const std::vector<std::int64_t>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? ", " : "") + std::to_string(ids[i]);
  return out + "]";
}

double nan_to_zero(double v) {
  return std::isnan(v) ? 0.0 : v;
}

}  // namespace

namespace {
TargetTransformFactory& target_factory() {
  static TargetTransformFactory f;
  return f;
}
}  // namespace

// An empty factory takes the registration back, and make_target_transform then throws again.
void set_target_transform_factory(TargetTransformFactory factory) {
  target_factory() = std::move(factory);
}

std::shared_ptr<transformers::TargetStep> make_target_transform(const std::string& name,
                                                                const ValueMap& params) {
  if (!target_factory())
    throw NotImplementedError(fmt::format(fmt::runtime(messages::kNoTargetTransform), name));
  return target_factory()(name, params);
}

// Without a registered factory build_pipe puts the active genes into a SequentialFeatureUnion.
void set_union_factory(UnionFactory factory) {
  union_factory() = std::move(factory);
}
// Without a registered factory the pipelines are built with no preprocessing step, even when the
// library has time series information.
void set_preprocessing_factory(PreprocessingFactory factory) {
  preprocessing_factory() = std::move(factory);
}

// --- construction -------------------------------------------------------------

IndividualPtr Individual::make(Args a) {
  // A bare assertion, as the checks of the arguments' forms are.
  VZ_ASSERT(a.train_shape.has_value(), "");
  VZ_ASSERT(a.columns != nullptr, messages::kNeedColumns);
  VZ_ASSERT(a.genepool != nullptr, messages::kNeedGenepool);
  auto ind = std::make_shared<Individual>();
  Individual& s = *ind;
  s.train_shape = *a.train_shape;
  s.accuracy = a.accuracy;
  s.time_tolerance = a.time_tolerance;
  s.interpretability = a.interpretability;
  s.kwargs = std::move(a.kwargs);
  s.tsgi = a.tsgi;
  VZ_ASSERT(a.seed.has_value(), messages::kNeedSeed);
  check_seed(*a.seed);
  s.random_state = *a.seed;
  // The generator sits behind a shared pointer so that deepcopy_rndupdate can let a copy draw from
  // a stream owned elsewhere.
  s.rnd_ = std::make_shared<core::RandomState>(s.random_state);
  s.columns = a.columns;

  // The counts are taken before the categorical list may be shortened below, and num_as_cat is
  // decided from them.
  const NcolEffectives eff = get_ncol_effectives(*s.columns);
  s.ncol_nonnum_effective = eff.ncol_nonnum_effective;
  s.ncol_num_effective = eff.ncol_num_effective;
  const auto& cfg = config::config();
  // The caller's wish for num_as_cat holds only up to the configured number of effective numeric
  // columns. Beyond it the flag is false, and the list is trimmed as if the caller had not asked.
  s.num_as_cat =
      s.ncol_num_effective <= cfg.get_int("max_orig_nonnumeric_cols_selected") ? a.num_as_cat : false;
  s.do_te = a.do_te;
  if (!s.num_as_cat) {
    // The caller's map itself loses the numeric columns from its categorical
    // list: later individuals built from that map see the change.
    auto cat = std::find_if(s.columns->begin(), s.columns->end(),
                            [](const auto& e) { return e.first == "categorical"; });
    auto num = std::find_if(s.columns->begin(), s.columns->end(),
                            [](const auto& e) { return e.first == "numeric"; });
    if (cat != s.columns->end() && num != s.columns->end()) {
      // With categorical a, x, b and numeric x, y the categorical list becomes a, b. The columns
      // that stay keep their order.
      const std::set<std::string> numeric(num->second.begin(), num->second.end());
      std::vector<std::string> kept;
      for (const std::string& c : cat->second)
        if (!numeric.contains(c)) kept.push_back(c);
      cat->second = std::move(kept);
    }
  }
  s.data_types = kDataTypes;
  s.fulllist = {"add", "prune"};

  std::optional<std::string> booster_before;
  if (a.param.is_dict()) {
    for (const auto& [k, v] : a.param.as_dict()) s.xgb_parms_.set(k, v);
    // Read before the special parameters are derived, so that the comparison further down can tell
    // whether deriving them changed the booster.
    booster_before = s.get_booster();
    s.set_special_parms_from_full_params(a.param);
  } else if (!a.param.is_null()) {
    throw TypeError(fmt::format(fmt::runtime(messages::kNotAMap), "param", a.param.type_name()));
  }
  s.num_classes = a.num_classes;
  s.target = a.target;
  // A factory wins over a ready step when both are given. A ready step is copied deeply, so the
  // individual does not work on the caller's object.
  if (a.target_transform_kind)
    s.target_transformer = a.target_transform_kind();
  else if (a.target_transform)
    s.target_transformer = deep_copy_target_step(a.target_transform);
  s.grow_counter = 4;
  s.grow_prob =
      cfg.get_bool("explore_grow_anneal") ? cfg.get_double("grow_prob0") : cfg.get_double("grow_proboff");
  s.explore_prob = cfg.get_double("explore_prob0");
  s.explore_anneal = cfg.get_double("explore_anneal_factor");

  // A type counts by its key alone: an entry with an empty column list still allows its gene
  // classes.
  for (const auto& [type, names] : *s.columns) s.allowed_types.insert(type);
  // Genes over mixed columns need numeric and categorical together, or ohe_categorical alone.
  if ((s.allowed_types.contains("numeric") && s.allowed_types.contains("categorical")) ||
      s.allowed_types.contains("ohe_categorical"))
    s.allowed_types.insert("numcat");
  const std::set<std::string> allowed = s.allowed_types;
  // library_orig is filtered by column type and kept aside, while library is the copy that gets
  // restricted. A later change of booster starts again from library_orig.
  s.library_orig = std::make_shared<genes::GenePool>(
      a.genepool->filter([&allowed](const genes::GeneClass& c) { return allowed.contains(c.col_type()); }));
  s.library = std::make_shared<genes::GenePool>(*s.library_orig);
  s.defaults_pool = a.defaults_pool;
  s.set_gene_pools();
  // A per-family override that renames the booster changes it while the
  // parameters are derived, before the pools exist: the library follows
  // here, once. The genome is still empty, so nothing is dropped.
  if (s.get_booster() != booster_before) s.rebuild_library(s.get_booster());

  s.default_factor = a.default_factor;
  s.basesimple = a.basesimple;
  if (a.activate) s.activate(s.defaults_pool != nullptr, s.default_factor);
  return ind;
}

// --- gene library -------------------------------------------------------------

void Individual::set_gene_pools() {
  // Brings the defaults pool in line with the current booster and interpretability. It must run
  // after a change of the parameters, since the booster is read from them here.
  const std::optional<std::string> booster = get_booster();
  // A pool can be given and still convert to false, and it is then treated like a pool that was
  // not given.
  if (defaults_pool && *defaults_pool) {
    library->restrict_classes(interpretability, booster);
    // The pool handed to make is restricted in place, while the filtering by column type goes into
    // the separate object defaults.
    defaults_pool->restrict_classes(interpretability, booster);
    const std::set<std::string> allowed = allowed_types;
    defaults = std::make_shared<genes::GenePool>(defaults_pool->filter(
        [&allowed](const genes::GeneClass& c) { return allowed.contains(c.col_type()); }));
  } else {
    // An empty pool with the same knobs stands in, so activate can dereference defaults without a
    // null test.
    defaults = std::make_shared<genes::GenePool>(genes::GeneClassList{}, accuracy, time_tolerance,
                                                 interpretability, booster, nullptr, true, train_shape);
  }
}

// Unlike fix_gene_library this does not look at the genome. The new pool becomes the library as
// the last step, after set_gene_pools has worked with the old one.
void Individual::rebuild_library(const std::optional<std::string>& booster) {
  auto fresh = std::make_shared<genes::GenePool>(*library_orig);
  fresh->restrict_classes(interpretability, booster);
  set_gene_pools();
  library = std::move(fresh);
}

// booster_orig must be read before the new parameters are stored, because get_booster looks at the
// stored maps. Two equal boosters, or none on either side, leave pools and genome untouched.
void Individual::fix_gene_library(const std::optional<std::string>& booster_orig) {
  const std::optional<std::string> booster = get_booster();
  if (booster_orig == booster) return;
  if (!library_orig) return;  // during construction: the pools follow once they exist
  set_gene_pools();
  // Starting from a copy of library_orig lets classes come back that the former booster had ruled
  // out.
  library = std::make_shared<genes::GenePool>(*library_orig);
  library->restrict_classes(interpretability, booster);
  // Nothing is undone on failure: the caller has stored the new parameters
  // and the genome has lost the genes the new library does not allow.
  if (!clean_up_genome_for_booster())
    throw AssertionError(fmt::format(fmt::runtime(messages::kNoGenesAfterBooster),
                                     class_list_text(library->restricted_geneclasses())));
}

bool Individual::clean_up_genome_for_booster() {
  // Classes are compared by address, so a gene must refer to the very catalogue row that the
  // library lists.
  const genes::GeneClassList& allowed = library->restricted_geneclasses();
  // The ids are gathered first, since erasing inside the walk would invalidate the iterators of
  // the vector under the genome. The genes are erased outright and do not go to the dead genes.
  std::vector<std::int64_t> drop;
  for (const auto& [id, g] : genome.genes())
    if (std::find(allowed.begin(), allowed.end(), &g->gene_class()) == allowed.end()) drop.push_back(id);
  for (const std::int64_t id : drop) genome.genes().erase(id);
  if (!drop.empty())
    logging::print_debug(fmt::format(fmt::runtime(messages::kBoosterCleanUp), ids_text(drop)));
  // Inactive genes count here too, so a genome left with only switched-off genes is not reported
  // as empty.
  return !genome.genes().empty();
}

// --- model parameters ------------------------------------------------------

std::optional<std::string> Individual::get_booster(const Value& parms) const {
  // The first map with entries decides: the argument, then the special parameters, then the xgb
  // parameters. A map that has entries but no booster ends the search, and the result is empty
  // even if a later map names one.
  const Value* m = &parms;
  if (!parms.is_dict() || parms.empty()) {
    static const Value kEmpty = Value::dict();
    if (special_parms_.is_dict() && !special_parms_.empty())
      m = &special_parms_;
    else if (xgb_parms_.is_dict() && !xgb_parms_.empty())
      m = &xgb_parms_;
    else
      m = &kEmpty;
  }
  const Value* b = m->find(Value("booster"));
  if (!b || b->is_null()) return std::nullopt;
  return b->as_string();
}

void Individual::set_xgb_parms(const Value& object) {
  require_map_or_none(object);
  // While the special parameters have entries, get_booster reads those and not the map stored
  // here. If they name gbtree and the new map names gblinear, both readings give gbtree and the
  // library stays.
  const std::optional<std::string> booster_orig = get_booster();
  xgb_parms_ = object.deep_copy();
  fix_gene_library(booster_orig);
}

// The stored map stays when the overrides cannot be merged (no map, no
// booster) or the library cannot follow its booster.
void Individual::set_special_parms(const Value& object) {
  // Anything but a map or null is refused before the stored map is touched. A null gets through,
  // is stored, and is refused afterwards.
  require_map_or_none(object);
  const std::optional<std::string> booster_orig = get_booster();
  special_parms_ = object.deep_copy();
  if (special_parms_.is_null()) throw TypeError(messages::kNoSpecialParms);
  if (!special_parms_.contains(Value("booster"))) throw KeyError(messages::kNoBooster);
  special_parms_ = models::params_append_config(special_parms_);
  fix_gene_library(booster_orig);
}

void Individual::set_special_parms_from_full_params(const Value& params) {
  if (!params.is_dict())
    throw TypeError(fmt::format(fmt::runtime(messages::kNotAMap), "params", params.type_name()));
  Value copy = params.deep_copy();
  // overwrite_params writes each special parameter over a model's own, so a key such as
  // n_estimators or gpu_id left in this map would replace the value that model was given.
  for (const char* k : {"debug_verbose", "early_stopping_rounds", "early_stopping_threshold", "gpu_id",
                        "monotonicity_constraints", "n_estimators", "n_gpus", "random_state", "silent"})
    copy.erase(Value(k));
  // Read while the old map is still in place, since one line later get_booster would already see
  // the new booster.
  const std::optional<std::string> booster_orig = get_booster();
  special_parms_ = std::move(copy);
  if (!special_parms_.contains(Value("booster"))) throw KeyError(messages::kNoBooster);
  special_parms_ = models::params_append_config(special_parms_);
  fix_gene_library(booster_orig);
}

void Individual::overwrite_params(Value& param) const {
  if (special_parms_.is_null()) throw TypeError(messages::kNoSpecialParms);
  // On a clash the special parameter wins over the value in param. The clean-up comes last so that
  // it sees the merged map.
  for (const auto& [k, v] : special_parms_.as_dict()) param.set(k, v);
  models::clean_up_params(param);
}

// --- results -------------------------------------------------------------------

void Individual::set_score(double score) {
  if (std::isnan(score)) {
    // Under an error scorer 0.0 would be a perfect score: a failed
    // individual takes the worst value of its scorer's direction instead.
    const metrics::ScorerEntry* e = score_f_ ? metrics::find_scorer(score_f_) : nullptr;
    // The scorer must be set before the score for this to work: without one a NaN is stored as it
    // is, and a later set_score_f does not go back to replace it.
    score_ = e ? metrics::worst_score(*e) : score;
    return;
  }
  score_ = score;
}

void Individual::set_score_mean(double score_mean) {
  // The mean follows the rule of set_score, so a NaN mean and a NaN score end up on the same worst
  // value.
  if (std::isnan(score_mean)) {
    const metrics::ScorerEntry* e = score_f_ ? metrics::find_scorer(score_f_) : nullptr;
    score_mean_ = e ? metrics::worst_score(*e) : score_mean;
    return;
  }
  score_mean_ = score_mean;
}

// A missing deviation counts as no spread, here and in the two setters below, so a NaN does not
// spread into sums made with it.
void Individual::set_score_sd(double score_sd) {
  score_sd_ = nan_to_zero(score_sd);
}
void Individual::set_bootstrap_sd(double score_sd) {
  bootstrap_sd_ = nan_to_zero(score_sd);
}
void Individual::set_fold_sd(double score_sd) {
  fold_sd_ = nan_to_zero(score_sd);
}

void Individual::set_score_f(metrics::ScorerFn score_f) {
  // The function is stored before it is looked up: for a null or unregistered scorer the call
  // throws with the new function in place and the former name unchanged.
  score_f_ = score_f;
  const metrics::ScorerEntry* e = score_f ? metrics::find_scorer(score_f) : nullptr;
  if (!e) throw AttributeError(messages::kScorerWithoutName);
  // A scorer with the key auc gets the name DEF_AUC.
  std::string name = "DEF_" + std::string(e->key);
  // The argument is an unsigned char because toupper is undefined for negative values other than
  // EOF.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  score_f_name_ = name;
}

void Individual::add_feature_desc_dead(const transformers::DescMap& object) {
  if (!feature_desc_dead_) feature_desc_dead_ = std::make_shared<transformers::DescMap>();
  // A description under a name already present replaces the earlier one.
  for (const auto& [name, desc] : object) feature_desc_dead_->set(name, desc);
}

// --- copies ----------------------------------------------------------------------

IndividualPtr Individual::deepcopy() const {
  // The copy goes through the stored form, so a new field reaches it only if dumps_individual
  // writes it and loads_individual reads it back.
  return loads_individual(dumps_individual(*this));
}

IndividualPtr Individual::deepcopy_seedupdate(std::int64_t seed) const {
  // Checked before the copy, which is the costly part. Only the generator gets the new seed:
  // random_state, from which activate derives the seeds of default genes, is not set here.
  check_seed(seed);
  IndividualPtr copy = deepcopy();
  copy->rnd_ = std::make_shared<core::RandomState>(seed);
  return copy;
}

IndividualPtr Individual::deepcopy_rndupdate(std::shared_ptr<core::RandomState> rnd) const {
  IndividualPtr copy = deepcopy();
  // The generator is shared and not copied, so draws by the copy and by any other holder advance
  // one stream.
  copy->rnd_ = std::move(rnd);
  return copy;
}

// --- ladders -----------------------------------------------------------------------

bool Individual::check_ladder(std::int64_t set_id) const {
  return std::any_of(ladder_.begin(), ladder_.end(), [set_id](const auto& e) { return e.first == set_id; });
}

BootstrappedLadder& Individual::ladder(std::int64_t set_id) {
  // The search is linear over pairs, and an unknown id throws, so ask check_ladder first where the
  // ladder may not exist yet.
  for (auto& [id, l] : ladder_)
    if (id == set_id) return l;
  throw KeyError(std::to_string(set_id));
}

BootstrappedLadder& Individual::init_ladder(metrics::ScorerFn scorer, const framekit::NdArray& holdout_set,
                                            std::int64_t set_id,
                                            const std::optional<framekit::NdArray>& labels,
                                            const std::optional<framekit::NdArray>& sample_weight,
                                            std::optional<std::string> tmp_dir,
                                            std::int64_t parent_max_workers) {
  const auto [iters, factor] =
      get_bootstrap_iters_sample_size_factor(accuracy, static_cast<std::int64_t>(holdout_set.rows()));
  // The product is cut off and not rounded: a factor of 0.5 on 101 rows gives 50.
  const auto sample_size = static_cast<std::int64_t>(factor * static_cast<double>(holdout_set.rows()));
  // The weights are copied: the stored ladder shares nothing with the caller.
  std::optional<framekit::NdArray> weights;
  if (sample_weight)
    weights = take_rows(*sample_weight, [&] {
      std::vector<std::int64_t> all(sample_weight->rows());
      // Taking the rows 0 to n-1 in order amounts to a full copy of the weights.
      for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::int64_t>(i);
      return all;
    }());
  BootstrappedLadder l(scorer, holdout_set, iters, labels, std::move(weights), std::move(tmp_dir),
                       sample_size, parent_max_workers);
  // A second call with the same id replaces the ladder in its place, so each set id occurs once
  // and ladder finds the current one.
  for (auto& [id, existing] : ladder_) {
    if (id == set_id) {
      existing = std::move(l);
      return existing;
    }
  }
  ladder_.emplace_back(set_id, std::move(l));
  return ladder_.back().second;
}

double Individual::score_ladder(std::int64_t set_id, const framekit::NdArray& preds) {
  // The two halves must get the same set id and the same predictions, since the pending state from
  // the first is completed by the second.
  BootstrappedLadder::PendingScore pending = begin_ladder_score(set_id, preds);
  return ladder(set_id).finish_score(preds, pending);
}

BootstrappedLadder::PendingScore Individual::begin_ladder_score(std::int64_t set_id,
                                                                const framekit::NdArray& preds) {
  BootstrappedLadder& l = ladder(set_id);
  const auto [iters, factor] =
      get_bootstrap_iters_sample_size_factor(accuracy, static_cast<std::int64_t>(preds.rows()));
  // The sizes are set again from the rows of these predictions and the present accuracy, replacing
  // those from init_ladder.
  l.iters = iters;
  l.sample_size = static_cast<std::int64_t>(factor * static_cast<double>(preds.rows()));
  // The individual's generator is handed over here and not to finish_score, so the order of the
  // begin calls fixes the order of draws from it.
  return l.begin_score(preds, *rnd_);
}

// Gives n weights that fall with the position and sum to 1, for a list ordered best first. For n =
// 5 the raw weights are 0.9, 0.9, 0.5, 0.1, 0.1 with the sum 2.5, which gives 0.36, 0.36, 0.2,
// 0.04, 0.04.
std::vector<double> Individual::get_probs(std::size_t n) {
  std::vector<double> w;
  if (n > 3) {
    // The ramp has n-2 points and the weights at both ends are doubled, which makes n again. As n
    // is at least 4 here, m-1 is at least 1 and the step below never divides by zero.
    const std::size_t m = n - 2;
    // Evenly spaced from 0.9 down to 0.1, both ends exactly.
    std::vector<double> lin(m);
    const double step = (0.1 - 0.9) / static_cast<double>(m - 1);
    for (std::size_t i = 0; i < m; ++i) lin[i] = static_cast<double>(i) * step + 0.9;
    lin.back() = 0.1;
    w.push_back(0.9);
    w.insert(w.end(), lin.begin(), lin.end() - 1);
    w.push_back(0.1);
    w.push_back(lin.back());
  } else if (n == 3) {
    w = {0.9, 0.5, 0.1};
  } else {
    // One or two entries share evenly. For n = 0 the list stays empty and the division below has
    // nothing to work on.
    w.assign(n, 1.0);
  }
  double s = 0.0;
  for (const double x : w) s += x;
  for (double& x : w) x /= s;
  return w;
}

// --- columns, genes table, usage -------------------------------------------------

const std::vector<std::string>* Individual::find_column_list(const std::string& type) const {
  for (const auto& [t, names] : *columns)
    if (t == type) return &names;
  return nullptr;
}

// For types that must be present: a missing one throws, whereas find_column_list gives null.
const std::vector<std::string>& Individual::column_list(const std::string& type) const {
  const std::vector<std::string>* l = find_column_list(type);
  if (!l) throw KeyError(core::py_repr(Value(type)));
  return *l;
}

const std::vector<std::string>& Individual::numeric_columns() const {
  // Static, so that the reference returned for a missing numeric entry stays valid after the call.
  static const std::vector<std::string> none;
  const std::vector<std::string>* l = find_column_list("numeric");
  return l ? *l : none;
}

std::vector<std::string> Individual::get_orig_features_from_indiv() const {
  // The set removes columns listed under several types and sorts the names, so the result does not
  // depend on the order of the column map.
  std::set<std::string> names;
  for (const auto& [t, list] : *columns) names.insert(list.begin(), list.end());
  return {names.begin(), names.end()};
}

std::vector<std::pair<std::string, double>> Individual::get_usage_cnt() const {
  std::vector<std::pair<std::string, std::int64_t>> counts;
  // All genes count, the inactive ones too, which matches the divisor below.
  for (const auto& [id, g] : genome) {
    const std::string& t = g->gene_class().transformer_name;
    auto it = std::find_if(counts.begin(), counts.end(), [&t](const auto& c) { return c.first == t; });
    if (it == counts.end())
      counts.emplace_back(t, 1);
    else
      ++it->second;
  }
  // Being stable, the sort leaves equal counts in the order of first appearance: transformers A,
  // B, B, C give B 0.5, A 0.25, C 0.25.
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  // An empty genome makes this 0, but then there are no counts to divide.
  const double total = static_cast<double>(genome.size());
  std::vector<std::pair<std::string, double>> out;
  for (const auto& [t, c] : counts) out.emplace_back(t, static_cast<double>(c) / total);
  return out;
}

GenesTable Individual::get_genes_tbl() const {
  GenesTable t;
  for (const auto& [id, g] : genome) {
    GenesTableRow r;
    r.geneid = id;
    r.name = g->key();
    r.cls = &g->gene_class();
    r.params = Value(g->parameters()).deep_copy().as_dict();
    // What one individual dropped from a gene's output says nothing about the gene in another, so
    // the row carries an empty list.
    r.params.set(Value("output_features_to_drop"), Value::list());
    t.rows.push_back(std::move(r));
  }
  if (!importance_) {
    // Never scored: every gene, one each.
    t.fallback = true;
    for (std::size_t i = 0; i < t.rows.size(); ++i) t.rows[i].label = static_cast<std::int64_t>(i);
    return t;
  }
  std::map<std::int64_t, double> gains;
  for (const ExtendedImportance::LongRow& r : importance_->longs) {
    // The lookup creates the entry even for a NaN gain. Gains 1.5, NaN and 0.5 add up to 2.0, and
    // a gene with nothing but NaN stays in the table with 0.0.
    double& g = gains[r.geneid];
    if (!std::isnan(r.LUnnormalizedGain)) g += r.LUnnormalizedGain;
  }
  GenesTable out;
  for (GenesTableRow& r : t.rows) {
    const auto it = gains.find(*r.geneid);
    // A gene without a row in the importance table is left out altogether, unlike one whose gain
    // is zero.
    if (it == gains.end()) continue;
    r.gain = it->second;
    // The id has served its purpose in the lookup above. From here on the row is known by its
    // label, its position among the rows that were kept.
    r.geneid.reset();
    r.label = static_cast<std::int64_t>(out.rows.size());
    out.rows.push_back(std::move(r));
  }
  return out;
}

// --- activation and duplicates ---------------------------------------------------

bool Individual::activate(bool default_mode, std::int64_t factor, const genes::ColumnMap* col_dict) {
  const genes::ColumnMap& cols = col_dict ? *col_dict : *columns;
  const genes::GenePool& gp = default_mode ? *defaults : *library;
  bool did_act = false;
  // Each pass goes over all types and columns again. A factor of 0 or less adds nothing, but
  // dup_clean still runs.
  for (std::int64_t fi = 0; fi < factor; ++fi) {
    for (std::size_t i = 0; i < data_types.size(); ++i) {
      const std::string& tcol = data_types[i];
      const auto entry =
          std::find_if(cols.begin(), cols.end(), [&tcol](const auto& e) { return e.first == tcol; });
      // Types without columns are skipped before anything is drawn, so they leave the random
      // stream as it is.
      if (entry == cols.end() || entry->second.empty()) continue;
      const std::vector<std::string>& colst = entry->second;
      // Only classes that can work on a single column of exactly this type come into question,
      // since the loop below offers one column at a time.
      const genes::GenePool subgp = gp.filter(
          [&tcol](const genes::GeneClass& c) { return c.min_ncols() == 1 && c.col_type() == tcol; });
      for (std::size_t coli = 0; coli < colst.size(); ++coli) {
        const std::string& col = colst[coli];
        if (default_mode) {
          const genes::GeneClassRef cls = subgp.get_default_gene_class(tcol, train_shape, false);
          if (!cls) continue;
          // The seed comes from the position and not from rnd_. With random_state 100, type index
          // 2, three columns, column index 1 and pass 0 it is 100 + 1 + 6 + 0 = 107.
          const std::int64_t seed = random_state + static_cast<std::int64_t>(coli) +
                                    static_cast<std::int64_t>(colst.size() * i) + fi;
          auto gene = std::make_shared<genes::Gene>(
              genes::make_default_gene(*cls, col, tcol, seed, train_shape, {}, subgp.tsgi().get(), {}));
          // Without the repeat test, which would compare each new gene with the whole genome.
          // dup_clean at the end removes the repeats. The knob test is skipped as well, since no
          // interpretability is passed.
          const bool added = genome.add(gene, "DEF", false);
          if (added) debug_evolve_line(fmt::format(fmt::runtime(messages::kAddDefaultGene), gene->key()));
          did_act = did_act || added;
        } else {
          const genes::GeneClassRef cls = subgp.get_random_gene_class(*rnd_, nullptr, tcol);
          if (!cls) continue;
          // The numeric entry must exist whatever type is being handled, because its columns go
          // into the random gene. It may be empty.
          const auto num =
              std::find_if(cols.begin(), cols.end(), [](const auto& e) { return e.first == "numeric"; });
          if (num == cols.end()) throw KeyError("'numeric'");
          auto gene = std::make_shared<genes::Gene>(
              genes::make_random_gene(*cls, genes::ColumnMap{{tcol, {col}}}, *rnd_, train_shape, {},
                                      subgp.tsgi().get(), num->second));
          const bool added = genome.add(gene, "RND", false);
          if (added) debug_evolve_line(fmt::format(fmt::runtime(messages::kAddRandomGene), gene->key()));
          did_act = did_act || added;
        }
      }
      if (!default_mode) {
        const std::int64_t num_of_genes = rnd_->randint(10, 30);
        // The call stands left of the or on purpose: the other way round it would be skipped as
        // soon as one gene had been added.
        did_act = add_gene_rnd(tcol, num_of_genes) || did_act;
      }
    }
  }
  // The result speaks of genes added on the way, so it stays true even if this step takes some of
  // them out again.
  dup_clean();
  return did_act;
}

void Individual::dup_clean() {
  GeneMap& genes = genome.genes();
  // Of each listed class one gene stays, the one with the lowest id, whatever its parameters are.
  // This is stricter than is_repeat, which also compares the listed parameter.
  for (const auto& [cls, param] : genes::unique_genes()) {
    std::vector<std::int64_t> ids;
    for (const auto& [id, g] : genes)
      if (g->class_name() == cls->name) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    // Starts at 1 to spare the oldest gene. The others are erased without entering the dead genes,
    // and their ids are not given out again.
    for (std::size_t k = 1; k < ids.size(); ++k) genes.erase(ids[k]);
  }
  // The genes by key, found through a hash: a genome of one gene per column
  // of a wide data set would otherwise compare every key with every other.
  std::unordered_map<std::string, std::vector<std::int64_t>> groups;
  for (const auto& [id, g] : genes) groups[g->key_no_random_state_or_output_features_to_drop()].push_back(id);
  // The hash map gives the groups in no fixed order, but they share no ids, so the outcome is the
  // same in any order. A group 9, 2, 5 keeps gene 2.
  for (auto& [key, ids] : groups) {
    if (ids.size() < 2) continue;
    std::sort(ids.begin(), ids.end());
    for (std::size_t k = 1; k < ids.size(); ++k) genes.erase(ids[k]);
  }
}

void Individual::prune_duplicate_genes() {
  std::set<std::string> seen;
  // The first active gene with a key in genome order stays active. Later ones are only switched
  // off, not erased as in dup_clean, so they keep their ids and can be flipped on again.
  for (const GenePtr& g : genome.iter_active()) {
    const std::string key = g->key_no_random_state_or_output_features_to_drop();
    if (seen.insert(key).second) continue;
    g->toggle_active(false);
    logging::print_debug(fmt::format(fmt::runtime(messages::kDeactivateDuplicate), key));
  }
}

// --- pipelines --------------------------------------------------------------------

std::shared_ptr<transformers::PipelineWrapper> Individual::build_pipe(
    std::int64_t seed, std::shared_ptr<system::RundriverRuntimeContext> context, bool orig_y) {
  std::filesystem::path tmp_dir = config::load_time().temporary_files_path;
  // The experiment's directory replaces the configured one and is made relative to the working
  // directory by text alone, without asking the file system: /work/tmp/exp seen from /work becomes
  // tmp/exp.
  if (context && context->experiment_tmp_dir.is_string())
    tmp_dir = std::filesystem::path(context->experiment_tmp_dir.as_string())
                  .lexically_relative(std::filesystem::current_path());
  UnionBuild b;
  // Built from the active genes only: an inactive gene has no transformer,
  // and it takes no part in the features. Entry names stay the gene ids.
  for (const GenePtr& g : genome.iter_active()) {
    auto t = std::dynamic_pointer_cast<transformers::FrameTransformer>(
        g->make_transformer(42, false, std::nullopt, tmp_dir));
    // The cast gives null when the gene makes some other kind of transformer, and the whole build
    // stops there.
    if (!t) throw TypeError(fmt::format(fmt::runtime(messages::kNotFrameTransformer), g->class_name()));
    b.entries.push_back({.name = std::to_string(g->index()),
                         .transformer = std::move(t),
                         .key_no_random_state_or_output_features_to_drop =
                             g->key_no_random_state_or_output_features_to_drop(),
                         .key = g->key()});
    // Both flag lists grow in step with entries, one element per gene. The fallback below reads
    // all three with one index, so none may be filled under a condition of its own.
    b.text_type_list.push_back(g->gene_class().col_type() == "text");
    const std::string& tn = g->gene_class().transformer_name;
    b.cnn_type_list.push_back(tn == "TextCNNTransformer" || tn == "TextBiGRUTransformer" ||
                              tn == "TextCharCNNTransformer");
  }
  b.target = target;
  b.output_features_to_drop_more = output_features_to_drop_more;
  b.seed = seed;
  b.context = std::move(context);
  std::shared_ptr<transformers::FeatureUnion> fu;
  // The factory receives the bundle by move, the context included, so b must not be read after
  // this call. An empty gene list is passed on as it is.
  if (union_factory()) {
    fu = union_factory()(std::move(b));
  } else {
    // Refused as the engine's union refuses a list of no genes.
    if (b.entries.empty()) throw IndexError("list index out of range");
    std::vector<transformers::UnionEntry> entries;
    for (std::size_t i = 0; i < b.entries.size(); ++i)
      entries.push_back({.gene_id = b.entries[i].name,
                         .transformer = b.entries[i].transformer,
                         .is_text = b.text_type_list[i],
                         .is_cnn = b.cnn_type_list[i]});
    fu = std::make_shared<transformers::SequentialFeatureUnion>(std::move(entries), target.value_or(""),
                                                                *output_features_to_drop_more, seed);
  }
  std::shared_ptr<transformers::FrameTransformer> pre;
  const std::shared_ptr<const genes::TimeSeriesGeneInfo>& ts = library->tsgi();
  // The step needs both the time series information and a registered factory. Otherwise pre stays
  // null.
  if (ts && preprocessing_factory()) pre = preprocessing_factory()(*ts);
  // The pipe for the original target always gets the individual's target step, which may itself be
  // null. The pipe for the encoded target gets it only when num_classes is 1.
  std::shared_ptr<transformers::TargetStep> tt = (orig_y || num_classes == 1) ? target_transformer : nullptr;
  // The union is given the seed in both cases, but the wrapper gets it only for the original
  // target and the fixed 1234 for the encoded one. output_features_to_drop_more is dereferenced
  // here, so it must be set before a pipe is built.
  return std::make_shared<transformers::PipelineWrapper>(
      pre, fu, target.value_or(""), tt, num_classes, *output_features_to_drop_more,
      get_orig_features_from_indiv(), orig_y ? seed : 1234);
}

std::shared_ptr<transformers::PipelineWrapper> Individual::get_pipe_for_orig_y(
    std::int64_t seed, std::shared_ptr<system::RundriverRuntimeContext> context) {
  return build_pipe(seed, std::move(context), true);
}

std::shared_ptr<transformers::PipelineWrapper> Individual::get_pipe_for_enc_y(
    std::int64_t seed, std::shared_ptr<system::RundriverRuntimeContext> context) {
  return build_pipe(seed, std::move(context), false);
}

}  // namespace vennelcore::evolution
