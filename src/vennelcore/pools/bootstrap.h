#pragma once
// The first message a worker receives: everything a forked child would have
// inherited that the worker needs in order to behave as its owner would.
// The settings (with the owner's overrides), the values fixed at load, the
// experiment and directories the pool works for, and the title the worker
// carries (the owner's pool-marked title).

#include <memory>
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
  // The pool's live share table (live_shares.h), whose slot `worker_index`
  // is this worker's; empty: the fixed share alone.
  std::string live_shares_path{};
  // The program a worker runs to start workers of its own.
  std::string program{};
  // A worker node's request process: its experiment loggers publish on the
  // node's Redis channels under `node_name`. Every other worker publishes
  // nothing, whatever environment it inherited.
  bool worker_node = false;
  std::string node_name{};
  // The owner's model-library flags when it had them: a worker takes them
  // as a forked child would inherit them, and does not probe again.
  std::optional<Value> modelkit_flags{};
};

// The bootstrap of a worker of the calling process: its live settings and
// load-time values.
Bootstrap bootstrap_of_current_process();
// The same with `settings` left empty: the published settings it stands for
// go to `live_settings` (they never change under the holder), for an owner
// that encodes them once for every pool started under them.
Bootstrap bootstrap_of_current_process(std::shared_ptr<const config::Config>& live_settings);

// A bootstrap's value is two parts: what its settings make up (the settings
// with their lists, and the values fixed at load) and what its pool gives
// (directories, title, thread share, ...). `to_value` holds both.
Value to_value(const Bootstrap& b);
Value settings_part_value(const config::Config& settings, const config::LoadTimeSnapshot& load_time);
Value pool_part_value(const Bootstrap& b);
// ValueError naming the entry when a field is missing or of the wrong kind.
Bootstrap bootstrap_from_value(const Value& v);

// The encoded settings part of `settings` (published) with `load_time`.
// Pools started one after another under the same settings share one
// encoding: it is made again only when the settings were published anew or
// the load-time values differ.
std::shared_ptr<const std::string> encoded_settings_part(
    const std::shared_ptr<const config::Config>& settings, const config::LoadTimeSnapshot& load_time);

// The first message of a worker. The pool's bootstrap is encoded once
// (`encode_payload(to_value(b))`) and each worker's message carries those
// bytes with its own index. Or in two parts: the pool part's encoding
// (`encode_payload(pool_part_value(b))`) and, apart, the settings part's
// (`encoded_settings_part`), which a worker that already holds those very
// bytes need not read again. A worker that served an earlier pool also
// takes on its new owner's environment ("NAME=value" entries) and working
// directory.
struct BootstrapMessage {
  // Without its settings and load-time values when `settings_known`.
  Bootstrap bootstrap{};
  std::optional<std::vector<std::string>> environment{};
  std::optional<std::string> cwd{};
  // The message's settings part equals the reader's known bytes: the
  // settings the reader took on from those bytes stand.
  bool settings_known = false;
  // The settings part's bytes, when the message has that part apart and the
  // reader read it.
  std::optional<std::string> encoded_settings{};
};
Value bootstrap_message(const std::string& encoded_bootstrap, int worker_index,
                        const std::vector<std::string>* environment = nullptr,
                        const std::string* cwd = nullptr, const std::string* encoded_settings = nullptr);
// Reads every form: a message of `bootstrap_message` (whole or in two
// parts), or a bootstrap's own value. `known_settings`: the settings part a
// worker holds already. ValueError as `bootstrap_from_value`.
BootstrapMessage bootstrap_message_from_value(const Value& v, const std::string* known_settings = nullptr);

Value to_value(const config::LoadTimeSnapshot& s);
config::LoadTimeSnapshot load_time_from_value(const Value& v);

}  // namespace vennelcore::pools
