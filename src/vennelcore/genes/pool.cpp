/*
 * Builds the list of gene classes an experiment may use and draws from it. GenePool::make
 * assembles a starting list from the catalogue or from fixed names, checks it against the column
 * types and hands it to the constructor, which narrows it through restrict_gene_classes. A pool
 * holds two lists: the base one as given, and the restricted one that iteration, filter and both
 * draws read. restrict_classes recomputes the second from the first. The stored form carries both
 * lists by name, so loading narrows nothing.
 */
#include "vennelcore/genes/pool.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/genes/messages.h"
#include "vennelcore/genes/restrict.h"

namespace vennelcore::genes {

namespace {

// Gives the column types of `classes` that cats_to_inps also has as keys, sorted and without
// duplicates because both sets are ordered. A class with another coltype is left out, so a
// non-empty list can still give an empty result.
std::vector<std::string> known_types(const GeneClassList& classes) {
  std::set<std::string> keys;
  for (const auto& [type, param] : cats_to_inps()) keys.insert(type);
  std::set<std::string> found;
  for (GeneClassRef c : classes)
    if (keys.contains(c->coltype)) found.insert(c->coltype);
  return {found.begin(), found.end()};
}

// "['a' 'b']" (blank-separated) or "['a', 'b']".
std::string quoted_names(const std::vector<std::string>& names, const char* separator) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += separator;
    out += py_repr_string(names[i]);
  }
  return out + "]";
}

bool has(const GeneClassList& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(), [&](GeneClassRef c) { return c->name == name; });
}

}  // namespace

GeneClassList library_gene_classes(std::int64_t nclasses) {
  // One class gives false for both flags, two give only classification, three or more give both.
  const bool multiclass = nclasses > 2;
  const bool classification = nclasses > 1;
  GeneClassList out;
  for (GeneClassRef c : all_genes()) {
    // An unset flag means the class suits either kind of problem; only a set flag that disagrees
    // drops it.
    if (c->for_multiclass && *c->for_multiclass != multiclass) continue;
    if (c->classification && *c->classification != classification) continue;
    out.push_back(c);
  }
  return out;
}

GenePool::GenePool(GeneClassList gcs, std::optional<int> accuracy, std::optional<int> time_tolerance,
                   std::optional<int> interpretability, std::optional<std::string> booster,
                   std::shared_ptr<const TimeSeriesGeneInfo> tsgi, bool do_te,
                   std::optional<TrainShape> train_shape)
    : geneclasses_(std::move(gcs)),
      accuracy_(accuracy),
      time_tolerance_(time_tolerance),
      interpretability_(interpretability),
      booster_(std::move(booster)),
      tsgi_(std::move(tsgi)),
      do_te_(do_te) {
  // The filters dereference every entry, so null classes must be ruled out before the restriction
  // runs.
  VZ_ASSERT(
      std::all_of(geneclasses_.begin(), geneclasses_.end(), [](GeneClassRef c) { return c != nullptr; }), "");
  VZ_ASSERT(train_shape.has_value(), "");
  train_shape_ = *train_shape;
  // The arguments are taken by value, so passing the very members that restrict_classes assigns is
  // fine. A missing interpretability makes this raise TypeError, so it is in effect required here.
  restrict_classes(interpretability_, booster_);
}

void GenePool::restrict_classes(std::optional<int> interpretability, std::optional<std::string> booster) {
  interpretability_ = interpretability;
  booster_ = std::move(booster);
  // Starts from geneclasses_ and not from the last result, so a looser setting can bring back
  // classes that a stricter one removed.
  restricted_ =
      restrict_gene_classes(geneclasses_, interpretability_, booster_, tsgi_.get(), do_te_, train_shape_);
}

// The picks become the base list of the new pool, so restricting that pool later cannot bring back
// what `fn` refused. FrequentGene is the exception: the constructor restricts again, and the
// fallback there can add it when no categorical class was picked.
GenePool GenePool::filter(const std::function<bool(const GeneClass&)>& fn) const {
  GeneClassList sub;
  for (GeneClassRef c : restricted_)
    if (fn(*c)) sub.push_back(c);
  return GenePool(std::move(sub), accuracy_, time_tolerance_, interpretability_, booster_, tsgi_, true,
                  train_shape_);
}

GenePool GenePool::make(const MakeArgs& a) {
  VZ_ASSERT(a.train_shape.has_value(), messages::kPoolNoTrainShape);
  const bool multiclass = a.nclasses > 2;
  const bool classification = a.nclasses > 1;
  // Each pool leaves through the constructor, so a list that was already restricted in this method
  // is restricted a second time.
  auto pool_of = [&a](GeneClassList list) {
    return GenePool(std::move(list), a.accuracy, a.time_tolerance, a.interpretability, a.booster, a.tsgi,
                    true, a.train_shape);
  };
  // The minimal pool is settled before col_dict is looked at, so it can be made without a column
  // map.
  if (a.dummy) {
    GeneClassList list =
        restrict_gene_classes({&gene_class("FilterGene"), &gene_class("FrequentGene")}, a.interpretability,
                              a.booster, a.tsgi.get(), a.do_te, *a.train_shape);
    return pool_of(std::move(list));
  }
  if (!a.col_dict) raise<ValueError>(std::string(messages::kPoolNeedsColDict));
  const ColumnMap& col_dict = *a.col_dict;
  std::size_t total = 0, text = 0;
  for (const auto& [type, names] : col_dict) {
    total += names.size();
    if (type == "text") text = names.size();
  }
  // The test on `total` avoids dividing by zero when there are no columns. The limit is strict: 3
  // text columns of 10 do not count as dominated, 4 of 10 do.
  const bool text_dominated = total > 0 && static_cast<double>(text) / static_cast<double>(total) > 0.3;

  GeneClassList gene_list;
  auto add = [&gene_list](const char* name) { gene_list.push_back(&gene_class(name)); };
  if (a.with_defaults) {
    for (const char* name : {"FilterGene", "FrequentGene", "DateGene", "DateTimeGene", "StrFeatureGene",
                             "TextGene", "HolidayGene"})
      add(name);
    if (a.tsgi) {
      add("LagsGene");
      add("EwmaLagsGene");
    }
    // Both sides are converted before multiplying, so the product of a long, wide table cannot
    // overflow an integer.
    const double cells =
        static_cast<double>(a.train_shape->first) * static_cast<double>(a.train_shape->second);
    bool ohe_columns = false;
    for (const auto& [type, names] : col_dict)
      if (type == "ohe_categorical" && !names.empty()) ohe_columns = true;
    // Exactly one of the four encoders is added: one-hot for a small table or when there are
    // ohe_categorical columns, target encoding otherwise. On a very large table the restriction
    // below can still remove the one-hot class.
    if (cells < config::config().get_double("statistical_threshold_data_size_small") || ohe_columns)
      add(multiclass ? "OHEMultiGene" : "OHESingleGene");
    else
      add(multiclass ? "CvTargetEncodeMultiGene" : "CvTargetEncodeSingleGene");
    // More than two classes also count as classification. A text-dominated problem with three
    // classes thus gets TextLinClassifierGene and the three Multi classes, one with two classes
    // gets it with the Single ones, and regression gets the four Regressor classes.
    if (text_dominated && classification) add("TextLinClassifierGene");
    if (text_dominated && multiclass)
      for (const char* name :
           {"TextCNNClassifierMultiGene", "TextBiGRUClassifierMultiGene", "CharCNNClassifierMultiGene"})
        add(name);
    if (text_dominated && classification && !multiclass)
      for (const char* name :
           {"TextCNNClassifierSingleGene", "TextBiGRUClassifierSingleGene", "CharCNNClassifierSingleGene"})
        add(name);
    if (text_dominated && !classification)
      for (const char* name :
           {"TextLinRegressorGene", "TextCNNRegressorGene", "TextBiGRURegressorGene", "CharCNNRegressorGene"})
        add(name);
    VZ_ASSERT(!gene_list.empty(), messages::kNoDefaultsSelected);
  } else {
    gene_list = library_gene_classes(a.nclasses);
  }
  // Types are taken before and after the restriction, so that those it removed can be told from
  // those the list did not cover in the first place.
  const std::vector<std::string> avail = known_types(gene_list);
  gene_list =
      restrict_gene_classes(gene_list, a.interpretability, a.booster, a.tsgi.get(), a.do_te, *a.train_shape);
  const std::vector<std::string> restr = known_types(gene_list);

  std::vector<std::string> lost;
  for (const std::string& t : avail)
    if (std::find(restr.begin(), restr.end(), t) == restr.end()) lost.push_back(t);
  if (!lost.empty())
    logging::loggerdebug(a.logger, fmt::format(fmt::runtime(messages::kLostTypes), quoted_names(lost, " "),
                                               quoted_names(restr, ", ")));
  std::set<std::string> data_types;
  // A type counts as present by its key alone, even when its list of names is empty.
  for (const auto& [type, names] : col_dict) data_types.insert(type);
  std::vector<std::string> uncovered;
  for (const std::string& t : data_types)
    if (std::find(restr.begin(), restr.end(), t) == restr.end()) uncovered.push_back(t);
  // One uncovered type with "categorical" in its name is passed over without a message. Two
  // uncovered types are reported even if both are categorical.
  const bool only_categorical =
      uncovered.size() == 1 && uncovered.front().find("categorical") != std::string::npos;
  if (!uncovered.empty() && !only_categorical)
    logging::loggerinfo(a.logger,
                        fmt::format(fmt::runtime(messages::kUncoveredTypes), quoted_names(uncovered, " "),
                                    quoted_names(restr, ", "), quoted_names(avail, ", ")));
  // Tested on types and not on gene_list, which may still hold classes whose coltype cats_to_inps
  // does not list.
  if (restr.empty())
    raise<RuntimeError>(fmt::format(fmt::runtime(messages::kNoTypesLeft), quoted_names(uncovered, " "),
                                    quoted_names(avail, ", ")));
  if (a.with_defaults) {
    // Looked up after the restriction, so FrequentGene stays when the encoder chosen above was
    // filtered out. Dropping it this late also leaves the coverage messages unaffected.
    const bool covered =
        multiclass ? (has(gene_list, "CvTargetEncodeMultiGene") || has(gene_list, "OHEMultiGene"))
                   : (has(gene_list, "CvTargetEncodeSingleGene") || has(gene_list, "OHESingleGene"));
    if (covered) std::erase_if(gene_list, [](GeneClassRef c) { return c->name == "FrequentGene"; });
  }
  return pool_of(std::move(gene_list));
}

namespace {

core::Value names_value(const GeneClassList& list) {
  core::Value::List out;
  for (GeneClassRef c : list) out.emplace_back(c->name);
  return core::Value::list(std::move(out));
}

// Each name is looked up through gene_class and its address is kept, so order and duplicates
// survive a round trip with names_value.
GeneClassList classes_of(const core::Value& names) {
  GeneClassList out;
  for (const core::Value& n : names.as_sequence()) out.push_back(&gene_class(n.as_string()));
  return out;
}

core::Value optional_int(const std::optional<int>& v) {
  return v ? core::Value(*v) : core::Value::none();
}

std::optional<int> int_or_none(const core::Value& v) {
  if (v.is_null()) return std::nullopt;
  return static_cast<int>(v.as_int());
}

}  // namespace

// The keys are the contract with from_value, which looks each one up by the same text. Unset
// options are written as none, so that they come back unset and not as zero.
core::Value GenePool::to_value() const {
  return core::Value::dict(
      {{core::Value("_geneclasses"), names_value(geneclasses_)},
       {core::Value("accuracy"), optional_int(accuracy_)},
       {core::Value("time_tolerance"), optional_int(time_tolerance_)},
       {core::Value("interpretability"), optional_int(interpretability_)},
       {core::Value("booster"), booster_ ? core::Value(*booster_) : core::Value::none()},
       {core::Value("do_te"), core::Value(do_te_)},
       {core::Value("train_shape"),
        core::Value::tuple({core::Value(train_shape_.first), core::Value(train_shape_.second)})},
       {core::Value("restricted_geneclasses"), names_value(restricted_)}});
}

GenePool GenePool::from_value(const core::Value& stored, std::shared_ptr<const TimeSeriesGeneInfo> tsgi) {
  GenePool pool;
  pool.geneclasses_ = classes_of(stored.get(core::Value("_geneclasses")));
  pool.accuracy_ = int_or_none(stored.get(core::Value("accuracy")));
  pool.time_tolerance_ = int_or_none(stored.get(core::Value("time_tolerance")));
  pool.interpretability_ = int_or_none(stored.get(core::Value("interpretability")));
  const core::Value booster = stored.get(core::Value("booster"));
  if (!booster.is_null()) pool.booster_ = booster.as_string();
  pool.tsgi_ = std::move(tsgi);
  pool.do_te_ = stored.get(core::Value("do_te")).as_bool();
  const core::Value shape = stored.get(core::Value("train_shape"));
  pool.train_shape_ = {shape.at(0).as_int(), shape.at(1).as_int()};
  // Taken as stored and not recomputed, so a loaded pool keeps its classes even if the
  // configuration differs from when it was saved.
  pool.restricted_ = classes_of(stored.get(core::Value("restricted_geneclasses")));
  return pool;
}

GeneClassRef GenePool::get_random_gene_class(core::RandomState& rnd, const std::vector<double>* p,
                                             const std::optional<std::string>& tcol, bool fail) const {
  // `fail` concerns an empty pool only. A `tcol` that matches nothing gives nullptr further down,
  // with or without it.
  if (restricted_.empty() && fail) raise<IndexError>(std::string(messages::kPoolEmpty));
  GeneClassList candidates = restricted_;
  // The restriction may append FrequentGene after its own sort, so the copy is sorted again. The
  // order matters because the draw yields an index: another order would give another class for the
  // same generator state.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](GeneClassRef a, GeneClassRef b) { return a->transformer_name < b->transformer_name; });
  if (tcol) std::erase_if(candidates, [&](GeneClassRef c) { return c->coltype != *tcol; });
  std::vector<double> w;
  for (GeneClassRef c : candidates) w.push_back(c->prob);
  if (p) {
    // Factors are matched by position after sorting and filtering: (*p)[0] belongs to the first
    // candidate of type `tcol`, not to the first class of the pool. Surplus factors are ignored.
    const std::size_t n = std::min(p->size(), w.size());
    w.resize(n);
    for (std::size_t i = 0; i < n; ++i) w[i] *= (*p)[i];
  }
  // Leaves before the draw, so `rnd` does not advance when nothing qualifies.
  if (candidates.empty()) return nullptr;
  // Fewer factors than candidates leave fewer weights: the choice refuses
  // them before it draws.
  double total = 0.0;
  // Scales the weights to sum to 1: two candidates of weight 1 with factors 1 and 3 get 0.25 and
  // 0.75.
  for (double x : w) total += x;
  for (double& x : w) x /= total;
  const std::int64_t pick =
      rnd.choice_one(static_cast<std::int64_t>(candidates.size()), true, std::span<const double>(w));
  return candidates[static_cast<std::size_t>(pick)];
}

GeneClassRef GenePool::get_default_gene_class(const std::string& tcol,
                                              std::optional<TrainShape> /*train_shape*/, bool fail) const {
  // Only an empty pool can raise here; without `fail` it gives nullptr, as does a type that no
  // class serves.
  if (restricted_.empty() && fail) raise<IndexError>(std::string(messages::kPoolEmptyDefault));
  if (restricted_.empty()) return nullptr;
  GeneClassList candidates;
  for (GeneClassRef c : restricted_)
    if (c->coltype == tcol) candidates.push_back(c);
  if (candidates.empty()) return nullptr;
  std::vector<double> w;
  double total = 0.0;
  for (GeneClassRef c : candidates) total += c->prob;
  for (GeneClassRef c : candidates) w.push_back(c->prob / total);
  // Draws from the shared process generator, so each successful call shifts what its other users
  // draw next. Candidates keep the order of restricted_, which therefore decides which class an
  // index means.
  const std::int64_t pick = core::process_rng().numpy().choice_one(
      static_cast<std::int64_t>(candidates.size()), true, std::span<const double>(w));
  return candidates[static_cast<std::size_t>(pick)];
}

}  // namespace vennelcore::genes
