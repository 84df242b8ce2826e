#pragma once
// One usage tracker per process. It logs every page view while usage
// statistics are opted in ("[usage] |page|title|") and sends version page
// views as web-analytics page-view hits, through one queue and one sending
// thread, opted in or not. Nothing else is logged while usage statistics are
// opted out, and nothing is sent while no collection address is set.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vennelcore/logging/helpers.h"
#include "vennelcore/usage/text.h"

namespace vennelcore::usage {

// The hits of one process and the count of those not yet handled.
class HitQueue {
 public:
  void put(Hit hit);
  Hit take();
  void done();
  // Waits until every hit put has been handled, without a time limit.
  void wait_all_done();
  std::size_t pending() const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<Hit> hits_;
  std::size_t unfinished_ = 0;
};

// Where and how hits are sent; the address is the one fixed at start-up.
struct SendSettings {
  std::string collect_url;  // empty: hits are dropped unsent
  std::chrono::seconds connect_timeout{10};
  std::chrono::seconds read_timeout{10};  // each wait for data; the exchange as a whole has no limit
};

class UsageTracker {
 public:
  explicit UsageTracker(logging::LoggerArg logger);

  void reinit_in_subprocess(logging::LoggerArg logger = {});
  void put(Hit hit);
  void add_common(Hit& hit) const;
  // `sensitive` page views carry free text (a failure's message or
  // traceback): their line goes to the DATA level, which the anonymised log
  // leaves out.
  void track_pageview(const std::optional<std::string>& page, const std::optional<std::string>& page_title = {},
                      bool is_exception = false, bool use_version_property_id = false, bool sensitive = false);
  // Waits until the hits queued so far have been handled (no time limit).
  void join();
  void log_exception(const std::exception& e);

  pid_t pid;
  std::string version;
  std::string cpu_arch;
  std::string package_type;
  std::string cuda_version;
  std::string instance_id;
  logging::LoggerArg logger;
  bool disabled = true;

 private:
  std::shared_ptr<HitQueue> queue_;
  SendSettings send_;
  std::string property_id_;
  std::string version_property_id_;
  std::string document_host_;
};

// The process's tracker: `init` builds it once (a later call does nothing);
// `gt` builds it when nothing has. Without a logger given, `init`, `gt` and
// the module's `reinit_in_subprocess` use the process's main logger, the
// root logger (taken once; it writes the server logs in the server's
// process); a given none logs to the console.
void init(std::optional<logging::LoggerArg> logger = std::nullopt);
UsageTracker& gt();
void reinit_in_subprocess(std::optional<logging::LoggerArg> logger = std::nullopt);
void join();

// The ordinary analytics property: fixed, never sent.
inline constexpr std::string_view kPropertyId = "needs_to_be_created";

// Test hooks: forgets the process's tracker (the next `gt` builds afresh).
void reset_tracker_for_tests();

}  // namespace vennelcore::usage
