// The individual's side of the feature brain: whether a stored individual
// suits the current data, the records stored beside it, and its import.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/evolution/messages.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/models/base/availability.h"
#include "vennelcore/transformers/base/time_series_base.h"
#include "vennelcore/transformers/dates/dt_label_encoder.h"

namespace vennelcore::evolution {

using core::Value;

namespace {

const std::vector<std::string>* list_of(const genes::ColumnMap& m, const std::string& type) {
  for (const auto& [t, names] : m)
    if (t == type) return &names;
  return nullptr;
}

// The class labels of a classification's target transformer: none, or a
// transformer without labels, is refused rather than read as no labels.
const framekit::Column& labels_of(const std::shared_ptr<transformers::TargetStep>& t) {
  if (!t) throw AttributeError(fmt::format(fmt::runtime(messages::kNoneHasNoAttribute), "classes_"));
  const framekit::Column* c = t->classes();
  if (!c) throw AttributeError(messages::kTargetTransformerNoClasses);
  return *c;
}

// The parts of a time-series record that matching reads: a record that
// holds none cannot be compared.
const transformers::DateTimeLabelEncoder& encoder_of(const genes::TimeSeriesGeneInfo& t) {
  if (!t.encoder()) throw AttributeError(fmt::format(fmt::runtime(messages::kNoneHasNoAttribute), "period"));
  return *t.encoder();
}

const transformers::TimeSeriesInfo& properties_of(const genes::TimeSeriesGeneInfo& t, const char* field) {
  const auto p = t.properties();
  if (!p) throw AttributeError(fmt::format(fmt::runtime(messages::kNoneHasNoAttribute), field));
  return *p;
}

// The receiver's interpretability above the candidate's; an absent knob on
// either side cannot be compared.
bool more_interpretable(const std::optional<int>& mine, const std::optional<int>& theirs) {
  if (!mine || !theirs) {
    const auto kind = [](const std::optional<int>& k) { return k ? "int" : "NoneType"; };
    throw TypeError(
        fmt::format(fmt::runtime(messages::kInterpretabilityNotComparable), kind(mine), kind(theirs)));
  }
  return *mine > *theirs;
}

bool booster_usable(const Value& parms, const Individual& receiver, const Individual::Shapes& s) {
  const Value* b = parms.is_dict() ? parms.find(Value("booster")) : nullptr;
  if (!b) return true;
  auto knob = [](const std::optional<int>& k) { return k ? models::Knob(*k) : models::Knob(std::nullopt); };
  auto shape = [](const std::optional<genes::TrainShape>& t) {
    return t ? models::Shape(*t) : models::Shape();
  };
  const std::optional<bool> ok = models::can_use_booster(
      b->is_string() ? b->as_string() : core::py_str(*b), knob(receiver.accuracy),
      knob(receiver.interpretability), shape(s.train_shape), shape(s.test_shape), shape(s.valid_shape), 0);
  return ok.value_or(false);
}

}  // namespace

Individual::SimilarData Individual::get_similar_data() const {
  return {.columns = columns,
          .num_classes = num_classes,
          .target = target,
          .target_transformer = target_transformer,
          .tsgi = tsgi,
          .interpretability = interpretability,
          .special_parms = special_parms_,
          .xgb_parms = xgb_parms_};
}

std::pair<Individual::SimilarData, Individual::UsefulData> Individual::get_useful_data() const {
  return {get_similar_data(), UsefulData{.accuracy = accuracy,
                                         .interpretability = interpretability,
                                         .time_tolerance = time_tolerance,
                                         .train_shape = train_shape,
                                         .score = score_,
                                         .score_sd = score_sd_,
                                         .ngenes = genome.size(),
                                         .do_te = do_te,
                                         .num_as_cat = num_as_cat,
                                         .basesimple = basesimple,
                                         .nfeatures_min = nfeatures_min,
                                         .nfeatures_max = nfeatures_max}};
}

IndividualPtr Individual::get_for_json() const {
  IndividualPtr copy = deepcopy();
  copy->ladder_.clear();
  // The readable copy is plain text on disk: settings that must never be
  // printed keep their mask there too.
  const auto cfg = config::config().snapshot();
  for (auto& [k, v] : copy->kwargs)
    if (k.is_string() && cfg->has_settings()) v = cfg->printable(k.as_string(), v);
  return copy;
}

bool Individual::similar(const Individual* indiv, const SimilarData* data, const genes::ColumnMap* col_dict,
                         const Shapes& shapes) const {
  VZ_ASSERT(indiv || data, messages::kDataAndIndivNone);
  const SimilarData cand = indiv ? indiv->get_similar_data() : *data;
  const genes::ColumnMap& current = col_dict ? *col_dict : *columns;
  for (const auto& [type, names] : current) {
    const std::vector<std::string>* theirs = list_of(*cand.columns, type);
    if (!theirs) return false;
    const std::set<std::string> mine(names.begin(), names.end());
    for (const std::string& c : *theirs)
      if (!mine.contains(c)) return false;
  }
  for (const auto& [type, names] : *cand.columns)
    if (!list_of(current, type)) return false;
  if (num_classes != cand.num_classes) return false;
  if (target != cand.target) return false;
  if (num_classes > 1) {
    const framekit::Column& a = labels_of(target_transformer);
    const framekit::Column& b = labels_of(cand.target_transformer);
    if (a.nrows() != b.nrows()) return false;
    for (std::size_t i = 0; i < a.nrows(); ++i)
      if (!(a.get(i) == b.get(i))) return false;
  }
  if (static_cast<bool>(tsgi) != static_cast<bool>(cand.tsgi)) return false;
  if (tsgi) {
    const genes::TimeSeriesGeneInfo& r = *tsgi;
    const genes::TimeSeriesGeneInfo& c = *cand.tsgi;
    // Tested in order up to the first that holds: a later part is read only
    // when the earlier ones agree.
    bool imperfect = encoder_of(r).period() != encoder_of(c).period();
    if (!imperfect)
      imperfect = properties_of(r, "train_periods").train_periods() <=
                  properties_of(c, "train_periods").train_periods();
    if (!imperfect) imperfect = r.pred_gap != c.pred_gap || r.pred_periods != c.pred_periods;
    if (imperfect) logging::print_debug(messages::kImperfectTimeSeries);
    if (r.tgc != c.tgc) return false;
    if (properties_of(r, "datetime_format").datetime_format() !=
        properties_of(c, "datetime_format").datetime_format())
      return false;
    if (properties_of(r, "time_column").time_column() != properties_of(c, "time_column").time_column())
      return false;
  }
  if (more_interpretable(interpretability, cand.interpretability)) return false;
  if (!booster_usable(cand.xgb_parms, *this, shapes)) return false;
  if (!booster_usable(cand.special_parms, *this, shapes)) return false;
  return true;
}

genes::ColumnMap Individual::get_new_columns(const genes::ColumnMap& col_dict) const {
  genes::ColumnMap out;
  for (const auto& [type, names] : col_dict) {
    const std::vector<std::string>* mine = list_of(*columns, type);
    if (!mine) {
      out.emplace_back(type, names);
      continue;
    }
    const std::set<std::string> known(mine->begin(), mine->end());
    std::vector<std::string> fresh;
    std::set<std::string> seen;
    for (const std::string& n : names)
      if (!known.contains(n) && seen.insert(n).second) fresh.push_back(n);
    out.emplace_back(type, std::move(fresh));
  }
  return out;
}

bool Individual::can_keep_gene(const core::ValueMap& gene_params) const {
  for (const auto& [type, param] : genes::cats_to_inps()) {
    const Value* cols = gene_params.find(Value(param));
    const std::vector<std::string>* mine = list_of(*columns, type);
    if (!cols || !mine) continue;
    const std::set<std::string> known(mine->begin(), mine->end());
    if (cols->is_string()) {
      if (!known.contains(cols->as_string())) return false;
      continue;
    }
    if (!cols->is_sequence()) continue;
    for (const Value& c : cols->as_sequence())
      if (!c.is_string() || !known.contains(c.as_string())) return false;
  }
  return true;
}

bool Individual::clean_up_genome() {
  std::vector<std::int64_t> drop;
  for (const auto& [id, g] : genome)
    if (!can_keep_gene(g->parameters())) drop.push_back(id);
  for (const std::int64_t id : drop) genome.genes().erase(id);
  std::string text = "[";
  for (std::size_t i = 0; i < drop.size(); ++i) text += (i ? ", " : "") + std::to_string(drop[i]);
  logging::print_debug(fmt::format(fmt::runtime(messages::kCleanUpGenomeDropped), text + "]"));
  return !genome.genes().empty();
}

void Individual::clean_up_best_genes_pool() {
  if (!best_genes_pool || !best_genes_pool->best_genes_pool) return;
  std::vector<GenesTableRow> kept;
  for (const GenesTableRow& r : *best_genes_pool->best_genes_pool)
    if (can_keep_gene(r.params)) kept.push_back(r);
  best_genes_pool->best_genes_pool = std::move(kept);
}

bool Individual::set_as_brain(const Individual& ref_indiv, const genes::ColumnMap* col_dict,
                              const std::string& resumed_experiment_id,
                              const std::optional<std::string>& file) {
  // The new columns are computed from the current column map: without one
  // the import cannot adapt the individual, so it is refused before any change.
  if (!col_dict) throw ValueError(messages::kBrainNeedsColDict);
  if (from_brain) ++from_brain_count;
  if (derived_from_brain) ++derived_from_brain_count;
  from_brain = true;
  derived_from_brain = false;
  brain_file_list.push_back(file.value_or("None"));
  kwargs = Value(ref_indiv.kwargs).deep_copy().as_dict();
  ladder_.clear();
  brain_score_ = score_;
  brain_score_sd_ = score_sd_;
  brain_score_f_ = score_f_;
  // The stored form always holds the scorer's name (none for an individual
  // that was never scored), so it is taken as it is.
  brain_score_f_name_ = score_f_name_;
  if (resumed_experiment_id.empty()) {
    score_.reset();
    score_sd_.reset();
    score_mean_.reset();
    score_f_ = nullptr;
    score_f_name_.reset();
  }
  // The reference's GPU count, where both sides have one.
  const Value* ref_gpus =
      ref_indiv.xgb_parms_.is_dict() ? ref_indiv.xgb_parms_.find(Value("n_gpus")) : nullptr;
  if (ref_gpus) {
    if (xgb_parms_.is_dict() && xgb_parms_.contains(Value("n_gpus")))
      xgb_parms_.set(Value("n_gpus"), *ref_gpus);
    if (special_parms_.is_dict() && special_parms_.contains(Value("n_gpus")))
      special_parms_.set(Value("n_gpus"), *ref_gpus);
  }
  // Cache paths recorded in the genes belong to the experiment that stored
  // the individual; this experiment must never read or delete them.
  for (const auto& [id, g] : genome) g->info().clear();
  clean_up_best_genes_pool();
  // Default genes for the new columns. The keep test reads the individual's
  // own column map, which the import leaves as stored: a gene on a new column
  // of a type the individual knows is dropped again, one on a column of a
  // type it does not know stays.
  const genes::ColumnMap fresh = get_new_columns(*col_dict);
  activate(true, default_factor, &fresh);
  if (clean_up_genome()) return true;
  logging::print_debug(messages::kBrainNoGenesLeft);
  return false;
}

}  // namespace vennelcore::evolution
