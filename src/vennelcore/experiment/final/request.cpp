#include "vennelcore/experiment/final/request.h"

#include <filesystem>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/final/ensemble_hook.h"
#include "vennelcore/experiment/final/messages.h"
#include "vennelcore/experiment/outputs/scoring_schema.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/process/trace_events.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/transformers/base/pipeline_wrapper.h"

namespace vennelcore::experiment {

namespace fk = framekit;

namespace {

// Removes the frame this call wrote, however the call ends.
class OwnFile {
 public:
  explicit OwnFile(std::optional<std::string> path) : path_(std::move(path)) {}
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;
  ~OwnFile() {
    try {
      storage::remove(path_);
    } catch (...) {
    }
  }

 private:
  std::optional<std::string> path_;
};

// The labels of a target held as codes 0..K-1.
fk::NdArray labels_of_codes(const fk::NdArray& y, const FinalInputs& in) {
  fk::NdArray::StrVec out;
  for (std::size_t i = 0; i < y.rows(); ++i) {
    const double c = y.get(i);
    const bool known = !std::isnan(c) && c >= 0 && c < static_cast<double>(in.labels.size());
    out.push_back(known ? std::optional<std::string>(in.labels[static_cast<std::size_t>(c)]) : std::nullopt);
  }
  return fk::NdArray::from_strings(std::move(out));
}

fk::NdArray target_of(const fk::Frame& f, const FinalInputs& in) {
  const fk::NdArray y = fk::column_to_ndarray(f.column(in.target));
  if (!in.classification || !in.target_is_codes) return y;
  return labels_of_codes(y, in);
}

// The level the final pipeline fits. A program without the stacked ensemble
// fits the single model at a level of 1 to 4, and the log says so, so that a
// run at those knobs still ends with a model; any other level goes on to the
// pipeline's own range check.
std::int64_t fitted_ensemble_level(const FinalInputs& in) {
  if (in.ensemble_level < 1 || in.ensemble_level > 4 || has_fit_ensemble()) return in.ensemble_level;
  logging::loggerwarning(in.logger, core::pyformat(final_msg::kEnsembleFallsBack,
                                                   {Value(in.ensemble_level), Value(in.num_ensemble_folds.value_or(0))}));
  return 0;
}

// The features the final pipeline leaves out, named at DATA level: the
// pipeline's own list and each gene's.
void log_dropped_features(const transformers::PipelineWrapper& pipe, const evolution::Individual& best,
                          const logging::LoggerArg& logger) {
  if (const auto& more = pipe.output_features_to_drop_more(); !more.empty()) {
    Value::List names;
    for (const auto& n : more) names.emplace_back(n);
    logging::loggerdata(logger, core::pyformat(final_msg::kPipelineDropsMore, Value(core::py_str(Value::list(names)))));
  }
  for (const auto& [id, gene] : best.genome.genes()) {
    const Value* drops = gene ? gene->parameters().find(Value("output_features_to_drop")) : nullptr;
    if (!drops || !drops->is_list() || drops->as_list().empty()) continue;
    logging::loggerdata(logger, core::pyformat(final_msg::kGeneDrops, {Value(id), Value(core::py_str(*drops))}));
  }
}

}  // namespace

std::string export_unfitted_pipeline(evolution::Individual& best, const std::string& tmp_dir, std::int64_t seed,
                                     const std::shared_ptr<system::RundriverRuntimeContext>& context,
                                     const logging::LoggerArg& logger) {
  const std::string path = (std::filesystem::path(tmp_dir) / "unfitted_pipeline.pickle").string();
  logging::loggerinfo(logger, core::pyformat(final_msg::kExportingUnfittedPipeline, Value(path)));
  const auto unfitted = write_unfitted_pipeline(best, path, seed, context);
  log_dropped_features(*unfitted, best, logger);
  return path;
}

FinalPipelineResult fit_final_pipeline(const FinalInputs& in) {
  VZ_ASSERT(in.best_individual != nullptr, "the final pipeline needs a best individual");
  FinalPipelineArgs a;
  a.context = in.context;
  a.logger = in.logger;
  a.best_individual = in.best_individual;
  a.population =
      in.population.empty() ? std::vector<evolution::IndividualPtr>{in.best_individual} : in.population;
  if (in.param.is_dict()) {
    a.param = in.param;
  } else {
    a.param = in.best_individual->xgb_parms().is_dict() ? in.best_individual->xgb_parms().deep_copy()
                                                        : Value::dict();
    if (in.best_individual->special_parms().is_dict())
      for (const auto& [k, v] : in.best_individual->special_parms().as_dict())
        a.param.as_dict().set(k, v.deep_copy());
  }
  // A model takes its GPU count from its parameters.
  if (!a.param.as_dict().contains(Value("n_gpus")))
    a.param.as_dict().set("n_gpus", models::get_num_gpus_per_model());
  a.target = in.target;
  a.weight_column = in.weight_column;
  a.num_classes = in.num_classes;
  a.classification = in.classification;
  if (in.classification) a.labels = in.labels;
  a.seed = in.seed;
  a.score_f_name = in.score_f_name;
  a.maximize = in.maximize;
  a.tmp_dir = in.tmp_dir;
  a.time_column = in.time_column;
  a.tsgi = in.tsgi;
  a.accuracy = in.accuracy;
  a.time_tolerance = in.time_tolerance;
  a.interpretability = in.interpretability;
  a.genes_collection = in.genes_collection;
  a.experiment_id = in.experiment_id;
  a.progress = in.progress;
  a.task = in.task;
  a.ensemble_level = fitted_ensemble_level(in);
  a.num_ensemble_folds = in.num_ensemble_folds;
  if (a.ensemble_level > 0) a.ensemble_folds = in.ensemble_folds;
  a.kwargs.set("experiment_id", in.experiment_id);
  a.unfitted_pipeline_path = (std::filesystem::path(in.tmp_dir) / "unfitted_pipeline.pickle").string();
  a.fitted_model_path = (std::filesystem::path(in.tmp_dir) / "fitted_model.pickle").string();

  fk::Frame train = storage::open_dt(in.train_dt_path);
  std::optional<std::string> combined;
  if (in.valid_dt_path) {
    const fk::Frame valid = storage::open_dt(*in.valid_dt_path);
    FinalFold fold;
    for (std::size_t i = 0; i < train.nrows(); ++i) fold.first.push_back(static_cast<std::int64_t>(i));
    for (std::size_t i = 0; i < valid.nrows(); ++i)
      fold.second.push_back(static_cast<std::int64_t>(train.nrows() + i));
    a.valid_shape =
        FinalShape{static_cast<std::int64_t>(valid.nrows()), static_cast<std::int64_t>(valid.ncols())};
    a.ensemble_folds = FinalFoldSets{{fold}};
    train.rbind_inplace({valid}, true);
  }
  // The final pipeline reads its training frame from a file of its own.
  combined = (std::filesystem::path(in.tmp_dir) / ("final_train_" + logging::uuid4_text() + ".bin")).string();
  const OwnFile guard(combined);
  if (in.classification && in.target_is_codes)
    train.set_column(in.target, [&] {
      const fk::NdArray y = target_of(train, in);
      std::vector<std::optional<std::string>> v;
      for (std::size_t i = 0; i < y.rows(); ++i) {
        const auto s = y.str_at(i);
        v.push_back(s ? std::optional<std::string>(std::string(*s)) : std::nullopt);
      }
      return fk::Column::from_strings(v);
    }());
  // Read by this host's processes only and removed once the fit is done.
  storage::write_scratch_dataframe(train, *combined);
  a.train_df_path = *combined;
  a.orig_train_y = fk::column_to_ndarray(train.column(in.target));
  a.train_shape =
      FinalShape{static_cast<std::int64_t>(train.nrows()), static_cast<std::int64_t>(train.ncols())};
  // The final models read the columns the genes of the search's last
  // population take (sorted, as the scoring schema lists them): a training
  // column no gene reads is no input a scorer must be given. A population
  // whose genes name no column (none of this build's do) keeps every
  // training column.
  std::vector<std::string> read =
      population_input_features(in.input_population.empty() ? a.population : in.input_population);
  if (read.empty()) read = train.names();
  const auto ltypes = train.ltypes();
  for (const std::string& name : read) {
    if (name == in.target || (in.weight_column && name == *in.weight_column)) continue;
    const auto at = train.find_column(name);
    if (!at) continue;
    a.input_features.push_back(name);
    a.input_dtypes.emplace_back(name, std::string(fk::ltype_name(ltypes[*at])));
  }
  if (in.test_dt_path) {
    const fk::Frame test = storage::open_dt(*in.test_dt_path);
    a.test_dt_path = in.test_dt_path;
    a.test_shape =
        FinalShape{static_cast<std::int64_t>(test.nrows()), static_cast<std::int64_t>(test.ncols())};
    // A classification's test target held as codes is scored against the
    // labels.
    const fk::Column* ty = in.orig_test_y               ? &*in.orig_test_y
                           : test.has_column(in.target) ? &test.column(in.target)
                                                        : nullptr;
    if (ty) {
      const bool codes = in.classification && ty->ltype() != fk::LType::str;
      a.orig_test_y = codes ? labels_of_codes(fk::column_to_ndarray(*ty), in) : fk::column_to_ndarray(*ty);
    }
    if (in.test_w)
      a.test_w = fk::column_to_ndarray(*in.test_w);
    else if (in.weight_column && test.has_column(*in.weight_column))
      a.test_w = fk::column_to_ndarray(test.column(*in.weight_column));
  }
  if (!in.unfitted_written)
    export_unfitted_pipeline(*in.best_individual, in.tmp_dir, in.seed, in.context, in.logger);
  const Value id(in.experiment_id);
  process::trace_point(true, "make_final_scoring_pipeline", in.task, id);
  FinalPipelineResult result = make_final_scoring_pipeline(a);
  process::trace_point(false, "make_final_scoring_pipeline", in.task, id);
  return result;
}

}  // namespace vennelcore::experiment
