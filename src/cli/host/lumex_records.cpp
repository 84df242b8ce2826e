#include "cli/host/lumex_records.h"

#include <filesystem>

#include <fmt/format.h>

#include "cli/messages.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/interpretation/lumex_driver.h"
#include "vennelcore/interpretation/ondemand/host_handles.h"
#include "vennelcore/storage/paths.h"

namespace vennel::host {

namespace fs = std::filesystem;
using vennelcore::Value;
using vennelcore::interpretation::make_filled_record;

namespace {

Value texts(const std::vector<std::string>& v) {
  Value::List out;
  for (const auto& s : v) out.emplace_back(s);
  return Value::list(std::move(out));
}

std::string relative(const std::string& path, const std::string& base) {
  return fs::path(vennelcore::storage::absolute_path(path)).lexically_relative(base).string();
}

}  // namespace

void record_lumex_run(JsonRecordStore& store, const LumexRunRecord& r) {
  const std::string base = store.data_directory();
  // The frame services open the training rows the run itself read: its
  // copy in the interpretation directory, never the training file again
  // (which may have changed since).
  const std::string train =
      vennelcore::storage::join_path(vennelcore::storage::absolute_path(r.tmp_dir),
                                     std::string(vennelcore::interpretation::kTrainingCopy));
  if (!fs::is_regular_file(train))
    throw vennelcore::FileNotFoundError(fmt::format(fmt::runtime(vennel::cli::messages::kLumexNoTrainingCopy), train));
  const std::string dataset_key = r.key + "_train";
  store.write("dataset", dataset_key,
              *make_filled_record("DatasetJob",
                                  {{"entity", Value(make_filled_record("Dataset", {{"key", Value(dataset_key)},
                                                                                   {"bin_file_path", Value(relative(train, base))}}))}}));
  // The experiment's record is the experiment's own: several interpretations
  // of one experiment, each on rows of its own, share it, so none may put
  // its rows there. Only an experiment this store holds no record of (one
  // run for another user, say) gets one, with its target and classes; the
  // frame services then take each interpretation's rows from its own record.
  if (!r.experiment_key.empty() && !fs::exists(store.record_path("model", r.experiment_key))) {
    auto params = make_filled_record("ModelParameters", {{"target_col", Value(r.target_col)}});
    auto model = make_filled_record("Model", {{"key", Value(r.experiment_key)},
                                              {"parameters", Value(params)},
                                              {"labels", r.labels}});
    store.write("model", r.experiment_key, *make_filled_record("ModelJob", {{"entity", Value(model)}}));
  }
  auto params = make_filled_record("InterpretParameters", {{"vaz_model_key", Value(r.experiment_key)},
                                                           {"dataset_key", Value(dataset_key)},
                                                           {"target_col", Value(r.target_col)},
                                                           {"prediction_col", Value(r.prediction_col)},
                                                           {"use_raw_features", Value(r.use_raw_features)},
                                                           {"qbin_cols", texts(r.qbin_cols)},
                                                           {"qbin_count", Value(r.qbin_count)},
                                                           {"lime_method", Value(r.lime_method)}});
  auto interp = make_filled_record("Interpretation", {{"key", Value(r.key)},
                                                      {"tmp_dir", Value(relative(r.tmp_dir, base))},
                                                      {"labels", r.labels},
                                                      {"parameters", Value(params)}});
  store.write("interpretation", r.key,
              *make_filled_record("InterpretationJob", {{"status", Value("COMPLETE")}, {"entity", Value(interp)}}));
}

}  // namespace vennel::host
