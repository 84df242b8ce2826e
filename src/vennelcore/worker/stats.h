#pragma once
// The node's statistics publisher: about once a second it writes the
// machine's CPU, memory, GPU and disk figures under the node's name, in its
// hash (cpu, mem, total_gpus, total_disk, avail_disk, limit_disk,
// last_modified) and in the lists name + ":cpu_usages", ":gpu_mems",
// ":gpu_types" and ":gpu_usages", which hold the latest cycle's values only
// (the highest-numbered CPU or GPU at the head). A list with no value this
// cycle is deleted rather than pushed (an empty push would abort the
// transaction). No key gets a time limit. The first failing cycle ends the
// publisher for good (nothing is reported; the node goes on). It runs on a
// thread of the node, which stops it before the node's keys are removed, so
// they are never written again after that.

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/system/redis_client.h"

namespace vennelcore::worker {

struct NodeReadings {
  // Per-CPU load and memory in use, in percent rounded to one decimal.
  std::vector<double> per_cpu;
  // The logical CPU count over the physical core count when counting by
  // physical cores, else 1.
  double factor = 1.0;
  std::int64_t total_gpus = 0;
  Value gpu_mems = Value::list();
  Value gpu_types = Value::list();
  Value gpu_usages = Value::list();
  double mem = 0.0;
  host::DiskInfo disk;
};

// Mean of the per-CPU load times `factor`, capped at 100.0.
double node_cpu(const std::vector<double>& per_cpu, double factor);

// This cycle's readings of the machine, the settings read now.
NodeReadings read_node();

// One cycle's writes: the list transaction, then the hash.
void publish_stats(system::RedisClient& rc, const std::string& name, const NodeReadings& r);

class StatsPublisher {
 public:
  // Starts publishing for `name` through a client of its own.
  explicit StatsPublisher(std::string name);
  // Stops and joins the thread.
  ~StatsPublisher();
  void stop();

 private:
  std::jthread thread_;
};

}  // namespace vennelcore::worker
