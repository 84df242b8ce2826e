#include "vennelcore/worker/stats.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "vennelcore/config/config.h"
#include "vennelcore/core/numformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/inventory.h"
#include "vennelcore/system/procfs.h"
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
  rc.hmset(name, {{"cpu", float_text(node_cpu(r.per_cpu, r.factor))},
                  {"mem", float_text(r.mem)},
                  {"total_gpus", std::to_string(r.total_gpus)},
                  {"total_disk", int_text(r.disk.total_disk)},
                  {"avail_disk", int_text(r.disk.avail_disk)},
                  {"limit_disk", int_text(r.disk.limit_disk)},
                  {"last_modified", float_text(now_seconds())}});
}

StatsPublisher::StatsPublisher(std::string name)
    : thread_([name = std::move(name)](std::stop_token stop) {
        // One client for every cycle. The first failing step (the server
        // gone, a command refused, a reading that fails) ends the publisher
        // for the rest of the node's life, in silence: the node goes on
        // serving, and its hash keeps the last complete cycle.
        std::mutex mu;
        std::condition_variable_any cv;
        try {
          const std::shared_ptr<system::RedisClient> rc = get_redis_client();
          while (!stop.stop_requested()) {
            publish_stats(*rc, name, read_node());
            std::unique_lock lock(mu);
            cv.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
          }
        } catch (const std::exception&) {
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
