#include "vennelcore/sysbase/config_log_seam.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace vennelcore::sysbase {

namespace {

const char* level_word(int level) {
  if (level >= kConfigLogError) return "ERROR";
  if (level >= kConfigLogWarning) return "WARNING";
  if (level >= kConfigLogInfo) return "INFO";
  return "DEBUG";
}

void default_console_sink(int level, std::string_view message) {
  std::FILE* out = level >= kConfigLogWarning ? stderr : stdout;
  std::string line = std::string(level_word(level)) + ": ";
  line.append(message);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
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
