/*
 * Creates the individuals a search starts from. The base comes first, either supplied by the
 * caller or built from a gene pool; accuracy then splits the remaining places between fresh
 * individuals, built in the same way, and mutated clones of the base. Individuals built here go
 * through pre_prune_add, which moves their gene count towards the limits before those limits are
 * recorded, while a supplied base is used as it is. Seeds are reduced to 32 bits before they reach
 * an individual.
 */
#include "vennelcore/evolution/search/initial_population.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/search/messages.h"
#include "vennelcore/genes/pool.h"
#include "vennelcore/process/wrappers.h"

namespace vennelcore::evolution {
namespace {

using core::pyformat;

// Text, text-network and date genes: never pruned here (exact classes).
constexpr std::array<std::string_view, 14> kProtectedGenes = {
    "TextGene",
    "TextCNNRegressorGene",
    "TextCNNClassifierSingleGene",
    "TextCNNClassifierMultiGene",
    "TextBiGRURegressorGene",
    "TextBiGRUClassifierSingleGene",
    "TextBiGRUClassifierMultiGene",
    "CharCNNRegressorGene",
    "CharCNNClassifierSingleGene",
    "CharCNNClassifierMultiGene",
    "TextLinRegressorGene",
    "TextLinClassifierGene",
    "DateGene",
    "DateTimeGene",
};

// Matches the exact class name, so a class derived from a listed one is protected only if its own
// name is listed.
bool is_protected(const genes::Gene& g) {
  return std::find(kProtectedGenes.begin(), kProtectedGenes.end(), g.class_name()) != kProtectedGenes.end();
}

// Builds a pool from the shared knobs; the two flags are set only for the defaults pool of a base
// built with basesimple.
genes::GenePool make_pool(const GetPopulationArgs& a, const std::optional<std::string>& booster,
                          bool with_defaults = false, bool dummy = false) {
  return genes::GenePool::make(
      {.nclasses = a.num_classes,
       .with_defaults = with_defaults,
       .dummy = dummy,
       .accuracy = a.accuracy,
       .time_tolerance = a.time_tolerance,
       .interpretability = a.interpretability,
       .booster = booster,
       .tsgi = a.tsgi,
       .do_te = a.do_te,
       .col_dict = a.col_dict ? std::optional<genes::ColumnMap>(*a.col_dict) : std::nullopt,
       .train_shape = a.train_shape,
       .logger = a.logger});
}

// The pool is passed as a plain pointer, so it must stay alive at least while the individual is
// being made; the callers keep it in a local variable. The defaults pool and its factor are left
// for the caller to set.
Individual::Args individual_args(const GetPopulationArgs& a, const genes::GenePool* pool, std::int64_t seed) {
  Individual::Args ia;
  ia.columns = a.col_dict;
  ia.num_classes = a.num_classes;
  ia.genepool = pool;
  ia.target = a.target;
  ia.target_transform = a.target_transform;
  ia.seed = seed;
  ia.accuracy = a.accuracy;
  ia.time_tolerance = a.time_tolerance;
  ia.interpretability = a.interpretability;
  ia.basesimple = a.basesimple;
  ia.num_as_cat = a.num_as_cat;
  ia.do_te = a.do_te;
  ia.tsgi = a.tsgi;
  ia.train_shape = a.train_shape;
  ia.param = a.param;
  ia.kwargs = a.kwargs;
  return ia;
}

// NumPy seeds are 32-bit.
std::int64_t seed_of(std::int64_t s) {
  // Going through unsigned arithmetic keeps the result in 0 to 4294967295 even for negative input:
  // -1 becomes 4294967295, and 4294967296 wraps to 0.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(s) % (std::uint64_t{1} << 32));
}

}  // namespace

// Checks the limits, adjusts the active genes against the individual's current limits, and writes
// the caller's limits last. The adjustment therefore works with ngenes_start or with the limits
// the individual already had, not with the ngenes_min and ngenes_max passed in.
void pre_prune_add(Individual& indiv, std::optional<std::int64_t> ngenes_max,
                   std::optional<std::int64_t> ngenes_min, std::optional<std::int64_t> ngenes_start,
                   std::optional<std::int64_t> nfeatures_max, std::optional<std::int64_t> nfeatures_min,
                   std::optional<std::int64_t> nfeatures_start, const logging::LoggerArg& logger) {
  if (ngenes_max && ngenes_min && *ngenes_max < *ngenes_min) {
    throw AssertionError(std::string(msg::kNgenesMaxBelowMin));
  }
  if (nfeatures_start && *nfeatures_start == 0) throw AssertionError(std::string(msg::kNfeaturesStartZero));
  if (nfeatures_min && *nfeatures_min == 0) throw AssertionError(std::string(msg::kNfeaturesMinZero));
  if (nfeatures_max && *nfeatures_max == 0) throw AssertionError(std::string(msg::kNfeaturesMaxZero));
  if (nfeatures_max && nfeatures_min && *nfeatures_max < *nfeatures_min) {
    throw AssertionError(std::string(msg::kNfeaturesMaxBelowMin));
  }
  // Pinning all three to the start value makes the steps below aim at exactly that count. If
  // ngenes_min or ngenes_max is given too, it replaces the pinned limit at the end.
  if (ngenes_start) indiv.ngene = indiv.ngenes_min = indiv.ngenes_max = *ngenes_start;
  // The count is taken once, before any change; the mutation below does not update it.
  const auto a = static_cast<std::int64_t>(indiv.genome.len_active());
  if (a <= 0) throw AssertionError(std::string(msg::kHaveEmptyGenome));
  if (indiv.ngenes_min && *indiv.ngenes_min - a > 0) {
    logging::loggerinfo(logger, pyformat(msg::kPreAdding, *indiv.ngenes_min - a, a));
    // A single mutation step is made however large the shortfall is, so the genome may still be
    // below the minimum afterwards.
    indiv.mutate();
  }
  if (indiv.ngenes_max && a - *indiv.ngenes_max > 0) {
    std::vector<std::int64_t> candidates;
    for (const auto& [id, gene] : indiv.genome.genes()) {
      if (!is_protected(*gene)) candidates.push_back(id);
    }
    // One unprotected gene is always held back from the draw. With 10 active genes, a maximum of 4
    // and 7 protected, there are 3 candidates, so r is min(6, 2) = 2 and the maximum is not
    // reached. With no candidates r is negative and pruning is skipped.
    const std::int64_t r = std::min(a - *indiv.ngenes_max, static_cast<std::int64_t>(candidates.size()) - 1);
    if (r > 0) {
      // The draw advances the process-wide Python generator, so adding or moving draws changes
      // what later users of that generator get for the same seed.
      const std::vector<std::int64_t> drawn = core::process_rng().python().sample(candidates, r);
      logging::loggerinfo(logger, pyformat(msg::kPrePruning, r, a));
      for (const std::int64_t id : drawn) {
        // Checked again before each removal, so that the last active gene is never pruned.
        if (indiv.genome.len_active() > 1) indiv.genome.prune({id}, indiv.rnd());
      }
      const auto now = static_cast<std::int64_t>(indiv.genome.len_active());
      // Missing the maximum is only logged, since protected genes can make it unreachable.
      if (now != *indiv.ngenes_max)
        logging::loggerdebug(logger, pyformat(msg::kWrongCount, now, *indiv.ngenes_max));
    }
  }
  // These must follow the adjustment above, which still reads the earlier limits.
  if (ngenes_min) indiv.ngenes_min = *ngenes_min;
  if (ngenes_max) indiv.ngenes_max = *ngenes_max;
  if (nfeatures_start) indiv.nfeature = *nfeatures_start;
  if (nfeatures_min) indiv.nfeatures_min = *nfeatures_min;
  if (nfeatures_max) indiv.nfeatures_max = *nfeatures_max;
}

void report_indiv_add(const logging::LoggerArg& logger, const Individual& indiv, const std::string& type) {
  logging::loggerdebug(logger,
                       pyformat(msg::kCreatedIndiv, type, static_cast<std::int64_t>(indiv.get_genome_len())));
  // The genome's full text is built only when this switch is on.
  if (config::config().get_bool("debug_indiv")) {
    logging::loggerdata(
        logger, pyformat(msg::kCreatedIndivGenes, type, static_cast<std::int64_t>(indiv.get_genome_len()),
                         indiv.genome.repr()));
  }
}

namespace {

std::vector<IndividualPtr> get_population_body(const GetPopulationArgs& a) {
  if (!a.train_shape || !a.random_state) throw AssertionError("");
  const std::int64_t seed = *a.random_state;
  logging::loggerdebug(a.logger, pyformat(msg::kGetPopulationSeed, seed));
  std::optional<std::string> booster;
  // A param that is not a dict, or a booster that is not a string, leaves the booster unset for
  // all pools made here.
  if (a.param.is_dict()) {
    if (const Value* b = a.param.as_dict().find(Value("booster")); b && b->is_string())
      booster = b->as_string();
  }
  auto prune_add = [&](Individual& i) {
    pre_prune_add(i, a.ngenes_max, a.ngenes_min, a.ngenes_start, a.nfeatures_max, a.nfeatures_min,
                  a.nfeatures_start, a.logger);
  };

  std::vector<IndividualPtr> out;
  IndividualPtr base = a.base_indiv;
  if (!base) {
    const genes::GenePool library = make_pool(a, booster);
    Individual::Args ia = individual_args(a, &library, seed_of(seed));
    if (a.basesimple) {
      ia.defaults_pool = std::make_shared<genes::GenePool>(make_pool(a, booster, true, a.dummy));
      ia.default_factor = a.default_factor;
    }
    base = Individual::make(std::move(ia));
    // The defaults pool used for construction, made with with_defaults, is replaced by an ordinary
    // pool once the base exists.
    if (a.basesimple) base->defaults = std::make_shared<genes::GenePool>(make_pool(a, booster));
    // Tested before prune_add, which would also reject an empty genome but without naming the
    // settings that can cause it.
    if (base->get_genome_len() <= 0) {
      auto& c = config::config();
      throw AssertionError(pyformat(msg::kEmptyBaseGenome, c.get_int("feature_engineering_effort"),
                                    core::py_str(c.get("black_list_transformers")),
                                    core::py_str(c.get("black_list_genes"))));
    }
    base->set_importance(a.importance);
    prune_add(*base);
  }
  // A supplied base enters the population as the same shared object, not a copy, and gets neither
  // the importance nor the limits applied above.
  out.push_back(base);
  logging::loggerdebug(a.logger,
                       pyformat(msg::kCreatedBase, static_cast<std::int64_t>(base->get_genome_len())));
  if (config::config().get_bool("debug_indiv")) {
    logging::loggerdata(a.logger,
                        pyformat(msg::kCreatedBaseGenes, static_cast<std::int64_t>(base->get_genome_len()),
                                 base->genome.repr()));
  }

  // The share of fresh individuals grows with accuracy. Without an accuracy,
  // or with a switch of 1, all non-base individuals are clones.
  const double sw = config::config().get_double("fresh_indiv_accuracy_switch");
  std::int64_t num_fresh = 0;
  // A switch of exactly 1 would make the divisor below zero.
  if (a.accuracy && sw != 1.0) {
    // With a switch of 9, accuracy 5 and num 9, the share is 4 / 8 = 0.5, which gives 4 fresh
    // individuals and 4 clones beside the base. The product is truncated, and an accuracy below 1
    // gives a negative share that is raised to 0.
    const double share = (static_cast<double>(*a.accuracy) - 1.0) / (sw - 1.0);
    num_fresh = std::max<std::int64_t>(static_cast<std::int64_t>(share * static_cast<double>(a.num - 1)), 0);
  }
  // Accuracy above the switch gives a share over 1, capped here at the places left. For num below
  // 1 this turns num_fresh negative and num_stale becomes 0, so neither loop runs and only the
  // base is returned.
  num_fresh = std::min(num_fresh, a.num - 1);
  const std::int64_t num_stale = a.num - 1 - num_fresh;

  for (std::int64_t k = 0; k < num_fresh; ++k) {
    // Every fresh individual is seeded with the population's seed, as a base
    // built here is; only the clones' seeds grow with their index.
    const genes::GenePool library = make_pool(a, booster);
    IndividualPtr fresh = Individual::make(individual_args(a, &library, seed_of(seed)));
    fresh->set_importance(a.importance);
    prune_add(*fresh);
    out.push_back(fresh);
    report_indiv_add(a.logger, *fresh, "fresh");
  }
  for (std::int64_t k = 0; k < num_stale; ++k) {
    // The first clone gets the population's seed itself, the next one seed + 1, and so on.
    // Re-seeding comes before the mutation, so clones of the same base can mutate differently.
    IndividualPtr clone = base->deepcopy_seedupdate(seed_of(seed + k));
    clone->mutate(0, false);
    out.push_back(clone);
    report_indiv_add(a.logger, *clone, "clone");
  }
  return out;
}

}  // namespace

// The body runs inside the tracing wrapper, and its result is passed through.
std::vector<IndividualPtr> get_population(const GetPopulationArgs& a) {
  return process::trace_call("get_population", a.kwargs, [&] { return get_population_body(a); });
}

}  // namespace vennelcore::evolution
