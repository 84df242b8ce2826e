#include "vennelcore/usage/tracker.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/version.h"
#include "vennelcore/host/host_facts.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/usage/messages.h"

namespace vennelcore::usage {

namespace {

std::mutex g_tracker_mutex;
std::unique_ptr<UsageTracker> g_tracker;

std::size_t discard_body(char*, std::size_t size, std::size_t n, void*) {
  return size * n;
}

// One POST of the hit's form body; every failure is dropped silently.
void post(const SendSettings& s, const Hit& hit) {
  if (s.collect_url.empty()) return;
  CURL* curl = curl_easy_init();
  if (!curl) return;
  const std::string body = form_encode(hit);
  curl_easy_setopt(curl, CURLOPT_URL, s.collect_url.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(s.connect_timeout.count()));
  // No byte for this long counts as a stalled read.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(s.read_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
}

void send_loop(std::shared_ptr<HitQueue> queue, SendSettings settings) {
  for (;;) {
    const Hit hit = queue->take();
    try {
      post(settings, hit);
    } catch (...) {
      // A hit that cannot be sent is dropped.
    }
    queue->done();
  }
}

}  // namespace

void HitQueue::put(Hit hit) {
  const std::lock_guard lock(m_);
  hits_.push_back(std::move(hit));
  ++unfinished_;
  cv_.notify_all();
}

Hit HitQueue::take() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return !hits_.empty(); });
  Hit hit = std::move(hits_.front());
  hits_.pop_front();
  return hit;
}

void HitQueue::done() {
  const std::lock_guard lock(m_);
  if (unfinished_ > 0) --unfinished_;
  cv_.notify_all();
}

void HitQueue::wait_all_done() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return unfinished_ == 0; });
}

std::size_t HitQueue::pending() const {
  const std::lock_guard lock(m_);
  return unfinished_;
}

UsageTracker::UsageTracker(logging::LoggerArg logger_arg) {
  pid = ::getpid();
  version = std::string(core::kEngineVersion);
  cpu_arch = host::cpu_arch();
  package_type = host::package_type();
  cuda_version = host::cuda_version();
  // The start-up sets the variable before any thread runs; it is only read here.
  const char* id = std::getenv("TORVANE_INSTANCE_ID");
  instance_id = id ? id : logging::uuid4_text();
  // The address and identifiers are fixed at start-up for the process.
  const auto& fixed = config::load_time();
  send_.collect_url = fixed.usage_collect_url;
  version_property_id_ = fixed.usage_version_property_id;
  document_host_ = fixed.usage_document_host;
  property_id_ = std::string(kPropertyId);
  reinit_in_subprocess(std::move(logger_arg));
  disabled = !config::config().get("usage_stats_opt_in").truthy();
}

void UsageTracker::reinit_in_subprocess(logging::LoggerArg logger_arg) {
  logger = std::move(logger_arg);
  logging::loggerdebug(logger, std::string(msg::kReinit));
  if (!queue_ || ::getpid() != pid) {
    logging::loggerdebug(logger, std::string(msg::kNewQueue));
    queue_ = std::make_shared<HitQueue>();
    std::thread(send_loop, queue_, send_).detach();
  }
}

void UsageTracker::put(Hit hit) {
  queue_->put(std::move(hit));
}

void UsageTracker::add_common(Hit& hit) const {
  const auto set = [&hit](const std::string& name, const std::string& value) {
    for (auto& [k, v] : hit)
      if (k == name) {
        v = value;
        return;
      }
    hit.emplace_back(name, value);
  };
  set("v", "1");
  set("tid", property_id_);
  set("cid", "0");
  set("dh", document_host_);
  set("cd1", version);
  set("cd2", instance_id);
  set("cd8", cpu_arch);
  set("cd9", package_type);
  set("cd10", cuda_version);
}

void UsageTracker::track_pageview(const std::optional<std::string>& page, const std::optional<std::string>& page_title,
                                  bool is_exception, bool use_version_property_id, bool sensitive) {
  // Opted out, only the version page view is logged and sent.
  if (disabled && !use_version_property_id) return;
  if (!page) {
    logging::loggererror(logger, std::string(msg::kPageMissing));
    return;
  }
  const std::string& title = page_title ? *page_title : *page;
  const std::string line = std::string(msg::kLinePrefix) + "|" + *page + "|" + title + "|";
  if (sensitive) {
    logging::loggerdata(logger, line);
  } else if (is_exception) {
    logging::loggerwarning(logger, line);
  } else {
    logging::loggerinfo(logger, line);
  }
  if (!use_version_property_id) return;
  Hit hit = {{"t", "pageview"}, {"dp", urlencode(*page)}, {"dt", title}};
  add_common(hit);
  for (auto& [k, v] : hit)
    if (k == "tid") v = version_property_id_;
  put(std::move(hit));
}

void UsageTracker::join() {
  // No time limit: each queued hit gets its one delivery attempt.
  queue_->wait_all_done();
}

void UsageTracker::log_exception(const std::exception& e) {
  logging::loggerwarning(logger, std::string(msg::kExceptionPrefix) + e.what());
}

// The main logger of the process (the root logger, which start-up equips
// with the server logs in the server's process), taken once, on the first
// call that needs it.
const logging::LoggerArg& default_logger() {
  static const logging::LoggerArg main(logging::root_logger());
  return main;
}

void init(std::optional<logging::LoggerArg> logger_arg) {
  const std::lock_guard lock(g_tracker_mutex);
  if (g_tracker) return;
  const logging::LoggerArg logger = logger_arg ? *logger_arg : default_logger();
  auto t = std::make_unique<UsageTracker>(logger);
  g_tracker = std::move(t);
  logging::loggerdebug(logger, std::string(msg::kInitialized));
}

UsageTracker& gt() {
  {
    const std::lock_guard lock(g_tracker_mutex);
    if (g_tracker) return *g_tracker;
  }
  init();
  const std::lock_guard lock(g_tracker_mutex);
  return *g_tracker;
}

void reinit_in_subprocess(std::optional<logging::LoggerArg> logger) {
  UsageTracker& t = gt();
  t.reinit_in_subprocess(logger ? *logger : default_logger());
}

void join() {
  gt().join();
}

void reset_tracker_for_tests() {
  const std::lock_guard lock(g_tracker_mutex);
  // The old tracker's sending thread keeps its own queue alive.
  g_tracker.reset();
}

}  // namespace vennelcore::usage
