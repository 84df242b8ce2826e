// The readable JSON form of an individual that the brain export writes
// beside its object files: the individual's fields by name, in the order the
// individual is built in, nested objects as maps of their own fields. What
// has no field map of its own here (the random generator, the target
// transform, the time-series record, the scorer function, the best-genes
// pool, the column-type set) is written as the JSON writer's marker text of
// a value it cannot encode, as the writer does for any such value.
#include <string>
#include <string_view>

#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/brain/feature_brain.h"
#include "vennelcore/records/record.h"
#include "vennelcore/storage/import_report.h"

namespace vennelcore::evolution {
namespace {

using core::Value;

// The marker the robust writer puts for a value it cannot encode, already
// encoded once (the writer encodes it a second time).
Value not_encodable(const std::string& text) {
  return Value(core::py_json_quote("COULDNOTENCODE:" + text, true));
}

template <class T>
Value opt_value(const std::optional<T>& v) {
  // An absent value becomes a none value rather than a missing key, so the key still appears in
  // the output.
  return v ? Value(*v) : Value();
}

Value column_map(const ColumnMapPtr& columns) {
  // No column map gives none, while a map without columns gives an empty dict, so the two cases
  // stay distinguishable.
  if (!columns) return Value();
  core::ValueMap m;
  for (const auto& [type, names] : *columns) m.set(Value(type), storage::text_list(names));
  return Value::dict(std::move(m));
}

Value gene_map(const GeneMap& genes) {
  core::ValueMap m;
  // An id whose gene pointer is null is kept with none as its value; the numeric id itself is the
  // key.
  for (const auto& [id, g] : genes) m.set(Value(id), g ? g->to_value() : Value());
  return Value::dict(std::move(m));
}

Value genome_value(const Genome& g) {
  core::ValueMap sources;
  for (const auto& [id, tag] : g.genes_sources()) sources.set(Value(id), Value(tag));
  // Live and dead genes are written as separate maps of the same form. The sources map is filled
  // beforehand because it is moved into this dict.
  return Value::dict({{Value("_genes"), gene_map(g.genes())},
                      {Value("_dead_genes"), gene_map(g.dead_genes())},
                      {Value("_gene_counter"), Value(g.gene_counter())},
                      {Value("_genes_sources"), Value::dict(std::move(sources))}});
}

Value pool_value(const PoolPtr& p) {
  return p ? p->to_value() : Value();
}

Value record_value(const records::RecordPtr& r) {
  // Records go through their log form, whereas pools and genes use to_value().
  return r ? r->dump_for_log() : Value();
}

Value desc_value(const FeatureDescPtr& d) {
  if (!d) return Value();
  core::ValueMap m;
  for (const auto& [name, desc] : *d) m.set(Value(name), Value(desc));
  return Value::dict(std::move(m));
}

Value importance_value(const ImportancePtr& imp) {
  // Each table becomes a list of row maps that repeat the column names in every row. A missing
  // importance object gives none, but one with empty tables gives three empty lists.
  if (!imp) return Value();
  Value::List shorts, longs, origs;
  for (const auto& r : imp->shorts)
    shorts.push_back(Value::dict({{Value("Interaction"), Value(r.Interaction)},
                                  {Value("Level"), Value(r.Level)},
                                  {Value("Gain"), Value(r.Gain)},
                                  {Value("UnnormalizedGain"), Value(r.UnnormalizedGain)}}));
  for (const auto& r : imp->longs)
    longs.push_back(Value::dict({{Value("LInteraction"), Value(r.LInteraction)},
                                 {Value("LLevel"), Value(r.LLevel)},
                                 {Value("LGain"), Value(r.LGain)},
                                 {Value("LUnnormalizedGain"), Value(r.LUnnormalizedGain)},
                                 {Value("geneid"), Value(r.geneid)},
                                 {Value("FeatInteraction"), storage::text_list(r.FeatInteraction)}}));
  for (const auto& r : imp->origs)
    origs.push_back(Value::dict({{Value("OFeat"), Value(r.OFeat)}, {Value("OGain"), Value(r.OGain)}}));
  return Value::dict({{Value("shorts"), Value::list(std::move(shorts))},
                      {Value("longs"), Value::list(std::move(longs))},
                      {Value("origs"), Value::list(std::move(origs))}});
}

// A scorer function: the marker of its name, or none without one.
Value function_marker(bool present, const std::optional<std::string>& name) {
  // The function decides, not the name: a scorer without a name gives the marker "<function >",
  // and a name without a scorer gives none here.
  return present ? not_encodable("<function " + name.value_or("") + ">") : Value();
}

template <class T>
Value object_marker(const std::shared_ptr<T>& p, std::string_view kind) {
  // The marker holds only the fixed kind, so the output tells whether the object is there but
  // nothing about its content; two different objects of one kind read the same.
  return p ? not_encodable("<" + std::string(kind) + " object>") : Value();
}

}  // namespace

// Reads the individual as it is passed and masks nothing itself. The masking of printable settings
// in kwargs and the clearing of the ladder happen in get_for_json(), so pass that copy; a live
// individual would have its kwargs written unmasked.
core::Value individual_json_value(const Individual& i) {
  Value::List doubles;
  for (const double s : i.scores()) doubles.emplace_back(s);
  Value::List trees;
  for (const auto n : i.optimal_n_estimators()) trees.emplace_back(n);
  std::string allowed = "{";
  // The text starts as "{", so a size above 1 means an item is already in and a separator is due:
  // two types give "{", the first, ", ", the second, then "}".
  for (const auto& t : i.allowed_types) allowed += (allowed.size() > 1 ? ", " : "") + core::py_repr(Value(t));
  allowed += "}";
  core::ValueMap m;
  m.set(Value("columns"), column_map(i.columns));
  m.set(Value("ncol_nonnum_effective"), Value(i.ncol_nonnum_effective));
  m.set(Value("ncol_num_effective"), Value(i.ncol_num_effective));
  m.set(Value("data_types"), storage::text_list(i.data_types));
  // An empty set is spelled "set()", since "{}" is an empty dict in Python notation.
  m.set(Value("allowed_types"), not_encodable(i.allowed_types.empty() ? "set()" : allowed));
  m.set(Value("train_shape"), Value::list({Value(i.train_shape.first), Value(i.train_shape.second)}));
  m.set(Value("accuracy"), opt_value(i.accuracy));
  m.set(Value("time_tolerance"), opt_value(i.time_tolerance));
  m.set(Value("interpretability"), opt_value(i.interpretability));
  m.set(Value("num_as_cat"), Value(i.num_as_cat));
  m.set(Value("do_te"), Value(i.do_te));
  m.set(Value("basesimple"), Value(i.basesimple));
  m.set(Value("default_factor"), Value(i.default_factor));
  m.set(Value("tsgi"), object_marker(i.tsgi, "TimeSeriesGeneInfo"));
  m.set(Value("kwargs"), Value::dict(i.kwargs));
  m.set(Value("num_classes"), Value(i.num_classes));
  m.set(Value("target"), opt_value(i.target));
  m.set(Value("target_transformer"), object_marker(i.target_transformer, "target transformer"));
  m.set(Value("random_state"), Value(i.random_state));
  // A constant text: the generator's state is not read, and only random_state above carries a
  // value from the individual.
  m.set(Value("_rnd"), not_encodable("RandomState(MT19937)"));
  m.set(Value("genome"), genome_value(i.genome));
  m.set(Value("library_orig"), pool_value(i.library_orig));
  m.set(Value("library"), pool_value(i.library));
  m.set(Value("defaults_pool"), pool_value(i.defaults_pool));
  m.set(Value("defaults"), pool_value(i.defaults));
  // Unlike the four pools above, which are written out through to_value(), this one leaves only a
  // marker of its presence.
  m.set(Value("best_genes_pool"), object_marker(i.best_genes_pool, "BestGenesPool"));
  // None when no list was set, an empty list when one was set without names.
  m.set(Value("output_features_to_drop_more"),
        i.output_features_to_drop_more ? storage::text_list(*i.output_features_to_drop_more) : Value());
  m.set(Value("frankenstein"), Value(i.frankenstein));
  m.set(Value("_xgb_parms"), i.xgb_parms());
  m.set(Value("_special_parms"), i.special_parms());
  m.set(Value("_score"), opt_value(i.score()));
  m.set(Value("_score_sd"), opt_value(i.score_sd()));
  // Marker and name are written separately, so a name stays visible under "_score_f_name" even
  // when no function is attached.
  m.set(Value("_score_f"), function_marker(static_cast<bool>(i.score_f()), i.score_f_name()));
  m.set(Value("_score_f_name"), opt_value(i.score_f_name()));
  m.set(Value("_score_mean"), opt_value(i.score_mean()));
  // The list is moved out here, so doubles must not be used further down; the same goes for trees.
  m.set(Value("_scores"), Value::list(std::move(doubles)));
  m.set(Value("_bootstrap_sd"), opt_value(i.bootstrap_sd()));
  m.set(Value("_fold_sd"), opt_value(i.fold_sd()));
  m.set(Value("_roc"), record_value(i.roc()));
  m.set(Value("_gainlift"), record_value(i.gains()));
  m.set(Value("_act_vs_pred"), record_value(i.act_vs_pred()));
  m.set(Value("_training_time"), opt_value(i.training_time()));
  // The key differs from the accessor: these are the values of optimal_n_estimators().
  m.set(Value("_n_estimators"), Value::list(std::move(trees)));
  m.set(Value("_importance"), importance_value(i.importance()));
  m.set(Value("_feature_desc"), desc_value(i.feature_desc()));
  m.set(Value("_feature_desc_dead"), desc_value(i.feature_desc_dead()));
  // set_as_brain() raises a count only if its flag was already set. After a first import
  // from_brain is true with its count unchanged; a second import adds one. It also resets
  // derived_from_brain to false.
  m.set(Value("from_brain"), Value(i.from_brain));
  m.set(Value("derived_from_brain"), Value(i.derived_from_brain));
  m.set(Value("from_brain_count"), Value(i.from_brain_count));
  m.set(Value("derived_from_brain_count"), Value(i.derived_from_brain_count));
  m.set(Value("brain_file_list"), storage::text_list(i.brain_file_list));
  // set_as_brain() copies the score here before it clears "_score" for an experiment that is not
  // resumed. Such an individual shows none under "_score" and its stored score here until it is
  // scored again.
  m.set(Value("_brain_score"), opt_value(i.brain_score()));
  m.set(Value("_brain_score_sd"), opt_value(i.brain_score_sd()));
  m.set(Value("_brain_score_f"), function_marker(static_cast<bool>(i.brain_score_f()), i.brain_score_f_name()));
  m.set(Value("_brain_score_f_name"), opt_value(i.brain_score_f_name()));
  // The JSON copy holds no ladders: the field is there, empty of them.
  m.set(Value("_ladder"), Value());
  m.set(Value("ngene"), opt_value(i.ngene));
  m.set(Value("nfeature"), opt_value(i.nfeature));
  m.set(Value("ngenes_min"), opt_value(i.ngenes_min));
  m.set(Value("ngenes_max"), opt_value(i.ngenes_max));
  m.set(Value("nfeatures_min"), Value(i.nfeatures_min));
  m.set(Value("nfeatures_max"), opt_value(i.nfeatures_max));
  m.set(Value("grow_counter"), Value(i.grow_counter));
  m.set(Value("grow_prob"), Value(i.grow_prob));
  m.set(Value("explore_prob"), Value(i.explore_prob));
  m.set(Value("explore_anneal"), Value(i.explore_anneal));
  m.set(Value("fulllist"), storage::text_list(i.fulllist));
  // The one key that is left out when its value is absent; the other optional fields write none.
  // Code reading this map must test for the key first.
  if (i.indiv_id) m.set(Value("indiv_id"), Value(*i.indiv_id));
  return Value::dict(std::move(m));
}

}  // namespace vennelcore::evolution
