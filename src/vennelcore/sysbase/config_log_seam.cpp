#include "vennelcore/sysbase/config_log_seam.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "vennelcore/core/value.h"
#include "vennelcore/sysbase/logging_console.h"

namespace vennelcore::sysbase {

namespace {

const char* level_word(int level) {
  if (level >= kConfigLogError) return "ERROR";
  if (level >= kConfigLogWarning) return "WARNING";
  if (level >= kConfigLogInfo) return "INFO";
  return "DEBUG";
}

// Without a logger the configuration's lines are console lines of the usual
// shape (time, blank resource columns, pid, tag, the message as a tuple), the
// same from the very first load on as after start-up has wired the loggers.
void default_console_sink(int level, std::string_view message) {
  printflush({Value(std::string(message))}, level_word(level));
}

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

ConfigLogFn& console_sink() {
  static ConfigLogFn sink = default_console_sink;
  return sink;
}

}  // namespace

void set_config_console_sink(ConfigLogFn sink) {
  std::lock_guard lock(sink_mutex());
  console_sink() = sink ? std::move(sink) : ConfigLogFn(default_console_sink);
}

void reset_config_console_sink() { set_config_console_sink(nullptr); }

void config_log(const ConfigLogFn* logger, int level, std::string_view message) {
  if (logger && *logger) {
    (*logger)(level, message);
    return;
  }
  ConfigLogFn sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = console_sink();
  }
  sink(level, message);
}

void config_loggerinfo(const ConfigLogFn* logger, std::string_view message, long long config_log_level) {
  if (config_log_level >= 1) config_log(logger, kConfigLogInfo, message);
}

void config_print_line(std::string_view line) {
  std::string text(line);
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace vennelcore::sysbase
