#include "vennelcore/evolution/union/feature_union.h"

#include <fmt/format.h>
#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>

#include "framekit/base/thread_pool.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/evolution/union/messages.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::evolution {

namespace {

const transformers::TransformerClassInfo kUnionClass{
    .name = MyFeatureUnion::kClassName,
    .pretty_name = "",
    .flags = {.vexo = true, .interpretability = 10, .interpretability_min = 0},  // write_to_vexo below
    .params = {},
    .factory = nullptr,
};

// One classification: `flag` of each entry's transformer into `list` and
// the two counters; on any operation but "fit_transform" the last lists
// stand (all false for a union that was never classified).
template <class Flag>
const std::vector<bool>& classify(std::string_view operation, const PipelineList& entries, Flag flag,
                                  std::vector<bool>& list, std::optional<std::int64_t>& yes,
                                  std::optional<std::int64_t>& no) {
  if (operation == kFitTransform) {
    yes = 0;
    no = 0;
    list.clear();
    for (const PipelineEntry& e : entries) {
      const bool f = flag(*e.trans);
      list.push_back(f);
      *(f ? yes : no) += 1;
    }
  }
  if (!no) {
    no = static_cast<std::int64_t>(entries.size());
    yes = 0;
    list.assign(entries.size(), false);
  }
  return list;
}

std::string experiment_logger_text(const Value& v) {
  return v.is_null() ? std::string() : v.is_string() ? v.as_string() : std::string();
}

// The folder of the experiment's logs as the context names it. The context
// names the data directory as the experiment's settings did, maybe relative
// to the folder the experiment ran in ("./tmp"); a model scored from
// another folder (a command typed from the project root) finds it beside the
// experiment's own folder, the data directory's child, rather than making a
// folder of that name where it runs.
std::string experiment_log_dir(const std::string& tmp_dir, const std::string& experiment_tmp_dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (tmp_dir.empty() || fs::path(tmp_dir).is_absolute() || fs::exists(tmp_dir, ec) ||
      experiment_tmp_dir.empty())
    return tmp_dir;
  const fs::path beside = fs::path(experiment_tmp_dir).lexically_normal().parent_path();
  return fs::path(experiment_tmp_dir).is_absolute() && fs::is_directory(beside, ec) ? beside.string()
                                                                                    : tmp_dir;
}

logging::LoggerArg logger_of(const std::shared_ptr<system::RundriverRuntimeContext>& context) {
  if (!context || !context->experiment_id) return nullptr;
  logging::ExperimentLoggerOptions o;
  o.experiment_id = context->experiment_id;
  const std::string etmp = experiment_logger_text(context->experiment_tmp_dir);
  const std::string t = experiment_log_dir(experiment_logger_text(context->tmp_dir), etmp);
  if (!t.empty()) o.tmp_dir = t;
  if (!etmp.empty()) o.experiment_tmp_dir = etmp;
  // A model scored where neither its experiment's log folder nor the
  // settings' data directory exists (a scorer started in another folder)
  // logs nothing to files rather than making that folder where it runs.
  std::error_code ec;
  const std::string dir = t.empty() ? config::config().get_string("data_directory") : t;
  if (!std::filesystem::is_directory(dir, ec)) return nullptr;
  return logging::make_experiment_logger(o);
}

std::int64_t parent_workers(const transformers::FitParams& fit_params) {
  const Value* v = fit_params.find("max_workers");
  if (!v || v->is_null()) return 1;
  const std::int64_t n = v->as_int();
  if (n == 0) throw ZeroDivisionError("division by zero");
  // The share is the host's threads divided by the count, truncated, and at
  // least 1: a negative count leaves one thread, as the widest count does.
  if (n < 0) return std::numeric_limits<std::int64_t>::max();
  return n;
}

// The run takes these by name besides the caller's keywords: one of them
// among the keywords is an argument error of the run's call.
void refuse_named_keywords(const transformers::FitParams& fit_params) {
  static constexpr std::string_view kNamed[] = {"y", "to_pandas", "list_of_files_to_delete", "drop_type"};
  for (const auto& [key, value] : fit_params)
    if (key.is_string() &&
        std::find(std::begin(kNamed), std::end(kNamed), key.as_string()) != std::end(kNamed))
      throw TypeError(fmt::format(fmt::runtime(union_messages::kRepeatedKeyword), key.as_string()));
}

}  // namespace

int union_call_threads(std::int64_t parent_max_workers) {
  const std::int64_t share = std::max<std::int64_t>(1, host::max_threads() / parent_max_workers);
  const int floor = static_cast<int>(config::config().get_int("min_dt_threads_final_munging"));
  return std::max(floor, static_cast<int>(std::min<std::int64_t>(pools::current_thread_budget(), share)));
}

void trans_info_assign(Value out, const Value& res) {
  ValueMap& map = out.as_dict();
  for (const Value& row : res.as_sequence()) {
    const Value::List& r = row.as_sequence();
    if (r.empty()) throw IndexError("list index out of range");
    map.set(r[0], Value::list(Value::List(r.begin() + 1, r.end())));
  }
}

MyFeatureUnion::MyFeatureUnion(PipelineList transformer_list, std::optional<std::string> target,
                               std::int64_t n_jobs, DropList output_features_to_drop_more,
                               std::vector<bool> text_type_list, std::vector<bool> cnn_type_list,
                               std::int64_t seed, std::shared_ptr<system::RundriverRuntimeContext> context)
    : transformer_list_(std::move(transformer_list)),
      target_(std::move(target)),
      n_jobs_(n_jobs),
      output_features_to_drop_more_(output_features_to_drop_more
                                        ? std::move(output_features_to_drop_more)
                                        : std::make_shared<std::vector<std::string>>()),
      text_type_list_(std::move(text_type_list)),
      cnn_type_list_(std::move(cnn_type_list)),
      seed_(seed),
      context_(std::move(context)) {
  // The check of the entries reads the first one: a list of no genes is
  // refused with the index error of that read.
  if (transformer_list_.empty()) throw IndexError("list index out of range");
  for (const PipelineEntry& e : transformer_list_) VZ_ASSERT(e.trans != nullptr, "");
  const auto n = static_cast<std::int64_t>(transformer_list_.size());
  num_nontf_ = n;
  is_tf_.assign(transformer_list_.size(), false);
  num_nongpu_ = n;
  is_gpu_.assign(transformer_list_.size(), false);
  output_features_to_drop_ = std::vector<std::string>{};
}

const transformers::TransformerClassInfo& MyFeatureUnion::class_info() const {
  return kUnionClass;
}

const std::vector<bool>& MyFeatureUnion::get_is_tf(std::string_view operation) {
  std::optional<std::int64_t> yes = num_tf_, no = num_nontf_;
  const auto& r = classify(
      operation, transformer_list_, [](const auto& t) { return t.flags().tensorflow; }, is_tf_, yes, no);
  num_tf_ = *yes;
  num_nontf_ = *no;
  return r;
}

const std::vector<bool>& MyFeatureUnion::get_can_use_gpu(std::string_view operation) {
  std::optional<std::int64_t> yes = num_gpu_, no = num_nongpu_;
  const auto& r = classify(
      operation, transformer_list_, [](const auto& t) { return t.flags().can_use_gpu; }, is_gpu_, yes, no);
  num_gpu_ = *yes;
  num_nongpu_ = *no;
  return r;
}

const std::vector<bool>& MyFeatureUnion::get_is_vexo(std::string_view operation) {
  return classify(
      operation, transformer_list_, [](const auto& t) { return t.flags().vexo; }, is_vexo_, num_vexo_,
      num_nonvexo_);
}

bool MyFeatureUnion::contains_text_transformers() const {
  return std::any_of(text_type_list_.begin(), text_type_list_.end(), [](bool b) { return b; });
}

bool MyFeatureUnion::contains_cnn_transformers() const {
  return std::any_of(cnn_type_list_.begin(), cnn_type_list_.end(), [](bool b) { return b; });
}

// The queries below reclassify, as every "fit_transform" does; the union's
// lists are a cache of the entries' flags, so a const query may refresh them.
bool MyFeatureUnion::contains_gpu_transformers() const {
  const auto& l = const_cast<MyFeatureUnion*>(this)->get_can_use_gpu(kFitTransform);
  return std::any_of(l.begin(), l.end(), [](bool b) { return b; });
}

bool MyFeatureUnion::contains_tf_transformers() const {
  const auto& l = const_cast<MyFeatureUnion*>(this)->get_is_tf(kFitTransform);
  return std::any_of(l.begin(), l.end(), [](bool b) { return b; });
}

bool MyFeatureUnion::can_make_vexo() const {
  const auto& l = const_cast<MyFeatureUnion*>(this)->get_is_vexo(kFitTransform);
  return std::all_of(l.begin(), l.end(), [](bool b) { return b; });
}

MyFeatureUnion& MyFeatureUnion::fit(const framekit::Frame& X, const transformers::Target& y,
                                    const transformers::FitParams& /*fit_params*/) {
  core::process_rng().seed(seed_);
  for (PipelineEntry& e : transformer_list_) e.trans->fit(X, y);
  return *this;
}

framekit::Frame MyFeatureUnion::fit_transform(const framekit::Frame& X, const transformers::Target& y,
                                              const transformers::FitParams& fit_params) {
  return run_with_trials(kFitTransform, UnionInput(X), y, fit_params);
}

framekit::Frame MyFeatureUnion::transform(const framekit::Frame& X, const transformers::Target& y,
                                          const transformers::FitParams& fit_params) {
  return run_with_trials(kTransform, UnionInput(X), y, fit_params);
}

framekit::Frame MyFeatureUnion::fit_transform(const UnionInput& X, const transformers::Target& y,
                                              const transformers::FitParams& fit_params) {
  return run_with_trials(kFitTransform, X, y, fit_params);
}

framekit::Frame MyFeatureUnion::transform(const UnionInput& X, const transformers::Target& y,
                                          const transformers::FitParams& fit_params) {
  return run_with_trials(kTransform, X, y, fit_params);
}

void MyFeatureUnion::recover_from_zero_features() {
  drop_type_ = 0;
  logging::print_debug(std::string(union_messages::kRecovering));
  transformers::FrameTransformer& first = *transformer_list_.front().trans;
  std::vector<std::string>& more = *output_features_to_drop_more_;
  auto remove_first = [](std::vector<std::string>& v, const std::string& name) {
    if (auto it = std::find(v.begin(), v.end(), name); it != v.end()) v.erase(it);
  };
  std::vector<std::string> own = first.output_features_to_drop().value_or(std::vector<std::string>{});
  if (!own.empty()) {
    const std::string keep = own.front();
    own.erase(own.begin());
    first.set_output_features_to_drop(own);
    remove_first(more, keep);
  } else {
    std::vector<std::string> names;
    try {
      names = first.output_feature_names();
    } catch (const AttributeError&) {
      // Names still none: nothing to take off the lists. A class that first
      // sets its names when it transforms has none to give here (its fitted
      // copies live in the gene tasks): the trial fails.
      if (!first.output_names_none_until_set()) throw;
    }
    if (!names.empty()) remove_first(more, names.front());
  }
  transformer_list_.resize(1);
}

framekit::Frame MyFeatureUnion::run_with_trials(std::string_view operation, const UnionInput& X,
                                                const transformers::Target& y,
                                                const transformers::FitParams& fit_params) {
  auto& cfg = config::config();
  const std::int64_t parent = parent_workers(fit_params);
  // The count is put back when the call ends: a worker here outlives its
  // pool, and a count left narrowed would be the next pool's count in force.
  pools::ThreadBudget budget(pools::ThreadShare{union_call_threads(parent)});
  logging::print_debug(
      fmt::format(fmt::runtime(union_messages::kFramekitThreads), framekit::get_nthreads(), operation));
  // The experiment's logger, made once per call before the trials (a
  // failure to make it fails the call); only a failed trial logs to it.
  const logging::LoggerArg logger = logger_of(context_);
  // A count below 1 would run nothing and report success with no frame.
  const std::int64_t trials = std::max<std::int64_t>(1, cfg.get_int("onetask_trials"));
  for (std::int64_t trial = 0;; ++trial) {
    try {
      core::process_rng().seed(seed_);
      if (operation == kFitTransform && transformer_list_.empty())
        throw AssertionError(std::string(union_messages::kNoTransformers));
      refuse_named_keywords(fit_params);
      framekit::Frame X_munged = fit_transform_or_transform(operation, X, y, drop_type_, fit_params);
      if (operation == kFitTransform && X_munged.ncols() == 0) {
        recover_from_zero_features();
        X_munged = fit_transform_or_transform(operation, X, y, drop_type_, fit_params);
      }
      if (drop_type_ && *drop_type_ == 0) {
        if (X_munged.ncols() == 0) throw IndexError("list index out of range");
        X_munged = X_munged.select_one(X_munged.names().front());
        // The output names follow the frame handed back: a pipeline that
        // reads them must find the one column it receives, not every column
        // the run made.
        transformed_features_ = X_munged.names();
      }
      return X_munged;
    } catch (const std::exception& e) {
      logging::loggerwarning(logger, logging::current_exception_text());
      if (trial == trials - 1 || cfg.get_bool("hard_asserts")) {
        logging::loggerwarning(logger,
                               fmt::format(fmt::runtime(union_messages::kFailedAgain), operation, e.what()));
        throw;
      }
      logging::loggerwarning(logger,
                             fmt::format(fmt::runtime(union_messages::kTryingAgain), operation, e.what()));
    }
  }
}

vexo::VexoFrame MyFeatureUnion::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  if (!fitted_transformers_) throw ValueError(std::string(union_messages::kUnionNotFitted));
  vexo::VexoFrame res;
  for (const auto& bytes : *fitted_transformers_) {
    for (const auto& entry : storage::load_obj_bytes<PipelineList>(bytes)) {
      vexo::VexoFrame o = entry.trans->write_to_vexo(vexo, iframe);
      std::vector<std::string> names;
      for (const auto& n : o.names()) names.push_back(entry.action + utils::gene_id_postfix + n);
      // Handles of our own: a column passed through keeps its name elsewhere.
      std::vector<vexo::VexoColumn> own;
      for (const auto& c : o) own.push_back(c.shallowcopy());
      o = vexo::VexoFrame(own);
      o.set_names(names);
      res.cbind(o);
    }
  }
  return res;
}

}  // namespace vennelcore::evolution

VZ_REGISTER_TYPE(vennelcore::evolution::MyFeatureUnion, "MyFeatureUnion")
VZ_CLASS_VERSION(vennelcore::evolution::MyFeatureUnion, 1)
