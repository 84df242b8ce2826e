/*
 * Builds the search loop's callbacks over the engine's own functions. Each callback holds its base
 * arguments by value, or through a shared pointer for scoring, so the hooks stay usable after the
 * inputs are gone. On each call the base is copied and the loop's request is laid over it, which
 * keeps one call from changing the next.
 */
#include "vennelcore/evolution/search/default_hooks.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/individual/best_genes_pool.h"
#include "vennelcore/evolution/scoring/score_population.h"

namespace vennelcore::evolution {
namespace {

// A pass's arguments: the base's fields (its pool and collection aside).
ScorePopulationArgs pass_args(const ScorePopulationArgs& b) {
  ScorePopulationArgs a;
  a.tuning = b.tuning;
  a.context = b.context;
  a.logger = b.logger;
  a.param = b.param;
  a.shape = b.shape;
  a.target = b.target;
  a.weight_column = b.weight_column;
  a.num_validation_splits = b.num_validation_splits;
  a.score_f = b.score_f;
  a.labels = b.labels;
  a.always_rescore = b.always_rescore;
  a.train_shape = b.train_shape;
  a.terminate_train = b.terminate_train;
  a.seed = b.seed;
  a.accuracy = b.accuracy;
  a.time_tolerance = b.time_tolerance;
  a.interpretability = b.interpretability;
  a.task_aborted = b.task_aborted;
  return a;
}

}  // namespace

SearchHooks default_search_hooks(DefaultSearchInputs in) {
  SearchHooks h;
  const GetPopulationArgs base = in.population;
  h.get_population = [base](const PopulationRequest& r) {
    GetPopulationArgs a = base;
    a.num = r.num;
    a.base_indiv = r.base_indiv;
    a.basesimple = r.basesimple;
    a.random_state = r.random_state;
    a.ngenes_min = r.ngenes_min;
    a.ngenes_max = r.ngenes_max;
    a.ngenes_start = r.ngenes_start;
    a.nfeatures_min = r.nfeatures_min;
    a.nfeatures_max = r.nfeatures_max;
    a.nfeatures_start = r.nfeatures_start;
    a.accuracy = r.accuracy;
    a.time_tolerance = r.time_tolerance;
    a.interpretability = r.interpretability;
    // A null param in the request keeps the base's param; the fields above are overwritten even
    // when the request leaves them empty.
    if (!r.param.is_null()) a.param = r.param;
    return get_population(a);
  };
  if (!in.scoring) throw ValueError("the default search needs the arguments of its scoring passes");
  const auto scoring = in.scoring;
  // Anything but a dict is replaced by an empty one, so that setting the description below always
  // has a dict to write to.
  const Value kwargs = in.scoring_kwargs.is_dict() ? in.scoring_kwargs : Value::dict();
  h.score_population = [scoring, kwargs](ScoreRequest r) {
    // pass_args leaves out population, training pool, collection and iteration number; the lines
    // below fill them, and the request's always_rescore and terminate_train replace the base's.
    ScorePopulationArgs a = pass_args(*scoring);
    a.population = std::move(r.population);
    // The training pool is moved out of the request here and handed back through the outcome
    // below, so the loop must take it from there for its next pass.
    a.p_train = release_train_pool(std::move(r.p_train));
    a.genes_collection = r.genes_collection;
    a.always_rescore = r.always_rescore;
    a.terminate_train = r.terminate_train;
    a.iter_num = r.iter_num;
    // The deep copy keeps this pass's description out of the captured options, which later passes
    // share.
    Value kw = kwargs.deep_copy();
    kw.as_dict().set(Value("description"), Value(r.description));
    ScorePopulationResult s = score_population(std::move(a), kw);
    ScoreOutcome o;
    o.population = std::move(s.new_pop);
    o.genes_collection = s.genes_collection;
    o.models_trained = s.num_tasks;
    o.p_train = adopt_train_pool(std::move(s.p_train));
    return o;
  };
  h.best_genes_pool = [](const Population& survivors) {
    std::vector<GenesTable> tables;
    for (const auto& i : survivors) tables.push_back(i->get_genes_tbl());
    return std::make_shared<BestGenesPool>(tables);
  };
  // Without these inputs set_ngene is not assigned here.
  if (in.ngene) {
    const SetNgeneArgs ngene = *in.ngene;
    h.set_ngene = [ngene] {
      const GeneLimits g = set_ngene(ngene);
      return NgeneLimits{.ngenes_min = g.ngenes_min,
                         .ngenes_max = g.ngenes_max,
                         .nfeatures_min = g.nfeatures_min,
                         .nfeatures_max = g.nfeatures_max};
    };
  }
  h.is_aborted = in.is_aborted;
  h.is_stopped = in.is_stopped;
  return h;
}

}  // namespace vennelcore::evolution
