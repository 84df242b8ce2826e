/*
 * Turns a strategy's arguments into the material feature selection starts from. A gene pool is
 * made first, because the individual built over it takes the pool by address. The column-map
 * helpers scan the map's (type, names) pairs from the front and act on the first match. The gene
 * helpers give each new gene parameters of its own, which matters because drop lists are edited in
 * place.
 */
#include "vennelcore/evolution/featsel/seed.h"

#include <chrono>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/featsel/messages.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/storage/frames.h"

namespace vennelcore::evolution {
namespace {
constexpr int kMaxCopyTries = 100;
}  // namespace

genes::GenePool strategy_pool(const StrategyCtx& ctx, const std::optional<std::string>& booster,
                              bool with_defaults, bool do_te) {
  // The pool options get a copy of the column map as it is now, while `strategy_individual` passes
  // on the shared pointer; narrowing the map later does not change that copy.
  return genes::GenePool::make(
      {.nclasses = ctx.classes,
       .with_defaults = with_defaults,
       .accuracy = ctx.accuracy,
       .time_tolerance = ctx.time_tolerance,
       .interpretability = ctx.interpretability,
       .booster = booster,
       .tsgi = ctx.tsgi,
       .do_te = do_te,
       .col_dict = ctx.col_dict ? std::optional<genes::ColumnMap>(*ctx.col_dict) : std::nullopt,
       .train_shape = ctx.train_shape,
       .logger = ctx.logger});
}

IndividualPtr strategy_individual(const StrategyCtx& ctx, const genes::GenePool& pool, const SeedOptions& o) {
  return Individual::make({.columns = ctx.col_dict,
                           .num_classes = ctx.classes,
                           .genepool = &pool,
                           .defaults_pool = o.defaults_pool,
                           .target = ctx.target,
                           .target_transform = ctx.target_transform,
                           .activate = o.activate,
                           .seed = ctx.random_state,
                           .accuracy = ctx.accuracy,
                           .time_tolerance = ctx.time_tolerance,
                           .interpretability = ctx.interpretability,
                           .basesimple = o.basesimple,
                           .num_as_cat = o.num_as_cat,
                           .do_te = o.do_te,
                           .tsgi = ctx.tsgi,
                           .train_shape = ctx.train_shape,
                           .param = ctx.param,
                           .kwargs = individual_kwargs(ctx.kwargs)});
}

// The pointer leads into the map itself, so do not keep it across a set or erase. A type with an
// empty list still gives a non-null pointer.
const std::vector<std::string>* column_list(const genes::ColumnMap& m, const std::string& type) {
  for (const auto& [k, v] : m)
    if (k == type) return &v;
  return nullptr;
}

// A replaced list keeps its place in the map's order and a new type goes to the end. Empty `names`
// leave an entry behind, unlike `erase_column_list`.
void set_column_list(genes::ColumnMap& m, const std::string& type, std::vector<std::string> names) {
  for (auto& [k, v] : m)
    if (k == type) {
      v = std::move(names);
      return;
    }
  m.emplace_back(type, std::move(names));
}

bool erase_column_list(genes::ColumnMap& m, const std::string& type) {
  for (auto it = m.begin(); it != m.end(); ++it)
    if (it->first == type) {
      m.erase(it);
      return true;
    }
  return false;
}

GenePtr te_gene(std::int64_t classes, const std::string& col) {
  // Two classes or fewer take the single kind; 3 is the first count that takes the multi kind.
  const genes::GeneClass& k =
      genes::gene_class(classes > 2 ? "CvTargetEncodeMultiGene" : "CvTargetEncodeSingleGene");
  core::ValueMap p = k.get_default_params();
  p.set(core::Value("cat_cols"), core::Value::list({core::Value(col)}));
  // `gene_drop_list` throws without this entry, and later appends write into the list stored here.
  p.set(core::Value("output_features_to_drop"), core::Value::list());
  return std::make_shared<genes::Gene>(k, p);
}

GenePtr fresh_copy(const genes::Gene& g) {
  // Copied values can share their lists, so without the deep copy a feature dropped from one gene
  // could vanish from the other too.
  const core::Value params = core::Value(g.parameters()).deep_copy();
  return std::make_shared<genes::Gene>(g.gene_class(), params.as_dict());
}

IndividualPtr mutated_active_copy(const Individual& indiv, std::int64_t seed, std::int64_t retry_base) {
  IndividualPtr c = indiv.deepcopy_seedupdate(seed);
  c->mutate();
  // Each retry starts again from `indiv`, so mutations do not pile up. With `retry_base` 500 the
  // retries use seeds 500 to 599, and the throw comes at j = 100, after 101 copies counting the
  // first.
  for (int j = 0; c->genome.len_active() == 0; ++j) {
    if (j >= kMaxCopyTries) throw ValueError(core::pyformat(fsmsg::kNoActiveCopy, kMaxCopyTries, retry_base));
    c = indiv.deepcopy_seedupdate(retry_base + j);
    c->mutate();
  }
  return c;
}

std::shared_ptr<system::RundriverRuntimeContext> pipeline_context(
    const std::shared_ptr<system::RundriverRuntimeContext>& context) {
  // Without an id to remove, the caller's own object is returned; otherwise a copy is changed, so
  // the caller's record keeps its id.
  if (!context || !context->experiment_id) return context;
  auto c = std::make_shared<system::RundriverRuntimeContext>(*context);
  c->experiment_id.reset();
  return c;
}

framekit::Frame read_training_frame(const std::string& path) {
  return storage::open_dt(path);
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace vennelcore::evolution
