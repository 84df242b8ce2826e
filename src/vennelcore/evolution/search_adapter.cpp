/*
 * Bridges the search's abstract individuals and the engine's own Individual objects. Populations
 * enter through wrap_all, which gives each distinct Individual one adapter per call, and leave
 * through unwrap_all when they are saved. The adapter forwards most work to the shared Individual
 * it holds, so a change made through it is visible to every other holder. For a brain import,
 * similar tests a candidate first by structure, and set_as_brain then rewrites the candidate in
 * place. The builder and the codec wrap whatever they create or load before handing it back.
 */
#include "vennelcore/evolution/search_adapter.h"

#include <unordered_map>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/individual_io.h"
#include "vennelcore/genes/gene.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::evolution {
namespace {

// Null and {} both count as empty; a value of another type, even an odd one, counts as set.
bool empty_params(const core::Value& v) {
  return v.is_null() || (v.is_dict() && v.as_dict().empty());
}

// A group without columns still gets an entry with an empty list, so the set of groups stays
// intact.
core::Value columns_value(const genes::ColumnMap& cols) {
  core::ValueMap m;
  for (const auto& [type, names] : cols) {
    core::Value::List l;
    for (const auto& n : names) l.push_back(Value(n));
    m.set(Value(type), Value::list(std::move(l)));
  }
  return Value::dict(std::move(m));
}

// Anything but a dict gives nullopt, which similar reads as "use the individual's own columns". A
// group whose value is not a sequence is kept with no columns, so the group exists but accepts no
// column of a candidate.
std::optional<genes::ColumnMap> column_map_of(const core::Value& v) {
  if (!v.is_dict()) return std::nullopt;
  genes::ColumnMap out;
  for (const auto& [k, names] : v.as_dict()) {
    std::vector<std::string> cols;
    if (names.is_sequence()) {
      for (const auto& n : names.as_list()) cols.push_back(core::py_str(n));
    }
    out.emplace_back(core::py_str(k), std::move(cols));
  }
  return out;
}

// The pointer leads into m and lives only as long as m does. nullptr means the group is absent,
// which callers must tell apart from a group that is present but empty.
const std::vector<std::string>* group(const genes::ColumnMap& m, const std::string& type) {
  for (const auto& [t, cols] : m) {
    if (t == type) return &cols;
  }
  return nullptr;
}

// One overload per number type turns a missing value into a null Value, so the records below keep
// a slot for it.
Value opt(const std::optional<double>& v) {
  return v ? Value(*v) : Value();
}
Value opt(const std::optional<std::int64_t>& v) {
  return v ? Value(*v) : Value();
}
Value opt(const std::optional<int>& v) {
  return v ? Value(*v) : Value();
}

}  // namespace

// A booster entry that is not a string is treated like a missing one.
std::optional<std::string> IndividualAdapter::booster() const {
  const core::Value& sp = ind_->special_parms();
  if (!sp.is_dict()) return std::nullopt;
  const Value* b = sp.as_dict().find(Value("booster"));
  if (!b || !b->is_string()) return std::nullopt;
  return b->as_string();
}

// The copy gets a new adapter, hence a new identity. The brain scores live in the adapter, not in
// the Individual, so they do not pass to the copy.
std::shared_ptr<SearchIndividual> IndividualAdapter::deepcopy_seedupdate(std::int64_t seed) const {
  return std::make_shared<IndividualAdapter>(ind_->deepcopy_seedupdate(seed));
}

bool IndividualAdapter::xgb_parms_empty() const {
  return empty_params(ind_->xgb_parms());
}
bool IndividualAdapter::special_parms_empty() const {
  return empty_params(ind_->special_parms());
}

// Only the first half of each recorded pair is returned; without recorded descriptions the result
// is empty.
std::vector<std::string> IndividualAdapter::feature_desc() const {
  std::vector<std::string> out;
  if (const auto& d = ind_->feature_desc()) {
    for (const auto& [name, desc] : *d) out.push_back(name);
  }
  return out;
}

// The pointers are not owning: they are good only while the genome, or another owner, keeps those
// genes alive.
std::vector<const genes::Gene*> IndividualAdapter::genes(bool dead) const {
  std::vector<const genes::Gene*> out;
  const GeneMap& m = dead ? ind_->genome.dead_genes() : ind_->genome.genes();
  for (const auto& [id, gene] : m) out.push_back(gene.get());
  return out;
}

// This adapter is the reference and the argument the candidate, so the test is not symmetric. A
// reference group {a, b, c} accepts a candidate group {a, b}, but not {a, d}.
bool IndividualAdapter::similar(const SearchIndividual& other_base, const BrainContext& ctx) const {
  const auto* other = dynamic_cast<const IndividualAdapter*>(&other_base);
  if (!other) return false;
  const Individual& o = *other->ind_;
  // The context's column map, when it is a dict, takes precedence over the reference's own
  // columns.
  const std::optional<genes::ColumnMap> given = column_map_of(ctx.col_dict);
  const genes::ColumnMap ref = given ? *given : (ind_->columns ? *ind_->columns : genes::ColumnMap{});
  const genes::ColumnMap theirs = o.columns ? *o.columns : genes::ColumnMap{};
  for (const auto& [type, cols] : theirs) {
    const auto* mine = group(ref, type);
    if (!mine) return false;
    for (const auto& c : cols) {
      if (std::find(mine->begin(), mine->end(), c) == mine->end()) return false;
    }
  }
  // The loop above proves that each candidate group is known; this one proves that no reference
  // group is missing from the candidate. Both are needed for equal group sets.
  for (const auto& [type, cols] : ref) {
    if (!group(theirs, type)) return false;
  }
  if (o.num_classes != ind_->num_classes || o.target != ind_->target) return false;
  if ((o.tsgi == nullptr) != (ind_->tsgi == nullptr)) return false;
  // With a reference at 6, a candidate at 5 is refused and one at 7 passes. The test is skipped
  // when either side has no value.
  if (ind_->interpretability && o.interpretability && *ind_->interpretability > *o.interpretability)
    return false;
  return true;
}

std::shared_ptr<SearchIndividual> IndividualAdapter::set_as_brain(const SearchIndividual& ref_base,
                                                                  const BrainContext& /*ctx*/,
                                                                  const std::string& resumed_experiment_id,
                                                                  const std::string& file) {
  Individual& i = *ind_;
  // The counters look at the flags of the previous import, so they must be updated before the
  // flags are overwritten just below.
  if (i.from_brain) ++i.from_brain_count;
  if (i.derived_from_brain) ++i.derived_from_brain_count;
  i.from_brain = true;
  i.derived_from_brain = false;
  i.brain_file_list.push_back(file);
  if (const auto* ref = dynamic_cast<const IndividualAdapter*>(&ref_base)) {
    // The deep copy keeps nested option values from being shared with the reference.
    i.kwargs = core::Value::dict(ref->ind_->kwargs).deep_copy().as_dict();
  }
  i.clear_ladders();
  // The scores are copied into the adapter before clear_score may remove them from the Individual;
  // the reverse order would lose them.
  brain_score_ = i.score();
  brain_score_sd_ = i.score_sd();
  brain_score_f_name_ = i.score_f_name() ? i.score_f_name() : std::optional<std::string>("DEF_UNKNOWN");
  if (resumed_experiment_id.empty()) i.clear_score();
  // The cached outputs its genes recorded belong to the experiment that wrote
  // them; this one must neither read nor delete them.
  for (const GeneMap* m : {&i.genome.genes(), &i.genome.dead_genes()}) {
    for (const auto& [id, gene] : *m) gene->info().clear();
  }
  // An individual without active genes is refused with nullptr, but by then it has already been
  // modified, so the caller should drop it.
  if (i.get_genome_len() == 0) return nullptr;
  return shared_from_this();
}

core::Value IndividualAdapter::get_useful_data() const {
  const Individual& i = *ind_;
  // The entries carry no names, so position alone identifies a field. The fourth and fifth slots
  // are always null here and keep interpretability in sixth place.
  const core::Value similar_data =
      Value::list({i.columns ? columns_value(*i.columns) : Value(), Value(i.num_classes),
                   i.target ? Value(*i.target) : Value(), Value(), Value(), opt(i.interpretability),
                   i.special_parms(), i.xgb_parms()});
  const core::Value summary =
      Value::list({opt(i.accuracy), opt(i.interpretability), opt(i.time_tolerance),
                   Value::tuple({Value(i.train_shape.first), Value(i.train_shape.second)}), opt(i.score()),
                   opt(i.score_sd()), Value(static_cast<std::int64_t>(i.genome.size())), Value(i.do_te),
                   Value(i.num_as_cat), Value(i.basesimple), Value(i.nfeatures_min), opt(i.nfeatures_max)});
  return Value::list({similar_data, summary});
}

core::Value IndividualAdapter::get_for_json() const {
  // The record without credentials or ladders: the summary fields only.
  return get_useful_data();
}

SearchIndividualPtr wrap(IndividualPtr ind) {
  return std::make_shared<IndividualAdapter>(std::move(ind));
}

Population wrap_all(const std::vector<IndividualPtr>& pop) {
  // An individual listed twice keeps one adapter, so identity survives.
  std::unordered_map<const Individual*, SearchIndividualPtr> made;
  // The map lives for one call: [A, A, null] becomes [a, a, null], while a second call would make
  // a different adapter for A.
  Population out;
  for (const auto& i : pop) {
    if (!i) {
      out.push_back(nullptr);
      continue;
    }
    auto& a = made[i.get()];
    if (!a) a = wrap(i);
    out.push_back(a);
  }
  return out;
}

std::vector<IndividualPtr> unwrap_all(const Population& pop) {
  std::vector<IndividualPtr> out;
  for (const auto& p : pop) {
    const auto* a = dynamic_cast<const IndividualAdapter*>(p.get());
    // A null entry fails the cast as well and ends here.
    if (!a) throw TypeError("the population holds an individual that is not the engine's");
    out.push_back(a->individual());
  }
  return out;
}

std::function<Population(const PopulationRequest&)> population_builder(GetPopulationArgs base) {
  return [base](const PopulationRequest& r) {
    // Each request works on its own copy of base, so nothing set for one request carries over to
    // the next.
    GetPopulationArgs a = base;
    a.num = r.num;
    a.basesimple = r.basesimple;
    a.random_state = r.random_state;
    // The base individual comes from the request alone; one that is not an IndividualAdapter is
    // ignored without an error.
    a.base_indiv = nullptr;
    if (r.base_indiv) {
      if (const auto* ad = dynamic_cast<const IndividualAdapter*>(r.base_indiv.get()))
        a.base_indiv = ad->individual();
    }
    a.ngenes_min = r.ngenes_min;
    a.ngenes_max = r.ngenes_max;
    a.ngenes_start = r.ngenes_start;
    a.nfeatures_min = r.nfeatures_min;
    a.nfeatures_max = r.nfeatures_max;
    a.nfeatures_start = r.nfeatures_start;
    a.accuracy = r.accuracy;
    a.time_tolerance = r.time_tolerance;
    a.interpretability = r.interpretability;
    a.param = r.param;
    return wrap_all(get_population(a));
  };
}

BrainCodec individual_brain_codec() {
  // Designated initializers must follow the order in which BrainCodec declares its members.
  return {.save_individual =
              [](const SearchIndividual& i, const std::string& path) {
                const auto* a = dynamic_cast<const IndividualAdapter*>(&i);
                if (!a) throw TypeError("the brain stores only the engine's individuals");
                save_individual(*a->individual(), path);
              },
          .load_individual =
              [](const std::string& path) {
                auto out = std::make_shared<Individual>();
                *out = storage::load_obj_unsafe<Individual>(path);
                return wrap(out);
              },
          .save_population = [](const Population& pop,
                                const std::string& path) { storage::save_obj(unwrap_all(pop), path); },
          .load_population =
              [](const std::string& path) {
                return wrap_all(storage::load_obj_unsafe<std::vector<IndividualPtr>>(path));
              }};
}

}  // namespace vennelcore::evolution
