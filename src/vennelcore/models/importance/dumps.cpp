/*
 * Turns the importance data or the parameters of a model into tables and writes each table in
 * several text forms. The two importance functions build three long-form tables and hand them to
 * one shared writer, while the parameter function builds a one-row table and writes it itself.
 * Output names derive from a ".txt" path by swapping the ending, and the same derivation gives
 * both the names written and the names returned, so the two must change together. No state is kept
 * between calls, and a repeated call with the same stem or directory replaces the earlier files.
 */
#include "vennelcore/models/importance/dumps.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "vennelcore/core/dict_merge.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/models/importance/table_forms.h"
#include "vennelcore/models/training/messages.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::models {

namespace msg = training_messages;

namespace {

// Five significant digits, so 0.1234567 becomes 0.12346. Only the importance CSV texts get this
// format; the JSON forms and the parameter CSV are written without it.
const std::optional<std::string> kFloatFormat = std::string("%.5g");

// Swaps a trailing ".txt" for ".json", or appends ".json" to a path with another ending: "a.txt"
// gives "a.json", "a.dat" gives "a.dat.json".
std::string json_name(const std::string& txt_path) {
  const std::string suffix = ".txt";
  // The length test must come first, since the unsigned subtraction would wrap for a path shorter
  // than the suffix.
  if (txt_path.size() >= suffix.size() &&
      txt_path.compare(txt_path.size() - suffix.size(), suffix.size(), suffix) == 0)
    return txt_path.substr(0, txt_path.size() - suffix.size()) + ".json";
  return txt_path + ".json";
}

// Cuts the last four characters unchecked, so the path must end in a four-character suffix such as
// ".txt"; `ext` brings its own dot.
std::string with_suffix(const std::string& txt_path, const std::string& ext) {
  return txt_path.substr(0, txt_path.size() - 4) + ext;
}

void write(const std::string& path, const std::string& text) {
  storage::write_file_replace(path, text);
}

std::string tab_text(const DumpTable& table, const char* title) {
  return std::string(title) + psql_text(table);
}

std::string iter_stem(const std::string& prefix, const Value& iter_num) {
  return prefix + ".iter" + core::py_str(iter_num);
}

// Both callers fill this by position and the members share one type, so reordering them would
// still compile but put tables under the wrong file names.
struct ThreeTables {
  DumpTable features, coefs, orig;
};

// An empty `tab_path` means no text table. Only the features table has that form; the other two
// get CSV and JSON alone.
void write_tables(const ThreeTables& t, const std::string& features_txt, const std::string& coefs_txt,
                  const std::string& orig_txt, const std::string& tab_path) {
  write(features_txt, csv_text(t.features, false, kFloatFormat));
  write(coefs_txt, csv_text(t.coefs, false, kFloatFormat));
  write(orig_txt, csv_text(t.orig, false, kFloatFormat));
  if (!tab_path.empty()) write(tab_path, tab_text(t.features, msg::kVariableImportanceTitle));
  write(json_name(features_txt), columns_json_text(t.features, 1));
  write(json_name(coefs_txt), columns_json_text(t.coefs, 1));
  write(json_name(orig_txt), columns_json_text(t.orig, 1));
}

}  // namespace

std::array<std::string, 8> dump_varimp(const ImportanceView& individual, const std::string& pickle_file_path,
                                       const Value& iter_num, const logging::LoggerArg& logger,
                                       bool pickle_indiv, bool tabulate_varimp,
                                       const SaveIndividualFn& save_individual) {
  const std::string S = iter_stem(pickle_file_path, iter_num);
  const std::string pickle = S + ".tmp.pickle";
  const std::string features_txt = S + ".features.txt";
  const std::string coefs_txt = S + ".coefs.txt";
  const std::string orig_txt = S + ".features_orig.txt";
  if (pickle_indiv) {
    logging::loggerdebug(logger, std::string(msg::kPicklingIndividual) + pickle);
    // The callback defaults to empty, and calling an empty std::function throws, hence the test.
    if (save_individual) save_individual(pickle);
  }
  const ThreeTables t{DumpTable::from_long(long_varimp(individual)),
                      DumpTable::from_long(long_coefs(individual)),
                      DumpTable::from_long(long_varimp_orig(individual))};
  // An empty string serves twice: it makes the writer skip the text table, and it keeps the later
  // paths at their fixed positions in the result.
  const std::string tab = tabulate_varimp ? S + ".features.tab.txt" : std::string();
  write_tables(t, features_txt, coefs_txt, orig_txt, tab);
  return {pickle,
          features_txt,
          coefs_txt,
          tab,
          orig_txt,
          json_name(features_txt),
          json_name(coefs_txt),
          json_name(orig_txt)};
}

std::array<std::string, 4> dump_ensemble_varimp(const ExtendedImportance& importance,
                                                const FeatureDesc* feature_desc,
                                                const std::filesystem::path& tmp_dir, bool tabulate_varimp) {
  const std::string features_txt = (tmp_dir / "ensemble_features.txt").string();
  const std::string coefs_txt = (tmp_dir / "ensemble_coefs.txt").string();
  const std::string orig_txt = (tmp_dir / "ensemble_features_orig.txt").string();
  // The feature descriptions go into the first two tables only; the third is built from the
  // importance alone.
  const ThreeTables t{DumpTable::from_long(long_varimp_from_importance(importance, feature_desc)),
                      DumpTable::from_long(long_coefs_from_importance(importance, feature_desc)),
                      DumpTable::from_long(long_varimp_orig_from_importance(importance))};
  const std::string tab = tabulate_varimp ? (tmp_dir / "ensemble_features.tab.txt").string() : std::string();
  write_tables(t, features_txt, coefs_txt, orig_txt, tab);
  return {features_txt, orig_txt, json_name(features_txt), json_name(orig_txt)};
}

// A list is unwrapped once: 212.3 and [212.3] both give 213, while an empty list, a longer one or
// a nested one gives -1.
Value estimator_count(const Value& optimal_n_estimators) {
  Value v = optimal_n_estimators;
  if (v.is_sequence()) {
    if (v.size() != 1) return Value(-1);
    v = v.at(0);
  }
  if (!v.is_number()) return Value(-1);
  double d = v.as_double();
  if (std::isnan(d)) d = 0.0;
  if (std::isinf(d)) d = d > 0 ? DBL_MAX : -DBL_MAX;
  d = std::ceil(d);
  // The bounds lie just inside the 64-bit integer range (about 9.22e18), because casting a double
  // beyond it is undefined. Larger values, including the replaced infinities, stay doubles.
  if (d >= -9.2e18 && d <= 9.2e18) return Value(static_cast<std::int64_t>(d));
  return Value(d);
}

std::pair<std::string, std::string> dump_modelparams(const ModelParamsSource& individual,
                                                     const std::string& pickle_file_path,
                                                     const Value& indiv_id, const Value& iter_num,
                                                     bool tabulate_params) {
  ValueMap record;
  record.set("indiv_id", indiv_id);
  record.set("iter_num", iter_num);
  record.set("accuracy", individual.accuracy);
  record.set("time_tolerance", individual.time_tolerance);
  record.set("interpretability", individual.interpretability);
  record.set("score", individual.score);
  record.set("score_sd", individual.score_sd);
  record.set("training_times", individual.training_time);
  record.set("optimal_n_estimators", estimator_count(individual.optimal_n_estimators));
  record.set("ngenes_start", individual.ngene);
  record.set("ngenes_max", individual.ngenes_max);
  record.set("ngenes", individual.ngenes);
  record.set("ngenes_dead", individual.ngenes_dead);
  record.set("nfeatures_max", individual.nfeatures_max);
  record.set("nfeatures", individual.nfeatures.value_or(0));
  // The searched parameters become columns beside the fixed ones. The merge gets a deep copy, so
  // it cannot alter the individual's own dict.
  const Value merged = core::dict_merge(Value::dict(std::move(record)), individual.special_parms.deep_copy());

  DumpTable table;
  // Each key adds one column name and one single-cell column in step, giving a table of one row.
  // Null and NaN become empty text here, so all the written forms show them alike.
  for (const auto& [k, v] : merged.as_dict()) {
    table.columns.push_back(core::py_str(k));
    const bool blank = v.is_null() || (v.is_double() && std::isnan(v.as_double()));
    table.cells.push_back({blank ? Value("") : v});
  }
  const std::string S = iter_stem(pickle_file_path, iter_num);
  const std::string T = S + ".params.txt";
  const std::string J = json_name(T);
  if (tabulate_params) write(S + ".params.tab.txt", tab_text(table, msg::kModelParametersTitle));
  write(J, columns_json_text(table, std::nullopt));
  write(with_suffix(T, ".csv"), csv_text(table, true, std::nullopt));
  return {T, J};
}

}  // namespace vennelcore::models
