/*
 * Turns the state a worker process starts from into a Value and reads it back. The data has two
 * parts: the settings with their load-time snapshot, whose encoding is cached while they stay the
 * same, and the entries that belong to a pool or worker. A message carries the encoded parts as
 * bytes, and its reader decodes the settings only when they differ from those it already holds.
 * Writers and readers share their keys only as literal text, so a key must be changed on both
 * sides together.
 */
#include "vennelcore/pools/bootstrap.h"

#include <unistd.h>

#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/pools/messages.h"
#include "vennelcore/pools/wire.h"
#include "vennelcore/storage/envelope.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/utils/model_libraries.h"

namespace vennelcore::pools {

namespace {

// Throws for an absent key but returns a None entry like any other, which leaves the meaning of
// None to the caller. The reference points at d's own entry, so d has to outlive it.
const Value& entry(const Value& d, std::string_view key) {
  const Value* v = d.find(Value(key));
  if (v == nullptr) throw ValueError(fmt::format(fmt::runtime(messages::kBootstrapMissing), key));
  return *v;
}

std::string text(const Value& d, std::string_view key) {
  const Value& v = entry(d, key);
  if (!v.is_string()) throw ValueError(fmt::format(fmt::runtime(messages::kBootstrapWrongKind), key));
  return v.as_string();
}

// Only a None value gives an empty result; an absent key still throws through entry.
std::optional<std::string> optional_text(const Value& d, std::string_view key) {
  const Value& v = entry(d, key);
  if (v.is_null()) return std::nullopt;
  return text(d, key);
}

std::int64_t integer(const Value& d, std::string_view key) {
  const Value& v = entry(d, key);
  if (!v.is_int()) throw ValueError(fmt::format(fmt::runtime(messages::kBootstrapWrongKind), key));
  return v.as_int();
}

double number(const Value& d, std::string_view key) {
  const Value& v = entry(d, key);
  if (!v.is_number()) throw ValueError(fmt::format(fmt::runtime(messages::kBootstrapWrongKind), key));
  return v.as_double();
}

bool flag(const Value& d, std::string_view key) {
  const Value& v = entry(d, key);
  if (!v.is_bool()) throw ValueError(fmt::format(fmt::runtime(messages::kBootstrapWrongKind), key));
  return v.as_bool();
}

Value text_list(const std::vector<std::string>& items) {
  Value::List l;
  l.reserve(items.size());
  for (const auto& s : items) l.emplace_back(s);
  return Value::list(std::move(l));
}

// One element that is not text rejects the whole list, so a caller never gets a shortened one.
std::vector<std::string> texts(const Value& d, std::string_view key) {
  const Value& v = entry(d, key);
  if (!v.is_list()) throw ValueError(fmt::format(fmt::runtime(messages::kBootstrapWrongKind), key));
  std::vector<std::string> out;
  for (const Value& e : v.as_list()) {
    if (!e.is_string()) throw ValueError(fmt::format(fmt::runtime(messages::kBootstrapWrongKind), key));
    out.push_back(e.as_string());
  }
  return out;
}

}  // namespace

// load_time_from_value requires every key written here. A field added only to the reader makes it
// throw on the missing key, while one added only here is silently ignored there.
Value to_value(const config::LoadTimeSnapshot& s) {
  Value d = Value::dict();
  d.set("temporary_files_path", s.temporary_files_path);
  d.set("log_level", s.log_level);
  d.set("data_precision", s.data_precision);
  d.set("dtype_global", s.dtype_global);
  d.set("fread_verbose", s.fread_verbose);
  d.set("framekit_warnings_as_errors", s.framekit_warnings_as_errors);
  d.set("use_dummy_pool", s.use_dummy_pool);
  d.set("small_pool_sleeptouse", s.small_pool_sleeptouse);
  d.set("large_pool_sleeptouse", s.large_pool_sleeptouse);
  d.set("pool_default_sleeptouse", s.pool_default_sleeptouse);
  d.set("onetask_sleeptouse", s.onetask_sleeptouse);
  d.set("stalled_time_ref", s.stalled_time_ref);
  d.set("stall_subprocess_submission_experiment_fork_threshold_pct",
        s.stall_subprocess_submission_experiment_fork_threshold_pct);
  d.set("cpu_percent_check_period_stalled", s.cpu_percent_check_period_stalled);
  d.set("task_sync_mark", s.task_sync_mark);
  d.set("task_sync_key_length", s.task_sync_key_length);
  // An unknown count is written as None instead of being left out, because the reader insists on
  // the key.
  d.set("physical_cores_count", s.physical_cores_count ? Value(*s.physical_cores_count) : Value());
  d.set("cpu_sockets_value", s.cpu_sockets_value);
  d.set("ngpus_vis", s.ngpus_vis);
  d.set("arch_type", s.arch_type);
  d.set("totalmem_gpus", s.totalmem_gpus);
  d.set("usedmem_gpus", s.usedmem_gpus);
  d.set("freemem_gpus", s.freemem_gpus);
  d.set("gpu_usage_file", s.gpu_usage_file);
  d.set("gpu_past_usage_file", s.gpu_past_usage_file);
  d.set("lock_file", s.lock_file);
  d.set("dt_strategy", s.dt_strategy);
  d.set("allowed_boosters", text_list(s.allowed_boosters));
  d.set("main_log_file_name", s.main_log_file_name);
  d.set("main_log_file_name_anonymized", s.main_log_file_name_anonymized);
  // The enum travels as its number, so changing the order of its enumerators changes what a reader
  // makes of the message.
  d.set("role", static_cast<std::int64_t>(s.role));
  d.set("secret_uuid", s.secret_uuid);
  d.set("server_lockfile", s.server_lockfile);
  d.set("make_python_scoring_pipeline", s.make_python_scoring_pipeline);
  d.set("make_vexo_scoring_pipeline", s.make_vexo_scoring_pipeline);
  d.set("rundriver_tmp_dir_base", s.rundriver_tmp_dir_base);
  d.set("enable_benchmark_each_experiment", s.enable_benchmark_each_experiment);
  d.set("lumex_sample_size", s.lumex_sample_size);
  d.set("qiro_default_address", s.qiro_default_address);
  return d;
}

// The inverse of to_value for the snapshot. Nothing is returned unless each entry is present and
// passes its check, so a caller's earlier snapshot is not left half overwritten.
config::LoadTimeSnapshot load_time_from_value(const Value& d) {
  if (!d.is_dict()) throw ValueError(fmt::format(fmt::runtime(messages::kBootstrapWrongKind), "load_time"));
  config::LoadTimeSnapshot s;
  s.temporary_files_path = text(d, "temporary_files_path");
  s.log_level = integer(d, "log_level");
  s.data_precision = text(d, "data_precision");
  s.dtype_global = text(d, "dtype_global");
  s.fread_verbose = flag(d, "fread_verbose");
  s.framekit_warnings_as_errors = flag(d, "framekit_warnings_as_errors");
  s.use_dummy_pool = flag(d, "use_dummy_pool");
  s.small_pool_sleeptouse = number(d, "small_pool_sleeptouse");
  s.large_pool_sleeptouse = number(d, "large_pool_sleeptouse");
  s.pool_default_sleeptouse = number(d, "pool_default_sleeptouse");
  s.onetask_sleeptouse = number(d, "onetask_sleeptouse");
  s.stalled_time_ref = number(d, "stalled_time_ref");
  s.stall_subprocess_submission_experiment_fork_threshold_pct =
      number(d, "stall_subprocess_submission_experiment_fork_threshold_pct");
  s.cpu_percent_check_period_stalled = number(d, "cpu_percent_check_period_stalled");
  s.task_sync_mark = text(d, "task_sync_mark");
  s.task_sync_key_length = integer(d, "task_sync_key_length");
  // An absent key throws here, while None leaves the optional as the new snapshot has it.
  if (!entry(d, "physical_cores_count").is_null()) {
    s.physical_cores_count = static_cast<int>(integer(d, "physical_cores_count"));
  }
  s.cpu_sockets_value = static_cast<int>(integer(d, "cpu_sockets_value"));
  s.ngpus_vis = static_cast<int>(integer(d, "ngpus_vis"));
  s.arch_type = text(d, "arch_type");
  s.totalmem_gpus = integer(d, "totalmem_gpus");
  s.usedmem_gpus = integer(d, "usedmem_gpus");
  s.freemem_gpus = integer(d, "freemem_gpus");
  s.gpu_usage_file = text(d, "gpu_usage_file");
  s.gpu_past_usage_file = text(d, "gpu_past_usage_file");
  s.lock_file = text(d, "lock_file");
  s.dt_strategy = text(d, "dt_strategy");
  s.allowed_boosters = texts(d, "allowed_boosters");
  s.main_log_file_name = text(d, "main_log_file_name");
  s.main_log_file_name_anonymized = text(d, "main_log_file_name_anonymized");
  s.secret_uuid = text(d, "secret_uuid");
  s.server_lockfile = text(d, "server_lockfile");
  // These two entries are taken over as they are: the key must exist, but no kind is demanded.
  s.make_python_scoring_pipeline = entry(d, "make_python_scoring_pipeline");
  s.make_vexo_scoring_pipeline = entry(d, "make_vexo_scoring_pipeline");
  s.rundriver_tmp_dir_base = text(d, "rundriver_tmp_dir_base");
  s.enable_benchmark_each_experiment = flag(d, "enable_benchmark_each_experiment");
  s.lumex_sample_size = integer(d, "lumex_sample_size");
  s.qiro_default_address = text(d, "qiro_default_address");
  const std::int64_t role = integer(d, "role");
  // The range is tested before the cast, which would accept any number. The test takes Worker as
  // the highest role, so an enumerator added after it would be refused until this bound moves.
  if (role < 0 || role > static_cast<std::int64_t>(config::ProcessRole::Worker)) {
    throw ValueError(fmt::format(fmt::runtime(messages::kBootstrapWrongKind), "role"));
  }
  s.role = static_cast<config::ProcessRole>(role);
  return s;
}

// The self-contained form: it copies the published settings into the bootstrap, with live keeping
// them alive during the copy.
Bootstrap bootstrap_of_current_process() {
  std::shared_ptr<const config::Config> live;
  Bootstrap b = bootstrap_of_current_process(live);
  b.settings = live->copy();
  return b;
}

// Leaves b.settings at its default and hands out the published settings by pointer instead. This
// avoids a copy and gives encoded_settings_part the pointer its cache is keyed on.
Bootstrap bootstrap_of_current_process(std::shared_ptr<const config::Config>& live_settings) {
  Bootstrap b;
  live_settings = config::config().snapshot();
  // Before the configuration is initialized, the load-time part keeps its default values.
  if (config::initialized()) b.load_time = config::load_time();
  b.parent_pid = static_cast<long>(::getpid());
  // Passed on only if this process already knows the flags; otherwise the entry goes out as None
  // and the reader leaves its optional unset.
  if (const auto flags = utils::known_modelkit_flags()) b.modelkit_flags = utils::modelkit_flags_to_value(*flags);
  return b;
}

// Holds nothing that depends on a pool or a worker, which is what lets one encoding be reused. An
// entry that varies per worker belongs in pool_part_value.
Value settings_part_value(const config::Config& settings, const config::LoadTimeSnapshot& load_time) {
  Value d = Value::dict();
  d.set("settings", Value::dict(settings.get_dict()));
  d.set("overrides", text_list(settings.overrides()));
  d.set("show", text_list(settings.show()));
  d.set("sys_config_file_path", settings.sys_config_file_path());
  d.set("packaged_do_not_log", text_list(settings.packaged_do_not_log()));
  d.set("load_time", to_value(load_time));
  return d;
}

Value pool_part_value(const Bootstrap& b) {
  Value d = Value::dict();
  d.set("experiment_id", b.experiment_id ? Value(*b.experiment_id) : Value());
  d.set("tmp_dir", b.tmp_dir);
  d.set("diagnostics_dir", b.diagnostics_dir);
  d.set("proctitle", b.proctitle);
  d.set("parent_pid", static_cast<std::int64_t>(b.parent_pid));
  d.set("worker_index", b.worker_index);
  d.set("thread_share", b.thread_share);
  d.set("live_shares_path", b.live_shares_path);
  d.set("program", b.program);
  d.set("worker_node", b.worker_node);
  d.set("node_name", b.node_name);
  d.set("modelkit_flags", b.modelkit_flags ? *b.modelkit_flags : Value());
  return d;
}

// Both parts end up in one flat dict. Their keys must stay distinct, since a pool entry would
// replace a settings entry of the same name.
Value to_value(const Bootstrap& b) {
  Value d = settings_part_value(b.settings, b.load_time);
  const Value pool = pool_part_value(b);
  for (const auto& [k, v] : pool.as_dict()) d.set(k, v);
  return d;
}

namespace {

void read_settings_part(const Value& d, Bootstrap& b) {
  if (!d.is_dict()) throw ValueError(fmt::format(fmt::runtime(messages::kBootstrapWrongKind), "bootstrap"));
  const Value& settings = entry(d, "settings");
  if (!settings.is_dict())
    throw ValueError(fmt::format(fmt::runtime(messages::kBootstrapWrongKind), "settings"));
  // The Config is assigned first, because this assignment replaces the whole object and would
  // discard overrides, show and the other values set below.
  b.settings = config::Config(settings.as_dict());
  b.settings.mutable_overrides() = texts(d, "overrides");
  b.settings.mutable_show() = texts(d, "show");
  b.settings.set_sys_config_file_path(text(d, "sys_config_file_path"));
  b.settings.set_packaged_do_not_log(texts(d, "packaged_do_not_log"));
  b.load_time = load_time_from_value(entry(d, "load_time"));
}

// Strict and lenient entries are mixed here. The experiment id may be None but its key must exist,
// whereas live_shares_path, worker_node, node_name and modelkit_flags keep their defaults when
// absent or of another kind.
void read_pool_part(const Value& d, Bootstrap& b) {
  if (!d.is_dict()) throw ValueError(fmt::format(fmt::runtime(messages::kBootstrapWrongKind), "bootstrap"));
  b.experiment_id = optional_text(d, "experiment_id");
  b.tmp_dir = text(d, "tmp_dir");
  b.diagnostics_dir = text(d, "diagnostics_dir");
  b.proctitle = text(d, "proctitle");
  b.parent_pid = static_cast<long>(integer(d, "parent_pid"));
  b.worker_index = static_cast<int>(integer(d, "worker_index"));
  b.thread_share = static_cast<int>(integer(d, "thread_share"));
  if (const Value* live = d.find(Value("live_shares_path")); live && live->is_string())
    b.live_shares_path = live->as_string();
  b.program = text(d, "program");
  // Absent from the bootstrap of an older owner: an ordinary worker.
  if (const Value* node = d.find(Value("worker_node")); node && node->is_bool())
    b.worker_node = node->as_bool();
  if (const Value* name = d.find(Value("node_name")); name && name->is_string())
    b.node_name = name->as_string();
  if (const Value* flags = d.find(Value("modelkit_flags")); flags && flags->is_dict()) b.modelkit_flags = *flags;
}

Value decoded(const std::string& bytes) {
  constexpr std::string_view what = "worker bootstrap";
  return storage::loads_envelope<Value>(storage::decode_envelope(bytes, what), what);
}

// The last settings encoded, by the published settings they came from; the
// held pointer keeps those settings (immutable once published) alive, so a
// later publication never takes their address.
struct SettingsEncoding {
  std::mutex mutex;
  std::shared_ptr<const config::Config> settings;
  // Kept in encoded form, so one string comparison covers every field of the snapshot.
  std::string load_time;
  std::shared_ptr<const std::string> encoded;
};

SettingsEncoding& last_settings_encoding() {
  // Allocated once and never destroyed, so a thread still encoding while the process exits does
  // not meet a destroyed mutex.
  static SettingsEncoding& e = *new SettingsEncoding;
  return e;
}

}  // namespace

// The same dict goes to both readers, since to_value merges the two parts into one level and each
// reader picks out its own keys.
Bootstrap bootstrap_from_value(const Value& d) {
  if (!d.is_dict()) throw ValueError(fmt::format(fmt::runtime(messages::kBootstrapWrongKind), "bootstrap"));
  Bootstrap b;
  read_settings_part(d, b);
  read_pool_part(d, b);
  return b;
}

// Settings are compared by pointer and load-time values by content. The small load-time part is
// therefore encoded on every call, the full settings part only when one of the two has changed.
std::shared_ptr<const std::string> encoded_settings_part(
    const std::shared_ptr<const config::Config>& settings, const config::LoadTimeSnapshot& load_time) {
  std::string load_time_bytes = encode_payload(to_value(load_time));
  SettingsEncoding& last = last_settings_encoding();
  // Held during the encoding too, so threads asking for the same new settings wait and share one
  // result instead of each encoding it.
  std::lock_guard lock(last.mutex);
  if (last.encoded == nullptr || last.settings != settings || last.load_time != load_time_bytes) {
    // Assigned before the two keys: if encoding throws, the old result still stands beside the old
    // settings and load-time bytes it belongs to.
    last.encoded =
        std::make_shared<const std::string>(encode_payload(settings_part_value(*settings, load_time)));
    last.settings = settings;
    last.load_time = std::move(load_time_bytes);
  }
  // Shared ownership keeps the returned text valid after a later call has replaced the cached one.
  return last.encoded;
}

// With encoded_settings the bootstrap bytes need only the pool part; without it they must hold
// both parts. The worker index sits outside the bytes, so one encoded bootstrap can serve several
// workers. A null environment is sent as None, which the reader tells apart from an empty list.
Value bootstrap_message(const std::string& encoded_bootstrap, int worker_index,
                        const std::vector<std::string>* environment, const std::string* cwd,
                        const std::string* encoded_settings) {
  Value d = Value::dict();
  d.set("bootstrap", Value::bytes(encoded_bootstrap));
  if (encoded_settings != nullptr) d.set("settings", Value::bytes(*encoded_settings));
  d.set("worker_index", worker_index);
  d.set("environment", environment ? text_list(*environment) : Value());
  d.set("cwd", cwd ? Value(*cwd) : Value());
  return d;
}

// Accepts three forms: the flat dict of to_value, a message whose bytes hold the entire bootstrap,
// and a message with the settings encoded separately.
BootstrapMessage bootstrap_message_from_value(const Value& d, const std::string* known_settings) {
  BootstrapMessage m;
  const Value* encoded = d.is_dict() ? d.find(Value("bootstrap")) : nullptr;
  // The flat form brings its own worker index and leaves environment and cwd unset. A value that
  // is not a dict also lands here and is refused by bootstrap_from_value.
  if (encoded == nullptr || !encoded->is_bytes()) {
    m.bootstrap = bootstrap_from_value(d);
    return m;
  }
  const Value* settings = d.find(Value("settings"));
  if (settings == nullptr) {
    m.bootstrap = bootstrap_from_value(decoded(encoded->as_bytes()));
  } else {
    if (!settings->is_bytes())
      throw ValueError(fmt::format(fmt::runtime(messages::kBootstrapWrongKind), "settings"));
    // When the bytes equal the known ones, decoding is skipped and the settings and load_time in
    // m.bootstrap stay at their defaults. The caller must check settings_known and keep using its
    // own.
    m.settings_known = known_settings != nullptr && *known_settings == settings->as_bytes();
    if (!m.settings_known) {
      read_settings_part(decoded(settings->as_bytes()), m.bootstrap);
      // Returned with the result so that they can serve as known_settings for a later message.
      m.encoded_settings = settings->as_bytes();
    }
    read_pool_part(decoded(encoded->as_bytes()), m.bootstrap);
  }
  // Must follow the decoding, as it replaces the index read from the encoded bytes. If those say 0
  // and the message says 3, the worker is number 3.
  m.bootstrap.worker_index = static_cast<int>(integer(d, "worker_index"));
  // None leaves the environment unset, an empty list sets it to empty, and an absent key throws.
  if (!entry(d, "environment").is_null()) m.environment = texts(d, "environment");
  m.cwd = optional_text(d, "cwd");
  return m;
}

}  // namespace vennelcore::pools
