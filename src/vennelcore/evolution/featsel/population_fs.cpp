// The permutation scheme: the seed's features on a sample of the first
// training fold, one permutation selector per depth setting, then whole
// genes pruned (fs_prune_by_genes) or single columns put on their genes'
// drop lists; the pruned seed and mutated copies of it.
#include <algorithm>
#include <cmath>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/featsel/messages.h"
#include "vennelcore/evolution/featsel/populations.h"
#include "vennelcore/evolution/featsel/seed.h"
#include "vennelcore/evolution/individual/drop_lists.h"
#include "vennelcore/evolution/search/initial_population.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/genes/factories.h"
#include "vennelcore/process/wrappers.h"

namespace vennelcore::evolution {

using core::pyformat;
using core::Value;
namespace fk = framekit;

// Fits permutation selectors to the engineered columns of one seed individual and turns their
// verdicts into a starting population. The traced entry calls a wrapper that chooses between an
// error and an empty result, and the wrapper calls the body, which works in a fixed order: seed,
// row sample, pipeline fit, one selector per depth entry, pruning, copies. The selectors are
// fitted on one and the same frame, and the pruning reads their verdicts against its column
// positions and names. The strategy context is shared state: a missing column map is filled in,
// and the columns created are recorded in its genes collection.
DepthStep apply_depth(Value& param, const std::optional<std::int64_t>& max_depth) {
  // False for a param that is not a map, a missing key, a value that is not a number, and zero or
  // less. A depth is therefore written only over a positive setting that is already there.
  auto positive = [&](const char* key) {
    const Value* v = param.is_dict() ? param.as_dict().find(Value(key)) : nullptr;
    return v && v->is_number() && v->as_double() > 0;
  };
  // When both keys are positive, max_depth wins and max_leaves stays as it was. The test sees what
  // the previous call left in the same map, so after a depth of 0 was written the next entry falls
  // through to max_leaves.
  if (max_depth && positive("max_depth")) {
    param.set("max_depth", *max_depth);
    return {.applied = true, .key = "max_depth", .value = *max_depth};
  }
  if (max_depth && positive("max_leaves")) {
    // A tree of depth d has at most 2^d leaves: depth 6 gives 64, depth 0 gives 1.
    const auto leaves = static_cast<std::int64_t>(std::pow(2.0, static_cast<double>(*max_depth)));
    param.set("max_leaves", leaves);
    return {.applied = true, .key = "max_leaves", .value = leaves};
  }
  return {};
}

// Each round keeps the entries of the next list that are in the running result, so the order is
// that of the last list: {0, 2, 5} then {5, 2, 7} gives {5, 2}. A single list comes back
// unchanged, one empty list empties the result, and no list at all is an error, not an empty
// verdict.
std::vector<std::int64_t> intersect_kept(const std::vector<std::vector<std::int64_t>>& kept) {
  if (kept.empty()) throw ValueError(std::string(fsmsg::kFsNoTransformer));
  std::vector<std::int64_t> cur = kept.front();
  for (std::size_t t = 1; t < kept.size(); ++t) {
    const std::set<std::int64_t> in(cur.begin(), cur.end());
    std::vector<std::int64_t> next;
    for (auto x : kept[t])
      if (in.contains(x)) next.push_back(x);
    cur = std::move(next);
  }
  return cur;
}

namespace {

// A column parameter may hold one name or a list of names; a value of another kind adds nothing.
void add_names(std::vector<std::string>& out, const Value& v) {
  if (v.is_sequence()) {
    for (const auto& n : v.as_list()) out.push_back(n.as_string());
  } else if (v.is_string()) {
    out.push_back(v.as_string());
  }
}

IndividualPtr fs_seed(StrategyCtx& ctx, const FsOptions& o, const std::optional<std::string>& booster) {
  // The base individual is handed on as the same object, not a copy, so the later pruning and
  // score reset act on it. It also skips the gene additions and the size limits below.
  if (ctx.base_indiv) return ctx.base_indiv;
  PoolPtr default_pool;
  if (o.defaults)
    default_pool = std::make_shared<genes::GenePool>(strategy_pool(ctx, booster, true, o.do_te));
  const genes::GenePool pool = strategy_pool(ctx, booster);
  IndividualPtr indiv = strategy_individual(ctx, pool,
                                            {.activate = true,
                                             .defaults_pool = default_pool,
                                             .basesimple = o.basesimple,
                                             .num_as_cat = o.num_as_cat,
                                             .do_te = o.do_te});
  // Without the defaults pool the genes are added by hand: one FilterGene per numeric column and
  // one target encoding gene per categorical column. The sum of what add returns is used only for
  // the report.
  if (!o.defaults) {
    const GenomeAddArgs knobs{.accuracy = ctx.accuracy,
                              .time_tolerance = ctx.time_tolerance,
                              .interpretability = ctx.interpretability};
    std::int64_t genes_added = 0;
    if (const auto* nums = column_list(*ctx.col_dict, "numeric")) {
      // The names are copied, so the loop and the calls in it do not depend on the vector inside
      // the shared column map.
      const std::vector<std::string> numerics = *nums;
      for (const auto& c : numerics) {
        auto g = std::make_shared<genes::Gene>(
            genes::make_random_gene(genes::gene_class("FilterGene"), {{"numeric", {c}}}, indiv->rnd(),
                                    std::nullopt, {}, ctx.tsgi.get(), numerics));
        genes_added += indiv->genome.add(g, "", knobs);
      }
    }
    if (const auto* cats = column_list(*ctx.col_dict, "categorical")) {
      const std::vector<std::string> cols = *cats;
      for (const auto& c : cols) genes_added += indiv->genome.add(te_gene(ctx.classes, c), "", knobs);
    }
    if (o.report_info) logging::loggerdebug(ctx.logger, pyformat(fsmsg::kFsAdded, genes_added));
  }
  // Runs after the additions, so that the gene and feature limits are applied to the whole seed.
  pre_prune_add(*indiv, ctx.ngenes_max, ctx.ngenes_min, ctx.ngenes_start, ctx.nfeatures_max,
                ctx.nfeatures_min, ctx.nfeatures_start, ctx.logger);
  return indiv;
}

// Whole genes: every gene with a column some pass dropped goes (never the
// last active gene); then the report of the input columns that stay.
void prune_by_genes(StrategyCtx& ctx, const FsOptions& o, Individual& indiv, const fk::Frame& X,
                    const std::vector<std::shared_ptr<FSPermuteTransformer>>& fs_list) {
  std::vector<std::vector<std::int64_t>> kept;
  for (const auto& t : fs_list) kept.push_back(t->cols_index_to_keep());
  const std::vector<std::int64_t> keep = intersect_kept(kept);
  const std::set<std::int64_t> keep_set(keep.begin(), keep.end());
  // Verdicts are positions in X, so X must be the frame the selectors were fitted on. One dropped
  // column condemns its gene: if positions 0 and 1 belong to gene 3 and only 0 is kept, id 3 goes
  // in.
  std::set<std::int64_t> ids;
  for (std::size_t j = 0; j < X.ncols(); ++j)
    if (!keep_set.contains(static_cast<std::int64_t>(j))) ids.insert(gene_id_or_throw(X.names()[j]));
  if (o.report_info)
    logging::loggerinfo(ctx.logger, pyformat(fsmsg::kPruningGenes, static_cast<std::int64_t>(ids.size()),
                                             static_cast<std::int64_t>(indiv.genome.len_active())));
  // Ids go one at a time in ascending order, with the active count read again before each. If all
  // of genes 1, 2 and 3 are condemned and each pruning removes one, then 1 and 2 go and 3 stays.
  for (auto id : ids)
    if (indiv.genome.len_active() > 1) indiv.genome.prune({id}, indiv.rnd());
  if (indiv.genome.len_active() < 1) throw AssertionError(std::string(fsmsg::kNoActiveFs));
  std::vector<std::string> pure_numeric;
  std::vector<std::pair<std::string, std::vector<std::string>>> other;
  for (const auto& [id, g] : indiv.genome) {
    // The walk covers the genome as a whole, not just its active genes, so the condemned ids are
    // skipped by hand.
    if (ids.contains(id)) continue;
    if (g->class_name() == "FilterGene") {
      if (const Value* v = g->parameters().find(Value("num_cols"))) add_names(pure_numeric, *v);
      continue;
    }
    for (const std::string& key : genes::kColumnParams) {
      const Value* v = g->parameters().find(Value(key));
      if (!v) continue;
      // A linear search over a vector keeps the parameter keys in first-seen order for the report,
      // where a map would sort them.
      auto it = std::find_if(other.begin(), other.end(), [&](const auto& e) { return e.first == key; });
      if (it == other.end()) {
        other.emplace_back(key, std::vector<std::string>{});
        it = std::prev(other.end());
      }
      add_names(it->second, *v);
    }
  }
  if (o.report_info) {
    logging::loggerdata(ctx.logger, pyformat(fsmsg::kSelectedFilter, names_text(pure_numeric)));
    for (const auto& [key, names] : other)
      logging::loggerdata(ctx.logger, pyformat(fsmsg::kSelectedOther, key, names_text(names)));
  }
}

// Single columns: every column some pass dropped goes on its gene's drop list.
void prune_features(StrategyCtx& ctx, const FsOptions& o, Individual& indiv, const fk::Frame& X,
                    const std::vector<std::shared_ptr<FSPermuteTransformer>>& fs_list) {
  // Guards the front() below and raises the same error as intersect_kept does for an empty list.
  if (fs_list.empty()) throw ValueError(std::string(fsmsg::kFsNoTransformer));
  // The same running intersection as intersect_kept, on column names instead of positions, because
  // the drop lists hold names.
  std::vector<std::string> keep = fs_list.front()->cols_names_to_keep();
  for (std::size_t t = 1; t < fs_list.size(); ++t) {
    const std::set<std::string> in(keep.begin(), keep.end());
    std::vector<std::string> next;
    for (const auto& n : fs_list[t]->cols_names_to_keep())
      if (in.contains(n)) next.push_back(n);
    keep = std::move(next);
  }
  const std::set<std::string> keep_set(keep.begin(), keep.end());
  std::vector<std::string> dropped, selected;
  for (const auto& name : X.names()) {
    if (keep_set.contains(name)) {
      selected.push_back(name);
      continue;
    }
    dropped.push_back(name);
    const std::int64_t id = gene_id_or_throw(name);
    // The gene is edited in place and stays in the genome. A column whose id finds no gene is
    // still counted and reported as dropped.
    if (const GenePtr g = indiv.genome.genes().find(id)) append_to_gene_drop_list(*g, name);
  }
  if (o.report_info) {
    logging::loggerinfo(ctx.logger,
                        pyformat(fsmsg::kPruningFeatures, static_cast<std::int64_t>(dropped.size()),
                                 static_cast<std::int64_t>(X.ncols())));
    logging::loggerdata(ctx.logger, pyformat(fsmsg::kRemovedFeatures, names_text(dropped)));
    logging::loggerdata(ctx.logger, pyformat(fsmsg::kSelectedFeatures, names_text(selected)));
  }
}

}  // namespace

FsResult get_population_FS_body(StrategyCtx& ctx, const FsOptions& o) {
  const double starttime = wall_seconds();
  const std::int64_t rs = require_seed(ctx);
  if (o.report_info) logging::loggerdebug(ctx.logger, pyformat(fsmsg::kFsSeed, rs));
  // Must come before fs_seed, which dereferences the map without a check. The empty map stays in
  // the context after the call.
  if (!ctx.col_dict) ctx.col_dict = std::make_shared<genes::ColumnMap>();
  const std::optional<std::string> booster = booster_of(ctx.param);
  IndividualPtr indiv = fs_seed(ctx, o, booster);

  // The training rows of the first split (all rows without one), capped.
  if (o.report_info) logging::loggerinfo(ctx.logger, std::string(fsmsg::kFsStart));
  const fk::Frame table = read_training_frame(ctx.df_path);
  fk::Frame train = table;
  if (!ctx.folds.empty() && !ctx.folds.front().empty()) train = table.rows(ctx.folds.front().front().first);
  // The passes' own copy of the model parameters, which must be a map.
  if (!ctx.param.is_dict()) throw TypeError(pyformat(fsmsg::kFsParamNotMap, ctx.param.type_name()));
  Value myp = ctx.param.deep_copy();
  // The key is written even without a value, as an explicit null, and replaces one that came in
  // with the parameters.
  myp.set("optimal_n_estimators", ctx.optimal_n_estimators ? Value(*ctx.optimal_n_estimators) : Value());
  // An explicit fold count wins; otherwise the accuracy knob chooses 5 or 3.
  const std::int64_t kfolds = o.kfolds ? *o.kfolds : (knob_above_8(ctx.accuracy) ? 5 : 3);
  const std::int64_t max_rows = o.max_rows_fs.value_or(config::config().get_int("max_rows_fs"));
  // Sampling is without replacement and happens only above the cap: 1000 rows with a cap of 400
  // leave 400 distinct rows, while exactly 400 rows are left alone and draw nothing.
  if (static_cast<std::int64_t>(train.nrows()) > max_rows) {
    std::vector<std::int64_t> indx =
        core::process_rng().numpy().choice(static_cast<std::int64_t>(train.nrows()), max_rows, false);
    // The draw comes in random order; sorting the positions brings the sampled rows back into
    // table order.
    std::sort(indx.begin(), indx.end());
    train = train.rows(indx);
  }
  auto pipe = indiv->get_pipe_for_enc_y(1234, pipeline_context(ctx.context));
  // The pipeline is fitted on the capped rows, so X and ycol have one row for each row of train.
  // Capping after this step would leave the fitted features based on rows the selectors never see.
  auto [Xraw, ycol] = pipe->fit_transform(train, train.column(ctx.target));
  fk::Frame X = o.impute_nan ? filled_frame(Xraw) : Xraw;
  if (o.report_info)
    logging::loggerinfo(ctx.logger, pyformat(fsmsg::kFsCreated, static_cast<std::int64_t>(X.ncols())));
  // Only now is the collection needed: the row sample and the fit above
  // have run (and drawn from the process generator) whatever it holds.
  if (!ctx.genes_collection) throw ValueError(std::string(fsmsg::kNoGenesCollection));
  // Distinct names in first-seen order, so that runs repeat.
  auto& created = ctx.genes_collection->features_created;
  std::set<std::string> have;
  std::vector<std::string> merged;
  for (const auto& f : created)
    if (have.insert(f).second) merged.push_back(f);
  for (const auto& f : X.names())
    if (have.insert(f).second) merged.push_back(f);
  created = std::move(merged);

  const fk::NdArray y = fk::column_to_ndarray(ycol);
  // The experiment id and task handle stay out of the model's parameters:
  // the booster would take them for its own (and warn they are unused).
  Value param_copy = myp.deep_copy();
  FsResult res;
  // param_copy carries its settings from one pass to the next, and each selector gets a deep copy,
  // so writing the next depth cannot alter the parameters of an earlier pass. An empty depth list
  // runs no pass, and the pruning then throws.
  for (const auto& depth : o.depthlist) {
    const DepthStep step = apply_depth(param_copy, depth);
    if (step.applied)
      logging::loggerinfo(
          ctx.logger,
          pyformat(*step.key == "max_depth" ? fsmsg::kFsMaxDepth : fsmsg::kFsMaxLeaves, step.value));
    auto t = std::make_shared<FSPermuteTransformer>(FSPermuteArgs{
        .num_classes = ctx.classes,
        .score_f = ctx.score_f,
        .maximize = ctx.maximize,
        .kfolds = kfolds,
        .seed = rs,
        .accuracy = ctx.accuracy,
        .time_tolerance = ctx.time_tolerance,
        .interpretability = ctx.interpretability,
        .params = param_copy.deep_copy(),
        .context = ctx.context,
        .train_shape = {static_cast<std::int64_t>(train.nrows()), static_cast<std::int64_t>(train.ncols())}});
    t->fit(X, y, ctx.labels);
    res.fs_list.push_back(t);
    // The pass has already run with the parameters as they stood; entries after this one are not
    // tried.
    if (!step.applied) break;
  }
  if (config::config().get_bool("fs_prune_by_genes")) {
    prune_by_genes(ctx, o, *indiv, X, res.fs_list);
  } else {
    prune_features(ctx, o, *indiv, X, res.fs_list);
  }
  // The old score was earned with the columns just pruned, so it must not travel into the copies.
  indiv->clear_score();
  if (indiv->from_brain) {
    indiv->derived_from_brain = true;
    indiv->from_brain = false;
  }
  // The first member is a deep copy taken before the mutations below, so it holds the selection's
  // verdict unchanged.
  res.pop.push_back(indiv->deepcopy());
  // With num = 4 and seed rs, three mutated copies follow with seeds rs + 1 to rs + 3. With num of
  // 1 or less only the pruned seed is returned.
  for (std::int64_t i = 0; i + 1 < ctx.num; ++i) {
    IndividualPtr c = indiv->deepcopy_seedupdate(rs + i + 1);
    c->mutate();
    res.pop.push_back(c);
  }
  // Each pass counts its folds: two passes of 3 folds give 6.
  for (const auto& t : res.fs_list) res.models_trained += t->kfolds();
  // The members get the caller's parameters, not the copy whose depth was changed for the passes.
  if (!ctx.param.is_null())
    for (auto& m : res.pop) m->set_xgb_parms(ctx.param);
  if (o.report_info) logging::loggerinfo(ctx.logger, pyformat(fsmsg::kFsTiming, wall_seconds() - starttime));
  res.genes_collection = ctx.genes_collection;
  return res;
}

namespace {

// Catches only what derives from std::exception; anything else passes through. The empty result
// has no members and no trained models, and its collection may already hold the columns recorded
// before the failure.
FsResult fs_body_or_fallback(StrategyCtx& ctx, const FsOptions& options) {
  try {
    return get_population_FS_body(ctx, options);
  } catch (const std::exception& e) {
    logging::loggerwarning(ctx.logger, pyformat(fsmsg::kFsFailed, std::string(e.what())));
    if (config::config().get_bool("hard_asserts")) {
      std::string report;
      // The project's own errors carry a kind and a stack text; a plain standard exception has
      // only its message.
      if (const auto* err = dynamic_cast<const Error*>(&e)) {
        report = err->kind() + ": " + err->message() + "\n" + err->stack_text();
      } else {
        report = std::string("Exception: ") + e.what();
      }
      throw RuntimeError(pyformat(fsmsg::kFsFailedFull, std::string(e.what()), report));
    }
    FsResult fallback;
    fallback.genes_collection = ctx.genes_collection;
    return fallback;
  }
}

}  // namespace

FsResult get_population_FS(StrategyCtx& ctx, const FsOptions& options) {
  // Traced in this process: the title names the run's "description" while
  // it lasts and is set back after a normal return.
  FsResult out;
  // The callable returns an empty Value, and the real result leaves through out, captured by
  // reference. The call must therefore have finished before out is returned.
  const process::TracedCallable entry =
      process::trace({"get_population_FS", [&](const Value::List&, core::ValueMap&) {
                        out = fs_body_or_fallback(ctx, options);
                        return Value();
                      }});
  // The traced call takes a mutable map, so it gets a copy and the context's kwargs stay as they
  // are.
  core::ValueMap kwargs = ctx.kwargs;
  entry.fn({}, kwargs);
  return out;
}

}  // namespace vennelcore::evolution
