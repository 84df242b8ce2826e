/*
 * Builds the result record, reads its prediction frames and moves the record through a cereal
 * archive. The constructor fixes the six prediction paths once, and the frame accessors later use
 * the binary ones to reach the files. The portable binary archive holds values by position,
 * without names, so save and load must walk the fields in the same order and with the same types.
 * Curves, parameters and the time-series record go through the paired helpers at the top, each of
 * which also encodes absence.
 */
#include "vennelcore/experiment/driver/result.h"

#include <filesystem>
#include <utility>

#include "vennelcore/experiment/outputs/frame_paths.h"
#include "vennelcore/storage/frames.h"

namespace vennelcore::experiment {

namespace {

// The error_code form of exists returns false when the path cannot be examined, so such a path
// gives none, as a missing file does, instead of a filesystem exception. Nothing is caught around
// the read itself.
std::optional<framekit::Frame> frame_if_there(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  return storage::read_dt2pd(path);
}

// A curve travels as its record's map, so that its kind's own load rebuilds it.
void save_record(cereal::PortableBinaryOutputArchive& ar, const records::RecordPtr& r) {
  // A null pointer is written as a null Value, so a slot is filled even for a missing curve and
  // the fields after it keep their places.
  core::save(ar, r ? records::to_maps(r->dump()) : Value());
}

// The kind is not in the stream: the caller names it, and must name the one that save wrote at
// this position.
records::RecordPtr load_record(cereal::PortableBinaryInputArchive& ar, std::string_view kind) {
  Value v;
  core::load(ar, v);
  return v.is_null() ? nullptr : records::Record::load(kind, v);
}

// The flag keeps two cases apart: no value at all (false, nothing after it) and a value that is
// itself null (true, then the null).
void save_value(cereal::PortableBinaryOutputArchive& ar, const std::optional<Value>& v) {
  ar(v.has_value());
  if (v) core::save(ar, *v);
}

// Reads the value only after a true flag; after a false one the next bytes already belong to the
// following field.
std::optional<Value> load_value(cereal::PortableBinaryInputArchive& ar) {
  bool present = false;
  ar(present);
  if (!present) return std::nullopt;
  Value v;
  core::load(ar, v);
  return v;
}

// Writes the values alone, without names or a count. Reordering, adding or removing an entry of
// fields() therefore changes the stored layout.
void save_tsgi(cereal::PortableBinaryOutputArchive& ar, const std::optional<genes::TimeSeriesGeneInfo>& t) {
  ar(t.has_value());
  if (!t) return;
  for (const auto& [name, value] : t->fields()) core::save(ar, value);
}

std::optional<genes::TimeSeriesGeneInfo> load_tsgi(cereal::PortableBinaryInputArchive& ar) {
  bool present = false;
  ar(present);
  if (!present) return std::nullopt;
  // The fields in their declared order, as fields() lists them.
  std::vector<Value> values(genes::TimeSeriesGeneInfo::kFieldCount);
  // Reads exactly kFieldCount values, so that constant must equal the number of entries save_tsgi
  // wrote, or from_values gets shifted data.
  for (Value& v : values) core::load(ar, v);
  return genes::TimeSeriesGeneInfo::from_values(values);
}

}  // namespace

// Neighbouring parameters often share a type, as valid_score and valid_score_sd do, so the
// compiler does not notice swapped arguments. The parameter order is not the member order: tmp_dir
// comes after params here, but its member is initialised before the scores. The body must read
// _tmp_dir, because the parameter has been moved from by then. _tmp_dir keeps the text as given;
// only the derived paths are absolute, so a later change of working directory does not affect
// them.
RundriverReturn::RundriverReturn(
    std::string experiment_id, std::string logfile, evolution::Population population,
    std::optional<std::int64_t> best_individual_id, std::string best_individual_pickle_path,
    std::string summary_path, std::optional<double> valid_score, std::optional<double> valid_score_sd,
    records::RecordPtr valid_roc, records::RecordPtr valid_gains, records::RecordPtr valid_act_vs_pred,
    std::optional<double> test_score, std::optional<double> test_score_sd, records::RecordPtr test_roc,
    records::RecordPtr test_gains, records::RecordPtr test_act_vs_pred, std::string score_f_name,
    std::optional<Value> params, std::string tmp_dir, std::string unfitted_pipeline_path,
    std::string fitted_model_path, std::optional<std::string> scoring_pipeline_path,
    std::optional<std::string> vexo_pipeline_path, std::optional<std::vector<std::string>> labels,
    std::vector<std::string> ids_cols, std::optional<genes::TimeSeriesGeneInfo> tsgi)
    : _experiment_id(std::move(experiment_id)),
      _logfile(std::move(logfile)),
      _population(std::move(population)),
      _best_individual_id(best_individual_id),
      _best_individual_pickle_path(std::move(best_individual_pickle_path)),
      _summary_path(std::move(summary_path)),
      _tmp_dir(std::move(tmp_dir)),
      _valid_score(valid_score),
      _valid_score_sd(valid_score_sd),
      _valid_roc(std::move(valid_roc)),
      _valid_gains(std::move(valid_gains)),
      _valid_act_vs_pred(std::move(valid_act_vs_pred)),
      _test_score(test_score),
      _test_score_sd(test_score_sd),
      _test_roc(std::move(test_roc)),
      _test_gains(std::move(test_gains)),
      _test_act_vs_pred(std::move(test_act_vs_pred)),
      _score_f_name(std::move(score_f_name)),
      _params(std::move(params)),
      _unfitted_pipeline_path(std::move(unfitted_pipeline_path)),
      _fitted_model_path(std::move(fitted_model_path)),
      _scoring_pipeline_path(std::move(scoring_pipeline_path)),
      _vexo_pipeline_path(std::move(vexo_pipeline_path)),
      _labels(std::move(labels)),
      _ids_cols(std::move(ids_cols)),
      _tsgi(std::move(tsgi)) {
  // An empty directory stands for the working directory, as an absolute path of "" does.
  const std::string dir =
      (_tmp_dir.empty() ? std::filesystem::current_path() : std::filesystem::absolute(_tmp_dir)).string();
  // Nothing is looked up on disk here; a prediction file that was not written shows only when its
  // frame accessor returns none.
  _train_preds_path = get_df_path(dir, "train_preds_bin");
  _train_preds_csv_path = get_df_path(dir, "train_preds_csv");
  _valid_preds_path = get_df_path(dir, "valid_preds_bin");
  _valid_preds_csv_path = get_df_path(dir, "valid_preds_csv");
  _test_preds_path = get_df_path(dir, "test_preds_bin");
  _test_preds_csv_path = get_df_path(dir, "test_preds_csv");
}

// On a loaded record the path is the one stored in the archive, not one derived again from
// _tmp_dir, so a directory moved since then is not followed.
std::optional<framekit::Frame> RundriverReturn::train_preds_df() const {
  return frame_if_there(_train_preds_path);
}

std::optional<framekit::Frame> RundriverReturn::valid_preds_df() const {
  return frame_if_there(_valid_preds_path);
}

std::optional<framekit::Frame> RundriverReturn::test_preds_df() const {
  return frame_if_there(_test_preds_path);
}

// The version goes unused because the current layout is the one written; cereal stores the number
// from CEREAL_CLASS_VERSION itself. A change of layout needs a higher number there and a branch in
// load for the old one.
void RundriverReturn::save(cereal::PortableBinaryOutputArchive& ar, std::uint32_t /*version*/) const {
  ar(_experiment_id, _logfile, _population, _best_individual_id, _best_individual_pickle_path, _summary_path,
     _tmp_dir);
  ar(_train_preds_path, _train_preds_csv_path, _valid_preds_path, _valid_preds_csv_path, _test_preds_path,
     _test_preds_csv_path);
  ar(_valid_score, _valid_score_sd);
  save_record(ar, _valid_roc);
  save_record(ar, _valid_gains);
  save_record(ar, _valid_act_vs_pred);
  ar(_test_score, _test_score_sd);
  save_record(ar, _test_roc);
  save_record(ar, _test_gains);
  save_record(ar, _test_act_vs_pred);
  ar(_score_f_name);
  save_value(ar, _params);
  ar(_unfitted_pipeline_path, _fitted_model_path, _scoring_pipeline_path, _vexo_pipeline_path, _labels,
     _ids_cols);
  save_tsgi(ar, _tsgi);
}

// Version 0 has its own branch, and any other number is read as the current layout. The version 0
// branch leaves the population, curves, parameters and time-series record as the object held them,
// which is empty for a freshly made one.
void RundriverReturn::load(cereal::PortableBinaryInputArchive& ar, std::uint32_t version) {
  if (version == 0) {
    // Records saved before the population, curves and parameters were kept;
    // the best individual's id was its text.
    std::optional<std::string> best_id;
    ar(_experiment_id, _logfile, best_id, _best_individual_pickle_path, _summary_path, _tmp_dir);
    if (best_id) {
      try {
        // The text "17" becomes the id 17. Text that does not begin with a number, or one too
        // large, makes stoll throw; the id then stays as it was and the rest of the record still
        // loads.
        _best_individual_id = std::stoll(*best_id);
      } catch (const std::exception&) {
      }
    }
    ar(_train_preds_path, _train_preds_csv_path, _valid_preds_path, _valid_preds_csv_path, _test_preds_path,
       _test_preds_csv_path);
    // Both score pairs stand side by side here, as this layout has no curves between them.
    ar(_valid_score, _valid_score_sd, _test_score, _test_score_sd, _score_f_name, _unfitted_pipeline_path,
       _fitted_model_path, _scoring_pipeline_path, _vexo_pipeline_path, _labels, _ids_cols);
    // The old record ends here; reading on would take bytes that are not part of it.
    return;
  }
  ar(_experiment_id, _logfile, _population, _best_individual_id, _best_individual_pickle_path, _summary_path,
     _tmp_dir);
  ar(_train_preds_path, _train_preds_csv_path, _valid_preds_path, _valid_preds_csv_path, _test_preds_path,
     _test_preds_csv_path);
  ar(_valid_score, _valid_score_sd);
  // The three kinds must follow the order of the save_record calls: each load rebuilds whatever
  // map comes next as the kind named.
  _valid_roc = load_record(ar, "ROC");
  _valid_gains = load_record(ar, "GainLift");
  _valid_act_vs_pred = load_record(ar, "ActVsPred");
  ar(_test_score, _test_score_sd);
  _test_roc = load_record(ar, "ROC");
  _test_gains = load_record(ar, "GainLift");
  _test_act_vs_pred = load_record(ar, "ActVsPred");
  ar(_score_f_name);
  _params = load_value(ar);
  ar(_unfitted_pipeline_path, _fitted_model_path, _scoring_pipeline_path, _vexo_pipeline_path, _labels,
     _ids_cols);
  _tsgi = load_tsgi(ar);
}

}  // namespace vennelcore::experiment
