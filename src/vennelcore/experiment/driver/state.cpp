/*
 * Renders the state of the run's phases as lists of named values, and answers a few column-name
 * questions from the data state. Each part lists its own fields through the small converters at
 * the top, which turn an unset optional into a null Value. RundriverState joins the parts into one
 * flat list. The values are built at the time of the call, so a list does not follow later changes
 * of the state.
 */
#include "vennelcore/experiment/driver/state.h"

#include <algorithm>

namespace vennelcore::experiment {

namespace {

// Unset becomes null, which keeps it apart from a real zero: a score of 0.0 stays 0.0.
template <class T>
Value opt(const std::optional<T>& v) {
  return v ? Value(*v) : Value();
}

// The pair keeps its order: (1000, 12) becomes the tuple (1000, 12).
Value shape(const Shape& s) {
  return Value::tuple({Value(s.first), Value(s.second)});
}

Value opt_shape(const std::optional<Shape>& s) {
  return s ? shape(*s) : Value();
}

// Keeps order and duplicates. An empty vector gives an empty list, not null; callers with an
// optional vector choose the null themselves.
Value texts(const std::vector<std::string>& v) {
  Value::List items;
  for (const auto& s : v) items.emplace_back(s);
  return Value::list(std::move(items));
}

Value history(const ScoreHistory& h) {
  Value::List items;
  for (const auto& s : h) items.push_back(opt(s));
  return Value::list(std::move(items));
}

}  // namespace

// The two GPU backups go in as they are, without a converter. t_start is in seconds since the
// epoch, as do_rundriver subtracts it from such a time. children_at_start, which do_rundriver
// fills, is not listed.
NamedValues SetupState::fields() const {
  return {{"experiment_id", Value(experiment_id)},
          {"tmp_dir", Value(tmp_dir)},
          {"run_indicator_file", Value(run_indicator_file)},
          {"server_on", Value(server_on)},
          {"seed", Value(seed)},
          {"random_seed", Value(random_seed)},
          {"seed_time", opt(seed_time)},
          {"cvd_backup", opt(cvd_backup)},
          {"config_num_gpus_per_experiment_backup", num_gpus_per_experiment_backup},
          {"config_num_gpus_per_model_backup", num_gpus_per_model_backup},
          {"datetime_start", Value(datetime_start)},
          {"t_start", Value(t_start)},
          {"iterations", Value(iterations)},
          {"iterations_feature_evolution_planned", Value(iterations_feature_evolution_planned)},
          {"dummy", Value(dummy)},
          {"githash", opt(githash)},
          {"brain_dir", Value(brain_dir)},
          {"str_uuid", Value(str_uuid)},
          {"doing_refit", Value(doing_refit)}};
}

// For labels and tgc, null means not set, while an empty list means set but without entries. The
// column dictionary, the types and names from before dropping, and the sanitized-name map are left
// out; the lookups below read them.
NamedValues DataState::fields() const {
  return {{"train_data_name", Value(train_data_name)},
          {"valid_data_name", Value(valid_data_name)},
          {"test_data_name", Value(test_data_name)},
          {"orig_train_shape", shape(orig_train_shape)},
          {"orig_valid_shape", opt_shape(orig_valid_shape)},
          {"orig_test_shape", opt_shape(orig_test_shape)},
          {"cols_to_drop", texts(cols_to_drop)},
          {"num_folds", opt(num_folds)},
          {"min_rows", Value(min_rows)},
          {"max_rows", opt(max_rows)},
          {"labels", labels ? texts(*labels) : Value()},
          {"num_classes", Value(num_classes)},
          {"target_fraction", opt(target_fraction)},
          {"score_f_name", Value(score_f_name)},
          {"maximize", Value(maximize)},
          {"original_features", texts(original_features)},
          {"train_dt_path", Value(train_dt_path)},
          {"valid_dt_path", opt(valid_dt_path)},
          {"test_dt_path", opt(test_dt_path)},
          {"train_dt_shape", shape(train_dt_shape)},
          {"valid_dt_shape", opt_shape(valid_dt_shape)},
          {"test_dt_shape", opt_shape(test_dt_shape)},
          {"ids_cols", texts(ids_cols)},
          {"time_column", time_column ? Value(*time_column) : Value()},
          {"datetime_format", datetime_format ? Value(*datetime_format) : Value()},
          {"tgc", tgc ? texts(*tgc) : Value()}};
}

// A col_dict that is not a dictionary, or lacks the key, gives an empty result, so a caller cannot
// tell a missing group from an empty one. A group that is there is read as a list of strings.
std::vector<std::string> DataState::column_group(const char* key) const {
  std::vector<std::string> out;
  if (col_dict.is_dict() && col_dict.as_dict().contains(Value(key)))
    for (const auto& v : col_dict.as_dict().at(Value(key)).as_list()) out.push_back(v.as_string());
  return out;
}

// Pairs types and names by position and stops at the shorter vector: with types (other, bool_,
// bool_) and names (a, b) the result is just b.
std::vector<std::string> DataState::bool_columns_as_read() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < pre_dropped_ltypes.size() && i < pre_dropped_sanitized.size(); ++i)
    if (pre_dropped_ltypes[i] == framekit::LType::bool_) out.push_back(pre_dropped_sanitized[i]);
  return out;
}

// Looks the map up backwards, from an entry's second name to its first. With an entry (a_b, "a
// b"), the names "a b" and "c" become "a_b" and "c": a name without an entry passes through
// unchanged. Order and length are kept, and unset names give an empty result. Should two entries
// share a second name, the first one met is taken.
std::vector<std::string> DataState::frame_names(const std::optional<std::vector<std::string>>& names) const {
  std::vector<std::string> out;
  // value_or returns a temporary vector, which the range-for keeps alive until the loop ends.
  for (const auto& n : names.value_or(std::vector<std::string>{})) {
    const auto it = std::find_if(sanitized_column_map.begin(), sanitized_column_map.end(),
                                 [&n](const auto& e) { return e.second == n; });
    out.push_back(it == sanitized_column_map.end() ? n : it->first);
  }
  return out;
}

// Each fold becomes a (train path, valid path) tuple, in the order of fold_files.
NamedValues FoldState::fields() const {
  Value::List files;
  for (const auto& f : fold_files) files.push_back(Value::tuple({Value(f.train_path), Value(f.valid_path)}));
  return {{"num_validation_splits", Value(num_validation_splits)},
          {"fold_files", Value::list(std::move(files))},
          {"max_fold_valid_rows", Value(max_fold_valid_rows)}};
}

// The eight best_indiv names are tied to best_indiv_paths by index alone, so whatever fills that
// array must keep this order; index 3, for example, is the tab features path and index 4 the
// original features path. `available` is listed as "evolution_available" because the joined list
// also carries the final part's flag.
NamedValues EvolutionState::fields() const {
  return {{"evolution_available", Value(available)},
          {"iter_num", Value(iter_num)},
          {"iter_num_before_evolution", Value(iter_num_before_evolution)},
          {"iterations_evolution", Value(iterations_evolution)},
          {"best_scores", history(best_scores)},
          {"best_score_sds", history(best_score_sds)},
          {"best_types", texts(best_types)},
          {"baseline_score", opt(baseline_score)},
          {"baseline_score_sd", opt(baseline_score_sd)},
          {"total_num_models_trained", Value(total_num_models_trained)},
          {"total_num_models_to_train", Value(total_num_models_to_train)},
          {"total_num_features_created", Value(total_num_features_created)},
          {"stop_early", Value(stop_early)},
          {"out_of_disk", Value(out_of_disk)},
          {"should_finish", Value(should_finish)},
          {"message", Value(message)},
          {"got_brain_population", Value(got_brain_population)},
          {"best_indiv_pickle_path", Value(best_indiv_paths[0])},
          {"best_indiv_features_path", Value(best_indiv_paths[1])},
          {"best_indiv_coefs_path", Value(best_indiv_paths[2])},
          {"best_indiv_features_path_tab", Value(best_indiv_paths[3])},
          {"best_indiv_features_orig_path", Value(best_indiv_paths[4])},
          {"best_indiv_features_json_path", Value(best_indiv_paths[5])},
          {"best_indiv_coefs_json_path", Value(best_indiv_paths[6])},
          {"best_indiv_features_orig_json_path", Value(best_indiv_paths[7])}};
}

// The scores are taken from the nested result and are null where unset. The soft-failure flag and
// message that do_rundriver reads are not listed.
NamedValues FinalState::fields() const {
  return {{"final_available", Value(available)},
          {"valid_score", opt(result.valid_score)},
          {"valid_score_sd", opt(result.valid_score_sd)},
          {"test_score", opt(result.test_score)},
          {"test_score_sd", opt(result.test_score_sd)}};
}

NamedValues EndState::fields() const {
  return {{"exceptional", Value(exceptional)},
          {"aborted", Value(aborted)},
          {"rundriver_failure", opt(rundriver_failure)},
          {"summary_path", opt(summary_path)},
          {"logs_path", opt(logs_path)}};
}

// Joins the parts in a fixed order, set-up first and end last. Names get no prefix for their part
// and are not checked for duplicates, so a new field needs a name that no other part uses.
NamedValues RundriverState::fields() const {
  NamedValues out;
  // `part` is a copy on purpose: the elements of a braced list are const, and through a reference
  // to them the move below would copy each pair instead.
  for (auto part :
       {setup.fields(), data.fields(), folds.fields(), evolution.fields(), final.fields(), end.fields()})
    for (auto& kv : part) out.push_back(std::move(kv));
  return out;
}

}  // namespace vennelcore::experiment
