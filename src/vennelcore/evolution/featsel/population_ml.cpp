// The interaction scheme: single-column target encodings ranked by how well
// each gene's own outputs score, pair encodings of the best columns, a
// candidate of the survivors plus pass-through and frequency fillers, and a
// permutation selection over boosted trees that prunes the candidate.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "framekit/matrix/to_matrix.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/featsel/messages.h"
#include "vennelcore/evolution/featsel/populations.h"
#include "vennelcore/evolution/featsel/seed.h"
#include "vennelcore/evolution/search/initial_population.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/genes/factories.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/process/wrappers.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::evolution {

using core::pyformat;
using core::Value;
namespace fk = framekit;

// Builds three individuals in turn from the same training rows, each feeding the next: the ranking
// of the first picks the columns paired in the second, the survivors of both go into the third,
// and a boosted-tree selector decides which genes of the third stay. The rankings fit no booster;
// they hand a gene's output columns to the metric as if they were predictions. Gene ids tie the
// steps together. They are read back from output column names and belong to one genome, so a
// ranking may only prune the individual it came from.
std::vector<std::int64_t> rank_genes_by_own_score(const fk::Frame& X, const fk::NdArray& y,
                                                  const std::string& score_f, bool maximize) {
  const metrics::ScorerEntry& scorer = metrics::scorer_entry(score_f);
  std::vector<std::int64_t> ids;
  std::vector<std::vector<std::size_t>> cols;
  for (std::size_t j = 0; j < X.ncols(); ++j) {
    const std::int64_t id = gene_id_or_throw(X.names()[j]);
    // A linear search keeps ids and cols parallel: the slot of an id in one is the slot of its
    // columns in the other.
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) {
      ids.push_back(id);
      cols.emplace_back();
      it = std::prev(ids.end());
    }
    cols[static_cast<std::size_t>(it - ids.begin())].push_back(j);
  }
  // Ascending ids, each with its columns in frame order.
  std::vector<std::size_t> order(ids.size());
  std::iota(order.begin(), order.end(), 0);
  // Ids are distinct here, so a plain sort gives one fixed order. The stable sort further down
  // relies on it to break ties.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ids[a] < ids[b]; });
  const std::vector<double> M = fk::to_matrix<double>(X);
  const std::size_t n = X.nrows(), p = X.ncols();
  std::vector<std::pair<std::int64_t, double>> scored;
  for (std::size_t k : order) {
    const auto& c = cols[k];
    // Copies the gene's columns out of the row-major matrix into a smaller row-major block. With p
    // = 5 and c = {1, 3}, row 2 reads M[11] and M[13] and fills v[4] and v[5].
    std::vector<double> v(n * c.size());
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t q = 0; q < c.size(); ++q) v[i * c.size() + q] = M[i * p + c[q]];
    // A gene with one column is passed as a flat vector, one with several as an n by columns
    // matrix.
    const fk::NdArray pred =
        c.size() == 1 ? fk::NdArray::from_vector(v) : fk::NdArray::from_vector(v, n, c.size());
    scored.emplace_back(ids[k], scorer.score_f(y, pred, nullptr, nullptr));
  }
  // Best first; equal scores keep ascending ids; NaN last either way.
  std::stable_sort(scored.begin(), scored.end(), [&](const auto& a, const auto& b) {
    // NaN needs its own rule: it compares false with everything, which would break the strict weak
    // ordering that the sort requires. When maximizing, scores 0.7 for gene 2, 0.7 for gene 4, 0.9
    // for gene 5 and NaN for gene 9 give 5, 2, 4, 9; when minimizing, 2, 4, 5, 9.
    const bool na = std::isnan(a.second), nb = std::isnan(b.second);
    if (na || nb) return !na && nb;
    return maximize ? a.second > b.second : a.second < b.second;
  });
  std::vector<std::int64_t> out;
  for (const auto& [id, s] : scored) out.push_back(id);
  return out;
}

// Walks the joined list, numeric names first. With numeric {a, b} and categorical {c} it gives
// numeric (a, b), then numcat (a, c) and numcat (b, c). Ten distinct names give 45 pairs, and
// fewer than two give none.
std::vector<PairGeneSpec> pair_gene_specs(const std::vector<std::string>& best_nums,
                                          const std::vector<std::string>& best_cat) {
  std::vector<std::string> L = best_nums;
  L.insert(L.end(), best_cat.begin(), best_cat.end());
  auto in = [](const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  std::vector<PairGeneSpec> out;
  for (std::size_t i = 0; i < L.size(); ++i)
    for (std::size_t j = i + 1; j < L.size(); ++j) {
      // A name that stands in both lists would otherwise be paired with itself.
      if (L[i] == L[j]) continue;
      const std::vector<std::string> subset{L[i], L[j]};
      // The numeric test comes first, so two names that are both in both lists make a numeric
      // pair.
      if (in(best_nums, L[i]) && in(best_nums, L[j])) {
        out.push_back({.kind = "numeric", .num_cols = subset, .cat_cols = {}});
      } else if (in(best_cat, L[i]) && in(best_cat, L[j])) {
        out.push_back({.kind = "categorical", .num_cols = {}, .cat_cols = subset});
      } else {
        // Reached only when one name is purely numeric and the other purely categorical: a name in
        // both lists would have matched one of the branches above. Each column list therefore gets
        // exactly one name.
        PairGeneSpec p{.kind = "numcat", .num_cols = {}, .cat_cols = {}};
        for (const auto& x : subset) {
          if (in(best_nums, x)) p.num_cols.push_back(x);
          if (in(best_cat, x)) p.cat_cols.push_back(x);
        }
        out.push_back(std::move(p));
      }
    }
  return out;
}

std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>> cut_ranking(
    const std::vector<std::int64_t>& indx, std::size_t keep) {
  // Clamping keeps the iterators in range for a short ranking: 12 ids cut at 10 give 10 and 2,
  // while 3 ids give 3 and an empty rest.
  const auto k = static_cast<std::ptrdiff_t>(std::min(keep, indx.size()));
  return {std::vector<std::int64_t>(indx.begin(), indx.begin() + k),
          std::vector<std::int64_t>(indx.begin() + k, indx.end())};
}

namespace {

// Fits the individual's pipeline on df and scores its output on those same rows. A gene that
// produced no column is missing from the ranking, so it falls in neither half of a later cut.
std::vector<std::int64_t> ranked(Individual& indiv, const fk::Frame& df, const StrategyCtx& ctx) {
  auto pipe = indiv.get_pipe_for_enc_y(1234, pipeline_context(ctx.context));
  auto [X, y] = pipe->fit_transform(df, df.column(ctx.target));
  return rank_genes_by_own_score(X, fk::column_to_ndarray(y), ctx.score_f, ctx.maximize);
}

// More than two classes take the multi variant, everything else the single one. Any kind other
// than the two tested is treated as "numcat".
const genes::GeneClass& te_class(std::int64_t classes, const std::string& kind) {
  const bool multi = classes > 2;
  if (kind == "categorical")
    return genes::gene_class(multi ? "CvTargetEncodeMultiGene" : "CvTargetEncodeSingleGene");
  if (kind == "numeric")
    return genes::gene_class(multi ? "NumToCatTargetEncodeMultiGene" : "NumToCatTargetEncodeSingleGene");
  return genes::gene_class(multi ? "NumCatTargetEncodeMultiGene" : "NumCatTargetEncodeSingleGene");
}

Value texts(const std::vector<std::string>& names) {
  Value::List l;
  for (const auto& n : names) l.emplace_back(n);
  return Value::list(std::move(l));
}

// Starts from the class defaults and overwrites only the column lists that are not empty; an empty
// list leaves the default entry as it is.
GenePtr te_of(std::int64_t classes, const std::string& kind, const std::vector<std::string>& num,
              const std::vector<std::string>& cat) {
  const genes::GeneClass& k = te_class(classes, kind);
  core::ValueMap p = k.get_default_params();
  if (!num.empty()) p.set(Value("num_cols"), texts(num));
  if (!cat.empty()) p.set(Value("cat_cols"), texts(cat));
  return std::make_shared<genes::Gene>(k, p);
}

// Accepts a column parameter stored as a list or as a bare string. A list must not be empty, which
// holds for the first seed because te_of gave each gene one column.
std::string first_of(const Value& v) {
  if (v.is_sequence()) return v.as_list().front().as_string();
  return v.as_string();
}

}  // namespace

namespace {

// Unlike the permutation scheme, this one does not cap the rows: the three pipeline fits and the
// selector all work on the full df chosen below.
StrategyResult ml_population(StrategyCtx& ctx) {
  const double starttime = wall_seconds();
  const std::int64_t rs = require_seed(ctx);
  logging::loggerinfo(ctx.logger, std::string(fsmsg::kMlStart));
  logging::loggerdebug(ctx.logger, pyformat(fsmsg::kMlSeed, rs));
  if (!ctx.col_dict) ctx.col_dict = std::make_shared<genes::ColumnMap>();
  const std::optional<std::string> booster = booster_of(ctx.param);
  fk::Frame df = read_training_frame(ctx.df_path);
  if (!ctx.folds.empty() && !ctx.folds.front().empty()) df = df.rows(ctx.folds.front().front().first);

  // Without a booster no gene passes the gate under the knobs: the seed
  // stays empty and its ranking fails.
  const GenomeAddArgs knobs{.accuracy = ctx.accuracy,
                            .time_tolerance = ctx.time_tolerance,
                            .interpretability = ctx.interpretability,
                            .booster = booster,
                            .absent_booster_allowed = false};
  const genes::GenePool pool1 = strategy_pool(ctx, booster);
  IndividualPtr indiv = strategy_individual(ctx, pool1, {.activate = false});
  // A missing numeric list only skips the loop here; it becomes an error later, when the
  // pass-through genes are built.
  if (const auto* nums = column_list(*ctx.col_dict, "numeric"))
    for (const auto& c : std::vector<std::string>(*nums))
      indiv->genome.add(te_of(ctx.classes, "numeric", {c}, {}), "", knobs);
  if (const auto* cats = column_list(*ctx.col_dict, "categorical"))
    for (const auto& c : std::vector<std::string>(*cats))
      indiv->genome.add(te_of(ctx.classes, "categorical", {}, {c}), "", knobs);
  const std::vector<std::int64_t> indx1 = ranked(*indiv, df, ctx);
  // The ten best genes supply the columns for the pairs. The rest are only remembered now and
  // pruned after the second ranking.
  const auto [best_ids, to_prune1] = cut_ranking(indx1, 10);

  const genes::GenePool pool2 = strategy_pool(ctx, booster);
  IndividualPtr indiv2 = strategy_individual(ctx, pool2, {.activate = false});
  std::vector<std::string> best_nums, best_cat;
  for (auto id : best_ids) {
    // The ids in best_ids come from the first individual's ranking and are looked up in that same
    // genome. Names are collected best first, which also fixes the order of the pairs.
    const core::ValueMap& par = indiv->genome[id].parameters();
    if (const Value* v = par.find(Value("num_cols"))) {
      best_nums.push_back(first_of(*v));
    } else if (const Value* c = par.find(Value("cat_cols"))) {
      best_cat.push_back(first_of(*c));
    }
  }
  for (const PairGeneSpec& spec : pair_gene_specs(best_nums, best_cat))
    indiv2->genome.add(te_of(ctx.classes, spec.kind, spec.num_cols, spec.cat_cols), "", knobs);

  const std::vector<std::int64_t> indx2 = ranked(*indiv2, df, ctx);
  // Only the tail is needed: everything after the five best pair genes is pruned.
  const std::vector<std::int64_t> to_prune2 = cut_ranking(indx2, 5).second;
  // Both prunings are handed the first individual's generator, so swapping these two calls could
  // change what each of them draws.
  indiv2->genome.prune(to_prune2, indiv->rnd());
  indiv->genome.prune(to_prune1, indiv->rnd());

  const genes::GenePool pool3 = strategy_pool(ctx, booster);
  IndividualPtr final_indiv = strategy_individual(ctx, pool3, {.activate = false});
  // Only active genes move on, each as a fresh copy, so later pruning of the candidate does not
  // touch the genes of the two source individuals. The additions pass the same knobs as before.
  for (const auto* src : {indiv.get(), indiv2.get()})
    for (const auto& g : src->genome.iter_active()) final_indiv->genome.add(fresh_copy(*g), "", knobs);
  const auto* nums = column_list(*ctx.col_dict, "numeric");
  // A numeric list that is there but empty passes this check and adds no pass-through genes.
  if (!nums) throw KeyError(std::string(fsmsg::kMlNoNumeric));
  // This copy serves both loops: the frequency genes below are also given the numeric names.
  const std::vector<std::string> numerics = *nums;
  for (const auto& c : numerics)
    final_indiv->genome.add(std::make_shared<genes::Gene>(
                                genes::make_random_gene(genes::gene_class("FilterGene"), {{"numeric", {c}}},
                                                        indiv->rnd(), std::nullopt, {}, nullptr, numerics)),
                            "", knobs);
  if (const auto* cats = column_list(*ctx.col_dict, "categorical"))
    for (const auto& c : std::vector<std::string>(*cats))
      final_indiv->genome.add(std::make_shared<genes::Gene>(genes::make_random_gene(
                                  genes::gene_class("FrequentGene"), {{"categorical", {c}}}, indiv->rnd(),
                                  std::nullopt, {}, nullptr, numerics)),
                              "", knobs);
  // Comes before the selector, so that the selector judges a candidate already brought within the
  // gene and feature limits.
  pre_prune_add(*final_indiv, ctx.ngenes_max, ctx.ngenes_min, ctx.ngenes_start, ctx.nfeatures_max,
                ctx.nfeatures_min, ctx.nfeatures_start, ctx.logger);
  logging::loggerinfo(ctx.logger,
                      pyformat(fsmsg::kMlTotal, static_cast<std::int64_t>(final_indiv->genome.len_active())));

  // The permutation selection over boosted trees.
  const bool big = knob_above_8(ctx.accuracy) && knob_above_8(ctx.time_tolerance);
  const std::int64_t max_est = config::config().get_int("max_nestimators");
  // A param that is not a map is replaced by an empty one here, where the permutation scheme
  // throws. The deep copy keeps the settings below out of the caller's parameters.
  Value myp = ctx.param.is_dict() ? ctx.param.deep_copy() : Value::dict();
  // The configured maximum caps the tree count: with a maximum of 150 the larger setting gives 150
  // instead of 200, and the smaller one stays at 100.
  myp.set("n_estimators", std::min<std::int64_t>(big ? 200 : 100, max_est));
  myp.set("max_depth", big ? 6 : 4);
  // Without this key the tree count set above is what gets trained; in XGBoost, early stopping
  // also needs an evaluation set.
  if (myp.as_dict().find(Value("early_stopping_rounds"))) myp.as_dict().erase(Value("early_stopping_rounds"));
  // The thread count is derived from the shape of the raw training rows, since the candidate's own
  // columns do not exist yet.
  myp.set("n_jobs", utils::optimal_nthreads_xgb(
                        {static_cast<std::int64_t>(df.nrows()), static_cast<std::int64_t>(df.ncols())}));
  // The experiment id and task handle stay out of the model's parameters:
  // the booster would take them for its own (and warn they are unused).
  const auto context = ctx.context ? ctx.context : system::RundriverRuntimeContext::make(std::nullopt);
  const std::int64_t kfolds = knob_above_8(ctx.accuracy) ? 5 : 3;
  FSPermuteTransformer fs(FSPermuteArgs{.num_classes = ctx.classes,
                                        .score_f = ctx.score_f,
                                        .maximize = ctx.maximize,
                                        .kfolds = kfolds,
                                        .model =
                                            [context, myp] {
                                              // The factory captures the context and the
                                              // parameters by value and copies the map again on
                                              // each call, so models built from it share no
                                              // parameter map.
                                              return models::make_model("XGBoostModel", context, std::nullopt,
                                                                        std::nullopt,
                                                                        myp.deep_copy().as_dict());
                                            },
                                        .seed = rs,
                                        .accuracy = ctx.accuracy,
                                        .time_tolerance = ctx.time_tolerance,
                                        .interpretability = ctx.interpretability});
  auto pipe = final_indiv->get_pipe_for_enc_y(1234, pipeline_context(ctx.context));
  auto [Xraw, ycol] = pipe->fit_transform(df, df.column(ctx.target));
  // Filling is unconditional here, while the permutation scheme makes it an option. The selector
  // and the position checks below must use this same filled frame.
  const fk::Frame X = filled_frame(Xraw);
  fs.fit(X, fk::column_to_ndarray(ycol), ctx.labels);
  const std::vector<std::int64_t>& keep = fs.get_cols_to_keep();
  const std::set<std::int64_t> keep_set(keep.begin(), keep.end());
  // The same rule as prune_by_genes: one column outside the kept positions is enough to put its
  // gene on the list.
  std::set<std::int64_t> gene_ids;
  for (std::size_t j = 0; j < X.ncols(); ++j)
    if (!keep_set.contains(static_cast<std::int64_t>(j))) gene_ids.insert(gene_id_or_throw(X.names()[j]));
  // Ascending ids, with the active count read again before each removal, so the last active gene
  // stays even when all are listed.
  for (auto id : gene_ids)
    if (final_indiv->genome.len_active() > 1) final_indiv->genome.prune({id}, final_indiv->rnd());
  // The loop above never removes the last active gene, so this catches a candidate that had none
  // to begin with.
  if (final_indiv->genome.len_active() < 1) throw AssertionError(std::string(fsmsg::kNoActiveMl));
  logging::loggerinfo(
      ctx.logger, pyformat(fsmsg::kMlSelected, static_cast<std::int64_t>(final_indiv->genome.len_active())));
  // The pruned genome differs from whatever was scored before, so an old score must go before the
  // copy is taken.
  final_indiv->clear_score();
  if (final_indiv->from_brain) {
    final_indiv->derived_from_brain = true;
    final_indiv->from_brain = false;
  }
  StrategyResult res;
  res.pop.push_back(final_indiv->deepcopy());
  for (std::int64_t i = 0; i + 1 < ctx.num; ++i) {
    IndividualPtr c = indiv->deepcopy_seedupdate(rs + i);
    c->mutate();
    res.pop.push_back(c);
  }
  // The members get the caller's parameters, not myp with its tree count, depth and thread
  // settings for the selector. A null param leaves them as they are.
  if (!ctx.param.is_null())
    for (auto& m : res.pop) m->set_xgb_parms(ctx.param);
  logging::loggerinfo(ctx.logger, pyformat(fsmsg::kMlTiming, wall_seconds() - starttime));
  // Only the selector's folds are counted; the pipeline fits behind the rankings are not.
  res.models_trained = fs.kfolds();
  return res;
}

}  // namespace

StrategyResult get_population_ML(StrategyCtx& ctx) {
  // Traced in this process: the title names the run's "description" while
  // it lasts and is set back after a normal return; every error goes on.
  StrategyResult out;
  // The result leaves through out, captured by reference, and the callable itself returns an empty
  // Value. No handler stands between, so there is no empty fallback like that of the permutation
  // entry.
  const process::TracedCallable entry =
      process::trace({"get_population_ML", [&](const Value::List&, core::ValueMap&) {
                        out = ml_population(ctx);
                        return Value();
                      }});
  // A copy, because the traced call may write to the map it is given.
  core::ValueMap kwargs = ctx.kwargs;
  entry.fn({}, kwargs);
  return out;
}

}  // namespace vennelcore::evolution
