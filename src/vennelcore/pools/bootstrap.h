#pragma once
// The first message a worker receives: everything a forked child would have
// inherited that the worker needs in order to behave as its owner would.
// The settings (with the owner's overrides), the values fixed at load, the
// experiment and directories the pool works for, and the title the worker
// carries (the owner's pool-marked title).

#include <optional>
#include <string>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/value.h"

namespace vennelcore::pools {

struct Bootstrap {
  config::Config settings{};
  config::LoadTimeSnapshot load_time{};
  std::optional<std::string> experiment_id{};
  // The pool's temporary directory at the start, and the directory of its
  // own where a worker leaves its crash report.
  std::string tmp_dir{};
  std::string diagnostics_dir{};
  std::string proctitle{};
  long parent_pid = 0;
  int worker_index = 0;
  // The worker's share of its owner's thread budget (max(1, N / W) of a pool
  // of W workers under N threads); 0: the worker takes its own host's count.
  int thread_share = 0;
  // The program a worker runs to start workers of its own.
  std::string program{};
  // A worker node's request process: its experiment loggers publish on the
  // node's Redis channels under `node_name`. Every other worker publishes
  // nothing, whatever environment it inherited.
  bool worker_node = false;
  std::string node_name{};
};

// The bootstrap of a worker of the calling process: its live settings and
// load-time values.
Bootstrap bootstrap_of_current_process();

Value to_value(const Bootstrap& b);
// ValueError naming the entry when a field is missing or of the wrong kind.
Bootstrap bootstrap_from_value(const Value& v);

// The first message of a worker. The pool's bootstrap is encoded once
// (`encode_payload(to_value(b))`) and each worker's message carries those
// bytes with its own index. A worker that served an earlier pool also takes
// on its new owner's environment ("NAME=value" entries) and working
// directory.
struct BootstrapMessage {
  Bootstrap bootstrap{};
  std::optional<std::vector<std::string>> environment{};
  std::optional<std::string> cwd{};
};
Value bootstrap_message(const std::string& encoded_bootstrap, int worker_index,
                        const std::vector<std::string>* environment = nullptr,
                        const std::string* cwd = nullptr);
// Reads either form: a message of `bootstrap_message`, or a bootstrap's own
// value. ValueError as `bootstrap_from_value`.
BootstrapMessage bootstrap_message_from_value(const Value& v);

Value to_value(const config::LoadTimeSnapshot& s);
config::LoadTimeSnapshot load_time_from_value(const Value& v);

}  // namespace vennelcore::pools
