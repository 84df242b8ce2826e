#include "vennelcore/config/log_seam.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/value.h"
#include "vennelcore/system/console.h"
#include "vennelcore/system/console_fd.h"

namespace vennelcore::config {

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
  system::printflush({Value(std::string(message))}, level_word(level));
}

Value list_of(const std::vector<std::string>& messages) {
  Value::List items;
  for (const auto& m : messages) items.emplace_back(m);
  return Value::list(std::move(items));
}

// The list itself is the one value of the line, as `printflush_info` shows a
// list handed to it: "(['a', 'b'],)".
void default_items_sink(int level, const std::vector<std::string>& messages) {
  system::printflush({list_of(messages)}, level_word(level));
}

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

struct Sinks {
  ConfigLogFn line = default_console_sink;
  // Empty: the list's text form goes to `line` as one message.
  ConfigLogItemsFn items = default_items_sink;
};

Sinks& sinks() {
  static Sinks s;
  return s;
}

std::atomic<long long> g_default_info_level{1};

}  // namespace

void set_config_console_sink(ConfigLogFn sink) {
  std::lock_guard lock(sink_mutex());
  if (sink) {
    sinks().line = std::move(sink);
    sinks().items = nullptr;
  } else {
    sinks() = Sinks{};
  }
}

void set_config_console_items_sink(ConfigLogItemsFn sink) {
  std::lock_guard lock(sink_mutex());
  sinks().items = std::move(sink);
}

void reset_config_console_sink() {
  set_config_console_sink(nullptr);
  set_config_default_info_level(1);
}

void set_config_default_info_level(long long level) {
  g_default_info_level = level;
}
long long config_default_info_level() {
  return g_default_info_level;
}

void config_log(const ConfigLogFn* logger, int level, std::string_view message) {
  if (logger && *logger) {
    (*logger)(level, message);
    return;
  }
  ConfigLogFn sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = sinks().line;
  }
  sink(level, message);
}

void config_loggerinfo(const ConfigLogFn* logger, std::string_view message, long long config_log_level) {
  if (config_log_level >= 1) config_log(logger, kConfigLogInfo, message);
}

void config_loggerinfo(const ConfigLogFn* logger, std::string_view message) {
  config_loggerinfo(logger, message, config_default_info_level());
}

void config_loggerinfo_list(const ConfigLogFn* logger, const std::vector<std::string>& messages,
                            long long config_log_level) {
  if (config_log_level < 1) return;
  if (logger && *logger) {
    for (const auto& m : messages) (*logger)(kConfigLogInfo, m);
    return;
  }
  // An empty list prints no line.
  if (messages.empty()) return;
  Sinks s;
  {
    std::lock_guard lock(sink_mutex());
    s = sinks();
  }
  if (s.items) {
    s.items(kConfigLogInfo, messages);
  } else {
    s.line(kConfigLogInfo, py_str(list_of(messages)));
  }
}

void config_logdebug_list(const ConfigLogFn* logger, const std::vector<std::string>& messages) {
  for (const auto& m : messages) config_log(logger, kConfigLogDebug, m);
}

void config_print_line(std::string_view line) {
  std::string text(line);
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  try {
    system::write_all(system::console_fd(), text);
  } catch (const OSError&) {
    // A console that cannot be written loses the line, as stdio would.
  }
}

}  // namespace vennelcore::config
