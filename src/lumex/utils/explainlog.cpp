#include "lumex/utils/explainlog.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "vennelcore/core/pyformat.h"

namespace lumex::utils::explainlog {

namespace vl = vennelcore::logging;

namespace {

constexpr std::string_view kLoggerName = "lumex";
constexpr std::string_view kLineFormat = "%(asctime)s - %(name)s - %(levelname)s - %(message)s";

std::once_flag g_once;
std::atomic<bool> g_created{false};
std::shared_ptr<vl::Logger> g_logger;

void create() {
  auto logger = vl::get_logger(kLoggerName);
  logger->propagate.store(false);
  auto handler = std::make_shared<vl::FdHandler>(STDERR_FILENO, false);
  handler->set_formatter(std::make_shared<vl::Formatter>(std::string(kLineFormat)));
  logger->add_handler(std::move(handler));
  g_logger = std::move(logger);
  g_created.store(true, std::memory_order_release);
}

}  // namespace

std::shared_ptr<vl::Logger> get_logger() {
  // A failure while creating leaves the flag unset, so the next call tries again.
  std::call_once(g_once, create);
  return g_logger;
}

bool logger_created() {
  return g_created.load(std::memory_order_acquire);
}

int get_level() {
  return get_logger()->level();
}

void set_level(int level) {
  get_logger()->set_level(level);
}

void log(int level, std::string_view msg, const std::vector<vennelcore::core::Value>& args) {
  const auto logger = get_logger();
  if (!logger->is_enabled_for(level)) return;
  std::string text = args.empty() ? std::string(msg) : vennelcore::core::pyformat(msg, args);
  logger->log_record(level, std::move(text));
}

}  // namespace lumex::utils::explainlog
