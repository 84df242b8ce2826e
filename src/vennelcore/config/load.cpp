#include "vennelcore/config/load.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "vennelcore/config/convert.h"
#include "vennelcore/config/messages.h"
#include "vennelcore/config/overrides.h"
#include "vennelcore/config/postprocess.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/system/redis_client.h"

namespace vennelcore::config {

namespace {

constexpr std::string_view kConfigFileVar = "TORVANE_CONFIG_FILE";
constexpr std::string_view kDefaultUserFile = "config.toml";

std::string load_upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

std::string load_trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

// The whole file; an OSError naming the system's reason when it cannot be
// opened or read.
std::string read_text_file(const std::filesystem::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw OSError(msg::cannot_read_file(p.string(), errno));
  std::string text;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw OSError(msg::cannot_read_file(p.string(), err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The first of the environment variables, then the user file's key, that is
// set and not empty.
std::string first_set(const EnvLookup& env, std::initializer_list<const char*> vars,
                      const ValueMap& user_params, std::string_view user_key) {
  for (const char* var : vars) {
    if (auto v = env(var); v && !v->empty()) return *v;
  }
  if (const Value* v = user_params.find(Value(user_key)); v && !v->is_null()) {
    std::string s = py_str(*v);
    if (!s.empty()) return s;
  }
  return {};
}

std::optional<ValueMap> read_master_settings(const LoadSources& src, const ValueMap& user_params) {
  const std::string host = first_set(src.env, {"VAZ_REDIS_IP", "TORVANE_REDIS_IP"}, user_params, "redis_ip");
  const std::string port =
      first_set(src.env, {"VAZ_REDIS_PORT", "TORVANE_REDIS_PORT"}, user_params, "redis_port");
  const std::string password =
      first_set(src.env, {"VAZ_MASTER_REDIS_PASSWORD", "TORVANE_MASTER_REDIS_PASSWORD"}, user_params,
                "master_redis_password");
  if (!src.master_reader) return std::nullopt;
  // The master's settings steer everything this node does; never take them
  // from a server that lets anyone in.
  if (password.empty()) {
    config_log(nullptr, kConfigLogWarning, msg::kWorkerNoPassword);
    return std::nullopt;
  }
  try {
    const std::string text = src.master_reader(host, port, password);
    const auto j = nlohmann::ordered_json::parse(text);
    if (!j.is_object()) {
      config_log(nullptr, kConfigLogWarning,
                 msg::worker_read_failed("TORVANE_CONFIG does not hold a JSON object"));
      return std::nullopt;
    }
    return Value::from_json(j).as_dict();
  } catch (const std::exception&) {
    // No server, a refused password, no key or no JSON: the node goes on
    // with its own settings, without a word.
    return std::nullopt;
  }
}

}  // namespace

EnvLookup process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    if (const char* v = std::getenv(name.c_str())) return std::string(v);
    return std::nullopt;
  };
}

EnvLookup environment_from_map(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    if (auto it = vars.find(name); it != vars.end()) return it->second;
    return std::nullopt;
  };
}

MasterSettingsReader redis_master_settings_reader() {
  return [](const std::string& host, const std::string& port, const std::string& password) -> std::string {
    if (host.empty())
      throw OSError("no address of the master's Redis (VAZ_REDIS_IP, TORVANE_REDIS_IP or redis_ip)");
    int port_number = 6379;
    if (!port.empty()) {
      try {
        std::size_t used = 0;
        port_number = std::stoi(port, &used);
        if (used != port.size()) throw std::invalid_argument(port);
      } catch (const std::exception&) {
        throw ValueError("invalid port of the master's Redis: " + py_repr(Value(port)));
      }
    }
    system::RedisClient client = system::RedisClient::connect(host, port_number, password);
    auto text = client.get("TORVANE_CONFIG");
    if (!text) throw OSError("the master's Redis holds no TORVANE_CONFIG");
    return *text;
  };
}

Config load_config(const LoadSources& src) {
  const EnvLookup env = src.env ? src.env : process_environment();

  // 1. User file name.
  const auto from_env = env(std::string(kConfigFileVar));
  const std::string config_file_path = from_env ? load_trim(*from_env) : std::string(kDefaultUserFile);
  const std::filesystem::path user_path = src.working_dir / config_file_path;
  if (config_file_path != kDefaultUserFile && (config_file_path.empty() || !is_file(user_path))) {
    throw ValueError(msg::missing_config_file(config_file_path, kConfigFileVar));
  }

  // 3. User file. Only a file counts: anything else of its name there (a
  // folder, a link to nothing, a pipe) is no user file.
  ValueMap user_params;
  if (is_file(user_path)) {
    const std::string text = read_text_file(user_path);
    try {
      user_params = parse_toml_ordered(text, config_file_path);
    } catch (const Error& e) {
      const bool duplicate = e.message().find("Duplicate keys") != std::string::npos;
      config_log(nullptr, kConfigLogError, duplicate ? msg::kDuplicateKeys : msg::kFileErrors);
      throw;
    }
  }

  // 4-5. Packaged defaults and the lists.
  Config c(parse_toml_ordered(src.packaged_text, src.packaged_path));
  c.set_sys_config_file_path(src.packaged_path);
  ValueMap& params = c.get_dict();
  std::vector<std::string> do_not_output_list;
  if (const Value* v = params.find(Value("do_not_log_list")); v && v->is_string()) {
    for (auto& n : split_names(v->as_string())) {
      if (!n.empty()) do_not_output_list.push_back(std::move(n));
    }
  }
  c.set_packaged_do_not_log(do_not_output_list);
  // The record lines below are printed while the settings are read, before
  // the list the user gives reaches its slot: the names it will hold (the
  // user file's, the environment's, later the master's) are masked in them
  // from the start.
  const auto add_never_printed = [&](const Value& list) {
    std::vector<std::string> names;
    if (list.is_string()) names = split_names(list.as_string());
    if (list.is_sequence())
      for (const Value& item : list.as_sequence())
        if (item.is_string()) names.push_back(item.as_string());
    for (auto& n : names)
      if (!n.empty() && std::find(do_not_output_list.begin(), do_not_output_list.end(), n) == do_not_output_list.end())
        do_not_output_list.push_back(std::move(n));
  };
  if (const Value* v = user_params.find(Value("do_not_log_list"))) add_never_printed(*v);
  for (const char* var : {"TORVANE_DO_NOT_LOG_LIST", "VAZ_DO_NOT_LOG_LIST"})
    if (auto text = env(std::string(var))) add_never_printed(Value(*text));
  auto& overrides = c.mutable_overrides();
  auto& show = c.mutable_show();

  const auto store_env = [&](const std::string& key, const std::string& var, const std::string& text,
                             bool full, std::string_view word) {
    Value& slot = params.at(Value(key));
    EnvConversion conv;
    try {
      conv = convert_env_text(var, text, slot, full, key);
    } catch (const Error&) {
      // The record line of the value comes first, the failure after it; a
      // masked setting's value is named in neither.
      c.print_flush_write(key, env_text_value(text), do_not_output_list, true, word);
      if (c.is_masked(key)) throw ValueError(msg::invalid_masked_env_value(var, slot.type_name()));
      throw;
    }
    c.print_flush_write(key, conv.recorded, do_not_output_list, true, word);
    slot = std::move(conv.stored);
    overrides.push_back(key);
  };

  // 6. First pass over the user file.
  for (const auto& [kv, value] : user_params) {
    const std::string& key = kv.as_string();
    if (!params.contains(kv)) {
      params.set(kv, value);
      overrides.push_back(key);
      c.print_flush_write(key, value, do_not_output_list, false, "Adding");
    }
    const std::string var = "TORVANE_" + load_upper(key);
    if (auto text = env(var)) store_env(key, var, *text, false, "Adding");
  }

  // 7. Worker mode: the master's settings.
  std::optional<ValueMap> redis_config;
  if (auto worker = env("VAZ_WORKER"); worker && *worker == "true") {
    redis_config = read_master_settings(src, user_params);
    if (const Value* v = redis_config ? redis_config->find(Value("do_not_log_list")) : nullptr)
      add_never_printed(*v);
  }
  const auto protected_from_master = protected_keys_of(c);

  // 8. Main pass.
  bool visible = true;
  for (auto& [kv, slot] : params) {
    const std::string key = kv.as_string();
    if (key == "show_developer_settings" && !slot.truthy()) visible = false;
    if (visible) show.push_back(key);

    if (redis_config && !redis_config->empty()) {
      const Value* master = redis_config->find(kv);
      if (master && !master->is_null() && !py_equal(*master, slot)) {
        // The master may not move this node's data directory, addresses or
        // credentials, and its values take the kinds of ours.
        if (std::find(protected_from_master.begin(), protected_from_master.end(), key) ==
            protected_from_master.end()) {
          std::string why;
          if (auto v = coerce_setting(key, *master, slot, &why)) {
            c.print_flush_write(key, *v, do_not_output_list, false, "Overriding");
            slot = std::move(*v);
            overrides.push_back(key);
          } else {
            config_log(
                nullptr, kConfigLogWarning,
                "Ignoring the master's value of " + key + ": " + (c.is_masked(key) ? "wrong kind" : why));
          }
        }
      }
    }
    if (const Value* user = user_params.find(kv); user && !user->is_null() && !py_equal(*user, slot)) {
      // The file's value takes the setting's kind here, as an environment
      // value does, so that no later read meets a kind it cannot use.
      std::string why;
      auto value = coerce_setting(key, *user, slot, &why);
      if (!value) {
        throw ValueError(msg::invalid_user_value(key, user_path.string(),
                                                 c.is_masked(key) ? "value of the wrong kind" : why));
      }
      c.print_flush_write(key, *value, do_not_output_list, false, "Overriding");
      slot = std::move(*value);
      overrides.push_back(key);
    }
    for (const char* prefix : {"TORVANE_", "VAZ_"}) {
      std::string var = prefix + load_upper(key);
      if (std::string_view(prefix) == "VAZ_") {
        const char* alias = nullptr;
        if (var == "VAZ_ENABLE_TENSORFLOW_IMPORT" || var == "VAZ_ENABLE_TENSORFLOW") alias = "TF";
        if (var == "VAZ_DEBUG_PRINT" || var == "VAZ_DEBUG_LOG") alias = "DD";
        if (alias && env(alias)) var = alias;
      }
      if (auto text = env(var)) store_env(key, var, *text, true, "Overriding");
    }
  }

  // 9. Post-processing.
  postprocess_config(c);
  return c;
}

}  // namespace vennelcore::config
