#include "vennelcore/worker/stats.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/numformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/inventory.h"
#include "vennelcore/system/console.h"
#include "vennelcore/system/procfs.h"
#include "vennelcore/worker/messages.h"
#include "vennelcore/worker/lost_nodes.h"
#include "vennelcore/worker/node_keys.h"
#include "vennelcore/worker/task.h"

namespace vennelcore::worker {

namespace {

std::vector<std::string> texts(const Value& list) {
  std::vector<std::string> out;
  if (!list.is_sequence()) return out;
  for (const Value& v : list.as_sequence()) out.push_back(core::py_str(v));
  return out;
}

std::string float_text(double v) {
  return core::py_str(Value(v));
}

std::string int_text(double v) {
  return std::to_string(static_cast<std::int64_t>(v));
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void print_rejoined(const std::string& name) {
  try {
    system::write_all(1, fmt::format(fmt::runtime(messages::kRejoined), name) + "\n");
  } catch (const std::exception&) {
  }
}

}  // namespace

double node_cpu(const std::vector<double>& per_cpu, double factor) {
  if (per_cpu.empty()) return 0.0;
  double sum = 0.0;
  for (double v : per_cpu) sum += v;
  const double cpu = sum / static_cast<double>(per_cpu.size()) * factor;
  return cpu < 100.0 ? cpu : 100.0;
}

NodeReadings read_node() {
  NodeReadings r;
  // Percentages as the machine's monitors publish them: one decimal.
  for (double v : system::procfs::cpu_percent_per_cpu()) r.per_cpu.push_back(core::py_round(v, 1));
  if (config::config().get_bool("max_cores_by_physical")) {
    const auto physical = host::physical_cores_count();
    if (physical && *physical > 0)
      r.factor = static_cast<double>(host::logical_cpu_count()) / static_cast<double>(*physical);
  }
  const Value gpus = gpu::get_gpu_info_safe(true, true, true);
  if (gpus.is_sequence() && gpus.size() >= 4) {
    r.total_gpus = gpus.at(0).is_int() ? gpus.at(0).as_int() : 0;
    r.gpu_mems = gpus.at(1);
    r.gpu_types = gpus.at(2);
    r.gpu_usages = gpus.at(3);
  }
  if (auto text = system::procfs::read_text_file("/proc/meminfo")) {
    if (auto m = host::parse_meminfo(*text); m && m->second > 0)
      r.mem = core::py_round(
          static_cast<double>(m->second - m->first) / static_cast<double>(m->second) * 100.0, 1);
  }
  r.disk = host::diskinfo();
  return r;
}

void publish_stats(system::RedisClient& rc, const std::string& name, const NodeReadings& r) {
  std::vector<std::string> per;
  for (double v : r.per_cpu) per.push_back(float_text(v));
  const std::vector<std::pair<std::string, std::vector<std::string>>> lists = {
      {name + ":cpu_usages", per},
      {name + ":gpu_mems", texts(r.gpu_mems)},
      {name + ":gpu_types", texts(r.gpu_types)},
      {name + ":gpu_usages", texts(r.gpu_usages)},
  };
  std::vector<std::vector<std::string>> commands;
  for (const auto& [key, values] : lists) {
    if (values.empty()) {
      commands.push_back({"DEL", key});
      continue;
    }
    std::vector<std::string> push{"LPUSH", key};
    push.insert(push.end(), values.begin(), values.end());
    commands.push_back(std::move(push));
  }
  for (const auto& [key, values] : lists) {
    if (!values.empty()) commands.push_back({"LTRIM", key, "0", std::to_string(values.size() - 1)});
  }
  rc.transaction(commands);
  const std::string ttl = std::to_string(node_keys_ttl_seconds());
  std::vector<std::vector<std::string>> renew{{"EXPIRE", name, ttl}};
  for (const auto& [key, values] : lists)
    if (!values.empty()) renew.push_back({"EXPIRE", key, ttl});
  rc.hmset(name, {{"cpu", float_text(node_cpu(r.per_cpu, r.factor))},
                  {"mem", float_text(r.mem)},
                  {"total_gpus", std::to_string(r.total_gpus)},
                  {"total_disk", int_text(r.disk.total_disk)},
                  {"avail_disk", int_text(r.disk.avail_disk)},
                  {"limit_disk", int_text(r.disk.limit_disk)},
                  {"last_modified", float_text(now_seconds())}});
  rc.transaction(renew);
}

StatsPublisher::StatsPublisher(std::string name, std::function<void(system::RedisClient&)> end_reported)
    : thread_([name = std::move(name), end_reported = std::move(end_reported)](std::stop_token stop) {
        // The publisher is the node's heartbeat: its keys expire without it,
        // so a failed cycle (the server restarting, a lost connection) is
        // retried with a new client the next second rather than ending it.
        std::shared_ptr<system::RedisClient> rc;
        std::mutex mu;
        std::condition_variable_any cv;
        const std::int64_t check_cycles = lost_node_check_cycles();
        for (std::int64_t cycle = 0; !stop.stop_requested(); ++cycle) {
          try {
            if (!rc) rc = get_redis_client();
            publish_stats(*rc, name, read_node());
            if (rejoin_if_claimed(*rc, name, end_reported)) print_rejoined(name);
            if (cycle % check_cycles == 0) report_lost_nodes(rc, name);
          } catch (const std::exception&) {
            rc.reset();
          }
          std::unique_lock lock(mu);
          cv.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
        }
      }) {}

StatsPublisher::~StatsPublisher() {
  stop();
}

void StatsPublisher::stop() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

}  // namespace vennelcore::worker
