// The start-up sequence: configuration first, then the values the engine
// fixes from it and from the host. Registries (transformers, genes, scorers,
// models, tasks) are filled here, in their defined order, as they are built.
#include "vennelcore/init.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/genes/listings.h"
#include "vennelcore/gpu/smi.h"
#include "vennelcore/host/cpu_sockets.h"
#include "vennelcore/host/dt_strategy.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/init_experiment.h"
#include "vennelcore/init_framekit.h"
#include "vennelcore/init_logging.h"
#include "vennelcore/learnkit/estimators/kmeans_cleanup.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/numeric/cluster_dist.h"
#include "vennelcore/transformers/text/text_network.h"
#include "vennelcore/utils/separators.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore {

namespace {

std::string machine_arch() {
  utsname u{};
  if (uname(&u) != 0) return "unknown";
  return u.machine;
}

}  // namespace

void init(const InitOptions& options) {
  using config::Config;

  // 0. The installation's usage identifier, made once and before any thread
  // runs (the environment is written here only), so that every process
  // started afterwards reports the same one.
  if (!std::getenv("TORVANE_INSTANCE_ID")) ::setenv("TORVANE_INSTANCE_ID", logging::uuid4_text().c_str(), 0);
  // The engine's own marks in generated feature names must not collide
  // with each other or with characters no name may hold.
  utils::check_separators();
  // The transformer catalogue: unique rows, each loadable from its stored form.
  transformers::check_transformer_catalogue();
  // The effort presets list the gene catalogue's names through this hook.
  genes::install_gene_names_provider();
  // The engine's k-means estimator prints its clean-up's debug line.
  learnkit::set_fewer_centres_report(transformers::report_fewer_centres);

  // 1. Back-ends the configuration does not depend on.
  gpu::set_gpu_backend(options.gpu_backend ? options.gpu_backend : gpu::detect_gpu_backend());
  const auto gpus = gpu::gpu_backend();

  // 2. The configuration: packaged defaults, master's settings, user file,
  // environment; then post-processing.
  config::LoadSources sources;
  sources.packaged_text =
      options.packaged_text ? *options.packaged_text : std::string(config::packaged_config_text());
  sources.env = options.environment ? config::environment_from_map(*options.environment)
                                    : config::process_environment();
  sources.working_dir = options.working_dir;
  if (options.master_reader) {
    sources.master_reader = options.master_reader;
  } else if (options.use_redis) {
    sources.master_reader = config::redis_master_settings_reader();
  }
  Config loaded = config::load_config(sources);

  // 3. The values fixed at load.
  auto snap = std::make_unique<LoadTimeSnapshot>();
  snap->role = options.role;
  snap->temporary_files_path = loaded.get_string("data_directory");
  snap->log_level = loaded.get_int("log_level");
  snap->tensorflow_max_epochs_nlp = loaded.get_int("tensorflow_max_epochs_nlp");
  snap->data_precision = loaded.get_string("data_precision");
  snap->physical_cores_count = host::physical_cores_count();
  snap->use_dummy_pool = loaded.get("use_dummy_pool").truthy();
  snap->small_pool_sleeptouse = loaded.get_double("small_pool_sleeptouse");
  snap->stalled_time_ref = loaded.get_double("stalled_time_ref");
  snap->pool_default_sleeptouse = loaded.get_double("pool_default_sleeptouse");
  snap->stall_subprocess_submission_experiment_fork_threshold_pct =
      loaded.get_double("stall_subprocess_submission_experiment_fork_threshold_pct");
  snap->cpu_percent_check_period_stalled = loaded.get_double("cpu_percent_check_period_stalled");
  snap->onetask_sleeptouse = loaded.get_double("onetask_sleeptouse");
  snap->large_pool_sleeptouse = loaded.get_double("large_pool_sleeptouse");
  snap->cpu_sockets_value = host::get_cpu_sockets();
  snap->ngpus_vis = gpu::startup_ngpus_vis(*gpus);
  snap->arch_type = machine_arch();
  gpu::GpuMemory mem;
  try {
    mem = gpu::startup_gpu_memory(*gpus);
  } catch (const std::exception&) {
    // Memory the GPUs do not report counts as none.
  }
  snap->totalmem_gpus = mem.total;
  snap->usedmem_gpus = mem.used;
  snap->freemem_gpus = mem.free;
  snap->gpu_usage_file = join_data_path(snap->temporary_files_path, "gpu.usage.lock");
  snap->gpu_past_usage_file = join_data_path(snap->temporary_files_path, "gpu.past_usage.lock");
  snap->lock_file = join_data_path(snap->temporary_files_path, "gpu.lock");
  snap->secret_uuid = logging::uuid4_text();
  snap->server_lockfile = join_data_path(snap->temporary_files_path, "scoring_server.lock");
  snap->make_python_scoring_pipeline = loaded.get("make_python_scoring_pipeline");
  snap->make_vexo_scoring_pipeline = loaded.get("make_vexo_scoring_pipeline");
  snap->rundriver_tmp_dir_base = (std::filesystem::current_path() / snap->temporary_files_path).string();
  snap->enable_benchmark_each_experiment = loaded.get_bool("enable_benchmark_each_experiment");
  snap->lumex_sample_size = loaded.get_int("lumex_sample_size");
  snap->qiro_default_address =
      "http://" + loaded.get_string("qiro_ip") + ":" + core::py_str(loaded.get("qiro_port"));
  snap->usage_collect_url = loaded.get_string("usage_stats_collect_url");
  snap->usage_version_property_id = loaded.get_string("usage_stats_version_property_id");
  snap->usage_document_host = loaded.get_string("usage_stats_document_host");
  snap->task_sync_mark = loaded.get_string("task_sync_mark");
  snap->task_sync_key_length = loaded.get_int("task_sync_key_length");
  snap->allowed_boosters = {"gblinear", "gbtree", "dart", "tensorflow", "rulefit", "lightgbm", "ftrl"};
  snap->dtype_global = loaded.get("transformer_precision") == Value("float32") ? "float32" : "float64";
  const Value& verbose_log = loaded.get("framekit_verbose_log");
  snap->fread_verbose = !verbose_log.is_null() && verbose_log.truthy();
  const Value& hard_asserts = loaded.get("hard_asserts");
  snap->framekit_warnings_as_errors = !hard_asserts.is_null() && hard_asserts.truthy();
  snap->main_log_file_name = "vennel_server.log";
  snap->main_log_file_name_anonymized = "vennel_server_anonymized.log";

  // Publish only once everything succeeded: a failed start-up leaves the
  // previous state as it was. framekit's options are set from the settings
  // now, once.
  config::set_config(std::move(loaded));
  apply_framekit_options(*config::config().snapshot());
  // The frame writers' strategy, once framekit's options are set: its
  // trial reads back under these settings (a single trial under
  // `hard_asserts`) and never fails.
  snap->dt_strategy = host::get_dt_strategy(snap->temporary_files_path);
  config::set_load_time(std::move(*snap));
  utils::set_thread_allowance([] { return host::max_threads(); });
  // The transformer classes' GPU flags come from this start-up's settings
  // and GPUs, once per process.
  transformers::load_transformer_gpu_flags();
  const bool text_networks = transformers::text_network_family_at_load();
  transformers::load_text_network_flags(text_networks);
  // The gene catalogue takes its value lists and weights from this start-up's
  // settings: an experiment's own settings, applied later, never reach the
  // catalogue that every experiment of the process shares.
  genes::gene_catalogue();

  // 4. Logging reads the live configuration from now on; only a process
  // started as the server opens (and starts afresh) the server logs.
  connect_logging(config::load_time());
  // The text module's set-up shows its lines once logging follows the settings.
  transformers::load_text_module(text_networks);
  if (options.role == ProcessRole::Server) logging::make_main_logger();
  gpu::log_gpu_backend_choice();
  install_experiment_hooks();
}

}  // namespace vennelcore
