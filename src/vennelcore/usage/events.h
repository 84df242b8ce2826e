#pragma once
// The usage events: each takes the process's tracker, hands its page views
// over in a fixed order and never lets a tracking error reach its caller
// (it becomes one "[usage] [exception] " warning). Events that end a run
// wait, within a bound, until the process's pending hits are sent.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "vennelcore/usage/text.h"

namespace vennelcore::usage {

// A failure as the events report it: its kind ("ValueError"), its text and
// its report (the stack, outermost frame first, then "Kind: text").
struct ExceptionInfo {
  std::string type_name;
  std::string message;
  std::string traceback;
};
ExceptionInfo capture_exception_info(const std::exception& error);
// The failure the calling thread is handling; none outside a handler.
std::optional<ExceptionInfo> capture_exception_info();
// The report on one line: every line feed as " @@@ ".
std::string format_exception_info(const ExceptionInfo& info);

// Version and host.
void track_version();
void track_version_only();
struct SystemInfo {
  Number host_memory_in_gb = std::int64_t{0};
  std::int64_t num_cpus = 0;
  std::optional<std::int64_t> num_gpus{};
  std::optional<Number> gpu_memory_in_gb{};
  std::optional<std::string> gpu_type{};
};
void track_system_info(const SystemInfo& info);

// A subsystem's time and failure ("Parse", "Rundriver", "LUMEX", "Plotwise").
void track_subsystem_time(const std::string& subsystem_name, std::optional<std::int64_t> start_time_millis);
void track_subsystem_failed(const std::string& subsystem_name, const std::optional<ExceptionInfo>& exception,
                            std::optional<std::int64_t> start_time_millis);

// Parsing a data file.
std::int64_t track_parse_start();
void track_parse_failed(const std::optional<ExceptionInfo>& exception, std::optional<std::int64_t> start_time_millis);
struct ParseStats {
  Number disk_size_in_mb = std::int64_t{0};
  Number memory_size_in_mb = std::int64_t{0};
  std::int64_t num_rows = 0, num_cols = 0, num_int_cols = 0, num_str_cols = 0, num_real_cols = 0, num_bool_cols = 0;
  std::optional<std::int64_t> start_time_millis = 0;
};
void track_parse_success(const ParseStats& stats);

// Experiments, interpretations and visualisations.
struct RundriverStart {
  bool classification = false;
  std::int64_t num_dropped_cols = 0;
  std::optional<bool> disable_gpus = false;
  std::int64_t accuracy = 5, ttime = 5, interpretability = 5;
};
std::int64_t track_rundriver_start(const RundriverStart& start);
std::int64_t track_lumex_start();
std::int64_t track_plotwise_start();
void track_rundriver_failed(const std::optional<ExceptionInfo>& exception = {}, std::optional<std::int64_t> start_time_millis = 0);
void track_lumex_failed(const std::optional<ExceptionInfo>& exception = {}, std::optional<std::int64_t> start_time_millis = 0);
void track_plotwise_failed(const std::optional<ExceptionInfo>& exception = {}, std::optional<std::int64_t> start_time_millis = 0);
void track_rundriver_success(std::optional<std::int64_t> start_time_millis);
void track_lumex_success(std::optional<std::int64_t> start_time_millis);
void track_plotwise_success(std::optional<std::int64_t> start_time_millis);
void track_rundriver_preview(const std::string& msg);
void track_rundriver_summary(const std::string& msg);
void track_rundriver_features(const std::string& which_msg, const std::string& msg);
// The features summary under the default tag "0".
void track_rundriver_features(const std::string& msg);
void track_rundriver_score(std::int64_t iter_num = 0, const std::optional<std::string>& score_f_name = {},
                           std::optional<double> valid_score = {}, std::optional<double> test_score = {});
void track_rundriver_aborted(std::int64_t start_time_millis);
void track_rundriver_stopped(std::int64_t start_time_millis);
void track_lumex_event(const std::optional<std::string>& event_name);
void track_subsystem_event(const std::optional<std::string>& subsystem_name,
                           const std::optional<std::string>& event_name);

}  // namespace vennelcore::usage
