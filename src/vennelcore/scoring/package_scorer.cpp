#include "vennelcore/scoring/package_scorer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <limits>
#include <set>
#include <span>
#include <thread>

#include "framekit/base/temp_file.h"
#include "framekit/base/thread_pool.h"
#include "framekit/csv/csv_reader.h"
#include "framekit/matrix/ndarray.h"
#include "framekit/matrix/to_matrix.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/union/munging_utils.h"
#include "vennelcore/evolution/union/sanitize.h"
#include "vennelcore/evolution/union/test_prep.h"
#include "vennelcore/experiment/final/test_scoring.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/models/xgboost/booster_access.h"
#include "vennelcore/pools/row_block_thread.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/scoring/date_inputs.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/scoring/numeric_inputs.h"
#include "vennelcore/system/procfs.h"
#include "vennelcore/utils/enforce_types.h"

namespace vennelcore::scoring {

namespace fs = std::filesystem;
namespace fk = framekit;

namespace {

fs::path make_work_dir() {
  std::string tmpl = (fs::temp_directory_path() / "vennel_scorer_XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw OSError(core::pyformat(kNoWorkDir, Value(tmpl)));
  return tmpl;
}

// The predictions of consecutive row blocks as one table.
ScoredRows from_ndarrays(const std::vector<fk::NdArray>& parts, std::vector<std::string> names) {
  ScoredRows out;
  for (const fk::NdArray& a : parts) {
    out.rows += a.rows();
    const std::vector<double> v = a.to_doubles();
    out.values.insert(out.values.end(), v.begin(), v.end());
  }
  out.names = std::move(names);
  return out;
}

std::shared_ptr<experiment::FinalModel> load_kept_model(const std::string& path, const fs::path& work_dir) {
  const std::string dir = work_dir.string();
  auto model = experiment::load_final_model(path, system::RundriverRuntimeContext::make(dir, std::nullopt, dir));
  model->keep_loaded();
  return model;
}

// The memory this process holds of its own.
std::uint64_t own_memory() {
  system::procfs::ProcError error = system::procfs::ProcError::None;
  return system::procfs::uss_bytes(::getpid(), error);
}

// Whether a frame of `n` rows is scored sooner in blocks on `threads`
// threads than whole: the rows of the busiest thread's blocks well under the
// frame's (a whole frame's boosters predict on all the threads too).
bool blocks_pay(std::size_t n, std::size_t threads, std::size_t block_rows) {
  const std::size_t blocks = (n + block_rows - 1) / block_rows;
  const std::size_t workers = std::min(threads, blocks);
  if (workers < 2) return false;
  const std::size_t rounds = (blocks + workers - 1) / workers;
  return 4 * rounds * block_rows < 3 * n;
}

// A copy of the model for the blocks, read on a thread of its own under a
// share of one thread, so that its boosters are set to predict on one
// thread (a block's share lifts them where it is larger); none when reading
// it would start a pool.
std::shared_ptr<experiment::FinalModel> load_block_model(const std::string& path, const fs::path& work_dir) {
  std::shared_ptr<experiment::FinalModel> model;
  std::exception_ptr error;
  const core::ProcessRngState start = core::process_rng().snapshot();
  std::thread([&] {
    const pools::RowBlockThread block(start, pools::ThreadShare{1});
    try {
      model = load_kept_model(path, work_dir);
    } catch (...) {
      error = std::current_exception();
    }
    if (block.refused()) model.reset();
  }).join();
  if (error && model == nullptr) std::rethrow_exception(error);
  return model;
}

}  // namespace

void use_package_settings() {
  auto& cfg = config::config();
  cfg.set("use_dummy_pool_final_munging", Value(true));
  cfg.set("use_dummy_pool_final_predict", Value(true));
  cfg.set("xgb_in_subprocess", Value(false));
  // Each transformer call of a feature pipeline writes an attribute file
  // before it runs and removes it after, unless QUIETFUNNEL is in the
  // environment: for a scorer, a create and an unlink per fold pipeline
  // per call, about a third of a row's time. A host that asks to keep
  // those files (DEBUGTRANS) or has set QUIETFUNNEL itself is left as it is.
  if (!std::getenv("QUIETFUNNEL") && !std::getenv("DEBUGTRANS")) ::setenv("QUIETFUNNEL", "1", 0);
}

PackageScorer::PackageScorer(const std::string& fitted_model_path, const std::string& schema_path)
    : schema_(read_training_schema(schema_path)), fitted_model_path_(fitted_model_path) {
  if (!fs::is_regular_file(fitted_model_path))
    throw OSError(core::pyformat(kNoFittedModel, Value(fitted_model_path)));
  for (const auto& c : schema_.columns)
    if (!schema_.is_target(c.name)) inputs_.push_back(c);
  work_dir_ = make_work_dir();
  // A scoring server ended by SIGTERM runs no destructor.
  work_dir_guard_ = std::make_unique<fk::ExitSignalDirGuard>(work_dir_);
  try {
    model_ = load_kept_model(fitted_model_path, work_dir_);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(work_dir_, ec);
    throw;
  }
}

PackageScorer::~PackageScorer() {
  std::error_code ec;
  fs::remove_all(work_dir_, ec);
}

fk::Frame PackageScorer::read(const std::string& csv) const {
  // The header as written: the reader gives a repeated name a suffix.
  const std::string header = csv.substr(0, csv.find('\n'));
  bool checked = false;
  {
    const std::lock_guard lock(header_lock_);
    checked = checked_header_ == header;
  }
  if (!checked) {
    fk::CsvOptions head;
    head.header = false;
    head.sep = ',';
    head.skip_lines = 0;
    head.max_nrows = 1;
    head.lenient = true;
    head.na_strings = {};
    const fk::Frame first = fk::read_csv_text(header, head);
    std::vector<std::string> names;
    if (first.nrows() > 0)
      for (std::size_t j = 0; j < first.ncols(); ++j)
        names.emplace_back(first.column(static_cast<std::int64_t>(j)).str(0));
    check_names(names);
    const std::lock_guard lock(header_lock_);
    checked_header_ = header;
  }
  fk::CsvOptions opts;
  opts.header = true;
  // A row of one field more than the header is refused, not read as a row
  // name before its fields (each column would get its right neighbour's
  // values).
  opts.header_names_all_but_first = false;
  opts.sep = ',';
  opts.skip_lines = 0;
  opts.na_strings = schema_.missing_values;
  opts.na_strings.emplace_back("");
  return fk::read_csv_text(csv, opts);
}

ScoredRows PackageScorer::score_csv(const std::string& csv, const ScoreOptions& options) const {
  return score_frame(read(csv), options);
}

void PackageScorer::check_names(const std::vector<std::string>& names) const {
  check_repeated_inputs(inputs_, names);
}

void PackageScorer::check_inputs(const fk::Frame& X) const {
  check_numeric_inputs(inputs_, X, schema_.missing_values);
  check_date_inputs(inputs_, X, schema_.missing_values);
}

ScoredRows PackageScorer::score_frame(fk::Frame X, const ScoreOptions& options) const {
  const std::lock_guard lock(scoring_);
  check_inputs(X);
  std::optional<std::vector<std::string>> labels;
  if (schema_.is_classification) {
    labels.emplace();
    for (const Value& l : schema_.labels) labels->push_back(core::py_str(l));
  }
  const std::size_t threads =
      static_cast<std::size_t>(options.threads > 0 ? options.threads : pools::current_thread_budget());
  std::vector<fk::NdArray> parts;
  if (!blocks_refused_ && blocks_pay(X.nrows(), threads, kBlockRows))
    if (auto blocks = predict_blocks(X, labels, options, threads)) parts = std::move(*blocks);
  if (parts.empty())
    parts.push_back(experiment::score_test_framekit_frame(*model_, std::move(X), labels, schema_.is_classification,
                                                          options.output_margin, options.pred_contribs,
                                                          logging::LoggerArg::discard()));
  const fk::NdArray& preds = parts.front();
  const std::string target = schema_.targets.empty() ? std::string("target") : schema_.targets.front();
  const std::string safe =
      evolution::sanitize_string_list(logging::LoggerArg::discard(), std::vector<std::string>{target})
          .front();
  // Only contributions are named by the model's features.
  std::optional<std::vector<std::string>> features;
  if (options.pred_contribs)
    if (auto f = model_->transformed_features(); !f.empty()) features = std::move(f);
  std::vector<std::string> names =
      evolution::preds_columns(safe, labels, options.output_margin, features, options.pred_contribs);
  const std::size_t cols = preds.ndim() == 2 ? preds.cols() : 1;
  if (names.size() != cols) {
    names.clear();
    for (std::size_t j = 0; j < cols; ++j) names.push_back(std::to_string(j));
  }
  ScoredRows out = from_ndarrays(parts, std::move(names));
  // Two classes' probabilities: the first is 1 - p worked out on p's value
  // in double, as the experiment's test predictions hold it, not in p's own
  // float type (in float32 it differed from them in the 8th digit).
  if (labels && labels->size() == 2 && !options.output_margin && !options.pred_contribs && cols == 2)
    for (std::size_t i = 0; i < out.rows; ++i) out.values[2 * i] = 1.0 - out.values[2 * i + 1];
  return out;
}

std::size_t PackageScorer::block_model_copies() const {
  const std::lock_guard lock(scoring_);
  return blocks_refused_ ? 0 : block_models_.size();
}

std::optional<std::vector<fk::NdArray>> PackageScorer::predict_blocks(
    const fk::Frame& X, const std::optional<std::vector<std::string>>& labels, const ScoreOptions& options,
    std::size_t threads) const {
  const std::size_t n = X.nrows();
  const std::size_t blocks = (n + kBlockRows - 1) / kBlockRows;
  const std::size_t wanted = std::min(threads, blocks);
  // A copy that cannot be read (the model file gone since) leaves the
  // blocks to the copies there are. Each copy holds what the model holds:
  // no more copies than half the memory free at the first one holds, as
  // the process grew by reading it.
  while (block_models_.size() < wanted && block_models_.size() < copy_limit_.value_or(wanted)) {
    const std::uint64_t before = own_memory();
    std::shared_ptr<experiment::FinalModel> copy;
    try {
      copy = load_block_model(fitted_model_path_, work_dir_);
    } catch (const std::exception&) {
    }
    if (!copy) break;
    block_models_.push_back(std::move(copy));
    if (!copy_limit_) {
      const std::uint64_t after = own_memory();
      const std::uint64_t each = std::max<std::uint64_t>(after > before ? after - before : 0, 1);
      copy_limit_ = static_cast<std::size_t>(std::min<std::uint64_t>(1 + system::procfs::mem_available() / 2 / each,
                                                                     std::numeric_limits<std::size_t>::max()));
    }
  }
  const std::size_t workers = std::min(wanted, block_models_.size());
  if (workers < 2) return std::nullopt;
  std::vector<experiment::FinalModel*> idle;
  for (std::size_t i = 0; i < workers; ++i) idle.push_back(block_models_[i].get());
  std::mutex idle_lock;
  // Every block draws from the generators as the whole frame would start
  // them, and leaves the caller's as they were.
  const core::ProcessRngState start = core::process_rng().snapshot();
  const pools::ThreadShare share{pools::thread_share(static_cast<int>(threads), static_cast<std::int64_t>(workers))};
  std::vector<std::optional<fk::NdArray>> outs(blocks);
  std::vector<std::exception_ptr> errors(blocks);
  std::atomic<bool> refused{false};
  const auto score_block = [&](std::size_t k) {
    experiment::FinalModel* model = nullptr;
    {
      const std::lock_guard hold(idle_lock);
      VZ_ASSERT(!idle.empty(), std::string(kNoIdleModel));
      model = idle.back();
      idle.pop_back();
    }
    {
      pools::RowBlockThread block(start, share);
      try {
        const auto first = static_cast<std::int64_t>(k * kBlockRows);
        const auto stop = static_cast<std::int64_t>(std::min(n, (k + 1) * kBlockRows));
        outs[k] = experiment::score_test_framekit_frame(
            *model, X.rows(fk::Slice{.start = first, .stop = stop}), labels, schema_.is_classification,
            options.output_margin, options.pred_contribs, logging::LoggerArg::discard());
      } catch (...) {
        errors[k] = std::current_exception();
      }
      if (block.refused()) refused = true;
    }
    const std::lock_guard hold(idle_lock);
    idle.push_back(model);
  };
  {
    // Descriptors 1 and 2 are the process's: one capture for all the blocks.
    logging::FunnelGuard funnel(work_dir_, "transform");
    framekit::parallel_tasks(blocks, score_block, workers);
    funnel.end();
    logging::remove_empty_captures(funnel.start());
  }
  if (refused) {
    blocks_refused_ = true;
    block_models_.clear();
    return std::nullopt;
  }
  std::vector<fk::NdArray> parts;
  parts.reserve(blocks);
  for (std::size_t k = 0; k < blocks; ++k) {
    if (errors[k]) std::rethrow_exception(errors[k]);
    parts.push_back(std::move(*outs[k]));
  }
  return parts;
}

std::vector<std::string> PackageScorer::transformed_features() const { return model_->transformed_features(); }

models::MainModel& PackageScorer::single_model() const {
  const auto m = model_->single_model();
  if (!m) throw NotImplementedError(core::pyformat(kEnsembleHasNoSingle, Value(model_->class_name())));
  return *m;
}

std::string PackageScorer::library_model_bytes() const {
  const auto lib = single_model().get_model();
  if (!lib) throw NotImplementedError(std::string(kNoFeaturePipeline));
  return lib->to_bytes();
}

std::vector<PackageScorer::LibraryInput> PackageScorer::library_inputs(fk::Frame X) const {
  const std::lock_guard lock(scoring_);
  check_inputs(X);
  const auto dtypes = model_->dtypes();
  if (dtypes) X = evolution::prep_test_inplace(X, *dtypes, evolution::configured_missing_values());
  if (const auto cols = model_->orig_cols(); cols && model_->is_ensemble()) {
    X = X.select(std::span<const std::string>(*cols));
    utils::enforce_types(&X, dtypes);
  }
  std::vector<LibraryInput> out;
  for (const auto& m : model_->member_models()) {
    const auto lib = m->get_model();
    if (!lib) continue;
    fk::Frame R = X;
    if (m->fitted_pipeline_bytes && !m->pipeline)
      m->pipeline = models::load_pipeline(*m->fitted_pipeline_bytes);
    ValueMap kwargs;
    if (m->pipeline) R = m->pipeline->transform(R, kwargs);
    if (const auto names = m->feature_names_fit()) R = R.select(std::span<const std::string>(*names));
    utils::enforce_types(&R, &m->dtypes);
    // A booster wrapped in an envelope of the family's own (the "lightgbm"
    // family's) goes as the booster's bytes.
    const auto* access = dynamic_cast<const models::XgbBoosterAccess*>(lib.get());
    LibraryInput in{.model_bytes = access ? access->xgb_booster().save_raw("ubj") : lib->to_bytes(),
                    .rows = {}};
    in.rows.rows = R.nrows();
    in.rows.names = R.names();
    in.rows.values = fk::to_matrix<double>(R);
    out.push_back(std::move(in));
  }
  return out;
}

ScoredRows PackageScorer::transform_csv(const std::string& csv) const { return transform_frame(read(csv)); }

ScoredRows PackageScorer::transform_frame(fk::Frame X) const {
  const std::lock_guard lock(scoring_);
  check_inputs(X);
  const auto dtypes = model_->dtypes();
  X = evolution::prep_test_inplace(X, dtypes, evolution::configured_missing_values());
  fk::Frame out;
  if (const auto single = model_->single_model()) {
    if (single->fitted_pipeline_bytes && !single->pipeline)
      single->pipeline = models::load_pipeline(*single->fitted_pipeline_bytes);
    if (!single->pipeline) throw NotImplementedError(std::string(kNoFeaturePipeline));
    ValueMap kwargs;
    out = single->pipeline->transform(X, kwargs);
  } else {
    // The fold models read the training columns in training order, in the
    // training frame's types, as the ensemble hands them its rows.
    if (const auto cols = model_->orig_cols()) {
      X = X.select(std::span<const std::string>(*cols));
      utils::enforce_types(&X, dtypes);
    }
    // Every feature of the fold models once, in the order first made, each
    // as the first fold model that makes it makes it (the fold models come
    // fold by fold, each fold's in the order of the base models).
    std::set<std::string> seen;
    std::vector<fk::Frame> parts;
    bool any = false;
    for (const auto& m : model_->member_models()) {
      if (m->fitted_pipeline_bytes && !m->pipeline) m->pipeline = models::load_pipeline(*m->fitted_pipeline_bytes);
      if (!m->pipeline) continue;
      any = true;
      ValueMap kwargs;
      const fk::Frame R = m->pipeline->transform(X, kwargs);
      std::vector<std::string> fresh;
      for (const auto& n : R.names())
        if (seen.insert(n).second) fresh.push_back(n);
      if (!fresh.empty()) parts.push_back(R.select(std::span<const std::string>(fresh)));
    }
    if (!any) throw NotImplementedError(std::string(kNoFeaturePipeline));
    if (!parts.empty()) out = fk::cbind(parts);
  }
  ScoredRows r;
  r.rows = out.nrows();
  r.names = out.names();
  r.values = fk::to_matrix<double>(out);
  return r;
}

}  // namespace vennelcore::scoring
