/*
 * Turns the milestones of a run into page views whose path carries the reported value and whose
 * title describes it. The public functions fetch the tracker with gt() and do their work inside
 * guarded, so an ordinary error costs the rest of that body and not the caller's run. The start
 * events return a time in milliseconds, which the caller passes back to the matching success or
 * failure event for the elapsed seconds. Parse, Rundriver, LUMEX and Plotwise share the start and
 * failure helpers as far as their views agree, and events that finish a run join the tracker last,
 * so that the views handed over before are covered by the wait.
 */
#include "vennelcore/usage/events.h"

#include <functional>
#include <stdexcept>

#include "vennelcore/core/errors.h"
#include "vennelcore/host/host_facts.h"
#include "vennelcore/logging/anonymize.h"
#include "vennelcore/transformers/text/unicode_text.h"
#include "vennelcore/usage/messages.h"
#include "vennelcore/usage/text.h"
#include "vennelcore/usage/tracker.h"

namespace vennelcore::usage {

namespace {

// Runs `body` with the tracker; an ordinary error becomes one warning.
void guarded(UsageTracker& t, const std::function<void()>& body) {
  // Bodies may nest, because events call other events. The inner call logs its own error and
  // returns normally, so the outer body goes on with its next step. Views handed over before an
  // error stay handed over.
  try {
    body();
  } catch (const std::exception& e) {
    t.log_exception(e);
  }
}

// Every character lowered, not only A to Z ("ÄB" gives "äb").
std::string lower(const std::string& s) {
  return transformers::lower_text(s);
}

std::string flag(bool b) {
  return b ? "true" : "false";
}

// The plain form of a page view, with both middle flags off. Failure views and track_version_only
// need one of those flags and call track_pageview directly.
void view(UsageTracker& t, const std::string& page, const std::string& title, bool sensitive = false) {
  t.track_pageview(page, title, false, false, sensitive);
}

// The join runs even when the failure could not be reported, because track_subsystem_failed
// catches its own errors.
void track_failure(const std::string& name, const std::optional<ExceptionInfo>& e,
                   std::optional<std::int64_t> start) {
  UsageTracker& t = gt();
  guarded(t, [&] {
    track_subsystem_failed(name, e, start);
    t.join();
  });
}

// The time goes first and the success view second; an error while reporting the time is caught
// inside track_subsystem_time and does not suppress the success view. "LUMEX" gives the path
// "/lumex/success" and the title "LUMEX success".
void track_success(const std::string& name, std::optional<std::int64_t> start) {
  UsageTracker& t = gt();
  guarded(t, [&] {
    track_subsystem_time(name, start);
    view(t, "/" + lower(name) + "/success", name + " success");
    t.join();
  });
}

std::int64_t track_start(const std::string& name) {
  UsageTracker& t = gt();
  guarded(t, [&] { view(t, "/" + lower(name) + "/start", name + " start"); });
  // Read after the view is handed over, so that the tracking call does not count towards the
  // measured time, and returned even when the view failed.
  return current_time_millis();
}

void track_text(const std::string& page_prefix, const std::string& title, const std::string& msg) {
  // The line feeds are replaced before the cut, because each one grows to several characters and
  // would otherwise push the text past the limit.
  UsageTracker& t = gt();
  // An ordinary page view at info level: the driver has already logged the
  // same preview or masked summary at that level.
  guarded(t, [&] { view(t, page_prefix + limited_size_front(one_line(msg)), title); });
}

}  // namespace

// Builds the failure from its record: the bare class name, the text, and a report made of a
// heading, the stack and a closing line for the error itself.
ExceptionInfo capture_exception_info(const std::exception& error) {
  const ErrorRecord r = record_of(error);
  ExceptionInfo info;
  info.type_name = r.kind;
  // Only the bare class name: no namespace.
  if (const auto colon = info.type_name.rfind(':'); colon != std::string::npos)
    info.type_name = info.type_name.substr(colon + 1);
  info.message = py_str_of_error(error);
  info.traceback = "Traceback (most recent call last):\n" + r.stack_text;
  // Keeps the closing line from running into the last stack line. With an empty stack the
  // heading's own line feed is already there, so no blank line is added.
  if (!info.traceback.empty() && info.traceback.back() != '\n') info.traceback += '\n';
  info.traceback += traceback_line_of(error) + "\n";
  return info;
}

std::optional<ExceptionInfo> capture_exception_info() {
  // Rethrowing is the way to get a typed reference out of an exception_ptr. What is thrown is
  // caught again right here, so it does not leave the function.
  const std::exception_ptr current = std::current_exception();
  if (!current) return std::nullopt;
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return capture_exception_info(e);
  } catch (...) {
    // A thrown value that is no std::exception has no text to read, so a RuntimeError with a fixed
    // message takes its place.
    return capture_exception_info(RuntimeError(std::string(msg::kUnknownFailure)));
  }
}

std::string format_exception_info(const ExceptionInfo& info) {
  return one_line(info.traceback);
}

void track_version() {
  UsageTracker& t = gt();
  guarded(t, [&] {
    view(t, "/version/" + t.version, "Software version");
    view(t, "/package/type/" + t.package_type, "Package type");
  });
}

// Sends the version view alone, with the fourth argument set where track_version leaves it off,
// and no package type.
void track_version_only() {
  UsageTracker& t = gt();
  guarded(t, [&] { t.track_pageview("/version/" + t.version, std::string("Software version"), false, true); });
}

void track_system_info(const SystemInfo& info) {
  UsageTracker& t = gt();
  guarded(t, [&] {
    // Missing GPU facts are still reported: without a count, memory and type the views say present
    // "false", 0 GPUs, 0 GB and type "NA". Presence follows from the count alone, not from the
    // memory or the type.
    const std::int64_t gpus = info.num_gpus.value_or(0);
    const std::string gpu_memory = number_text(info.gpu_memory_in_gb.value_or(std::int64_t{0}));
    view(t, "/system/host/memory_in_gb/" + number_text(info.host_memory_in_gb), "Host memory in GB");
    view(t, "/system/host/num_cpus/" + number_text(info.num_cpus), "Number of CPUs");
    view(t, "/system/host/cpu_arch/" + t.cpu_arch, "CPU architecture");
    view(t, "/system/host/cuda/version/" + t.cuda_version, "CUDA version");
    view(t, "/system/gpu/present/" + flag(gpus > 0), "Whether GPUs are present");
    view(t, "/system/gpu/num_gpus/" + number_text(gpus), "Number of GPUs");
    view(t, "/system/gpu/memory_in_gb/" + gpu_memory, "GPU memory in GB");
    view(t, "/system/gpu/gpu_type/" + info.gpu_type.value_or("NA"), "Type of GPUs if present");
    view(t, "/system/host/os/" + host::host_system(), "Host System");
    view(t, "/system/docker/used/" + flag(host::is_in_docker()), "Whether Docker is being used");
    // Sent only inside Docker, so the number of views differs between hosts.
    if (host::is_in_docker()) view(t, "/system/docker/host/" + host::docker_host_system(), "Docker Host System");
  });
}

// Sends nothing without a start time. It does not join, since other events call it in the middle
// of their own sequence and join afterwards.
void track_subsystem_time(const std::string& subsystem_name, std::optional<std::int64_t> start_time_millis) {
  UsageTracker& t = gt();
  guarded(t, [&] {
    if (!start_time_millis) return;
    view(t, "/" + lower(subsystem_name) + "/stats/time_in_s/" + number_text(calc_delta_seconds(*start_time_millis)),
         subsystem_name + " time in seconds");
  });
}

// Reports type, message and traceback under "/exception/", then the elapsed time. It does not wait
// for the hits; track_failure adds that.
void track_subsystem_failed(const std::string& subsystem_name, const std::optional<ExceptionInfo>& exception,
                            std::optional<std::int64_t> start_time_millis) {
  UsageTracker& t = gt();
  guarded(t, [&] {
    // Thrown inside the guarded body, so a missing failure ends as one warning, with no exception
    // views and no time.
    if (!exception) throw ValueError(std::string(msg::kNoExceptionInfo));
    const std::string name = lower(subsystem_name);
    // Both texts are prepared before the first view, so an error here sends none of the three.
    const std::string message = limited_size_front(exception->message);
    const std::string traceback = limited_size_front_back(format_exception_info(*exception));
    t.track_pageview("/exception/" + name + "/type/" + exception->type_name, subsystem_name + " failure type", true);
    // Message and traceback can carry user data, so they pass through anonymize_message and are
    // marked sensitive; the class name above is sent as it is.
    t.track_pageview("/exception/" + name + "/message/" + logging::anonymize_message(message),
                     subsystem_name + " failure message", true, false, true);
    t.track_pageview("/exception/" + name + "/traceback/" + logging::anonymize_message(traceback),
                     subsystem_name + " failure traceback", true, false, true);
    track_subsystem_time(subsystem_name, start_time_millis);
  });
}

std::int64_t track_parse_start() {
  return track_start("Parse");
}

void track_parse_failed(const std::optional<ExceptionInfo>& exception, std::optional<std::int64_t> start_time_millis) {
  track_failure("Parse", exception, start_time_millis);
}

// Has its own sequence instead of track_success because the dataset's figures come first. The
// success view follows them, so an error while reporting a figure also leaves out "/parse/success"
// and the join.
void track_parse_success(const ParseStats& s) {
  UsageTracker& t = gt();
  guarded(t, [&] {
    view(t, "/parse/stats/disk_size_in_mb/" + number_text(s.disk_size_in_mb), "Dataset size in MB on disk");
    view(t, "/parse/stats/memory_size_in_mb/" + number_text(s.memory_size_in_mb), "Dataset size in MB in memory");
    view(t, "/parse/stats/num_rows/" + number_text(s.num_rows), "Number of rows");
    view(t, "/parse/stats/num_cols/" + number_text(s.num_cols), "Number of cols");
    view(t, "/parse/stats/num_int_cols/" + number_text(s.num_int_cols), "Number of int cols");
    view(t, "/parse/stats/num_str_cols/" + number_text(s.num_str_cols), "Number of str cols");
    view(t, "/parse/stats/num_real_cols/" + number_text(s.num_real_cols), "Number of real cols");
    view(t, "/parse/stats/num_bool_cols/" + number_text(s.num_bool_cols), "Number of bool cols");
    track_subsystem_time("Parse", s.start_time_millis);
    view(t, "/parse/success", "Parse success");
    t.join();
  });
}

std::int64_t track_rundriver_start(const RundriverStart& s) {
  UsageTracker& t = gt();
  guarded(t, [&] {
    view(t, "/rundriver/start", "Rundriver start");
    view(t, "/rundriver/params/classification/" + flag(s.classification), "Rundriver classification parameter");
    view(t, "/rundriver/params/num_dropped_cols/" + number_text(s.num_dropped_cols),
         "Rundriver number of dropped cols parameter");
    // An empty option leaves the view out, while a set false is reported as "false"; a default
    // RundriverStart holds a set false.
    if (s.disable_gpus) view(t, "/rundriver/params/disable_gpus/" + flag(*s.disable_gpus), "Rundriver disable GPUs parameter");
    view(t, "/rundriver/params/accuracy/" + number_text(s.accuracy), "Rundriver accuracy parameter");
    view(t, "/rundriver/params/time/" + number_text(s.ttime), "Rundriver time parameter");
    view(t, "/rundriver/params/interpretability/" + number_text(s.interpretability),
         "Rundriver interpretability parameter");
  });
  // Taken after the views, as in track_start.
  return current_time_millis();
}

std::int64_t track_lumex_start() {
  return track_start("LUMEX");
}

std::int64_t track_plotwise_start() {
  return track_start("Plotwise");
}

// The name passed to the shared helpers is lowered for the paths and kept as written in the
// titles. It has to match the one used at the start, or a subsystem's views would fall under
// different paths.
void track_rundriver_failed(const std::optional<ExceptionInfo>& e, std::optional<std::int64_t> start) {
  track_failure("Rundriver", e, start);
}
void track_lumex_failed(const std::optional<ExceptionInfo>& e, std::optional<std::int64_t> start) {
  track_failure("LUMEX", e, start);
}
void track_plotwise_failed(const std::optional<ExceptionInfo>& e, std::optional<std::int64_t> start) {
  track_failure("Plotwise", e, start);
}
void track_rundriver_success(std::optional<std::int64_t> start) {
  track_success("Rundriver", start);
}
void track_lumex_success(std::optional<std::int64_t> start) {
  track_success("LUMEX", start);
}
void track_plotwise_success(std::optional<std::int64_t> start) {
  track_success("Plotwise", start);
}

void track_rundriver_preview(const std::string& msg) {
  track_text("/rundriver/results/experiment_preview/", "Rundriver experiment preview", msg);
}

void track_rundriver_summary(const std::string& msg) {
  track_text("/rundriver/results/experiment_summary/", "Rundriver experiment summary", msg);
}

// The tag stands in both path and title: "0" gives "/rundriver/results/genes_summary0/" and
// "Rundriver features summary 0".
void track_rundriver_features(const std::string& which_msg, const std::string& msg) {
  track_text("/rundriver/results/genes_summary" + which_msg + "/", "Rundriver features summary " + which_msg, msg);
}

void track_rundriver_features(const std::string& msg) {
  track_rundriver_features("0", msg);
}

// The iteration view goes out whether or not there are scores. Each score given then adds one
// view, the validation score before the test score.
void track_rundriver_score(std::int64_t iter_num, const std::optional<std::string>& score_f_name,
                           std::optional<double> valid_score, std::optional<double> test_score) {
  UsageTracker& t = gt();
  guarded(t, [&] {
    view(t, "/rundriver/stats/iter_num/" + number_text(iter_num), "Rundriver number of evaluated iterations");
    const auto report = [&](std::optional<double> score, const char* kind, const char* title) {
      // This test comes before the one for the name, so a call without scores needs no scorer
      // name. A score without a name throws, which ends the body: the iteration view is already
      // handed over, and a test score after a failed validation score is not reached.
      if (!score) return;
      if (!score_f_name) throw ValueError(std::string(msg::kNoScorerName));
      // The scorer is lowered in the path only: "AUC" gives "/rundriver/results/valid/auc/"
      // followed by the score, under the title "Rundriver valid result AUC".
      view(t, std::string("/rundriver/results/") + kind + "/" + lower(*score_f_name) + "/" + score_text(*score),
           title + *score_f_name);
    };
    report(valid_score, "valid", "Rundriver valid result ");
    report(test_score, "test", "Rundriver test result ");
  });
}

// Joins after its view, unlike track_rundriver_stopped, which returns without waiting for pending
// hits. Neither reports an elapsed time.
void track_rundriver_aborted(std::int64_t /*start_time_millis*/) {
  UsageTracker& t = gt();
  guarded(t, [&] {
    view(t, "/rundriver/aborted", "Rundriver aborted");
    t.join();
  });
}

void track_rundriver_stopped(std::int64_t /*start_time_millis*/) {
  UsageTracker& t = gt();
  guarded(t, [&] { view(t, "/rundriver/stopped", "Rundriver stopped"); });
}

void track_lumex_event(const std::optional<std::string>& event_name) {
  track_subsystem_event(std::string("LUMEX"), event_name);
}

// Both names are required; if either is missing, the TypeError becomes a warning and no view is
// sent. Only the subsystem is lowered in the path: "LUMEX" with "Open" gives "/lumex/event/Open"
// and the title "LUMEX event Open".
void track_subsystem_event(const std::optional<std::string>& subsystem_name,
                           const std::optional<std::string>& event_name) {
  UsageTracker& t = gt();
  guarded(t, [&] {
    if (!subsystem_name || !event_name) throw TypeError(std::string(msg::kNoEventName));
    view(t, "/" + lower(*subsystem_name) + "/event/" + *event_name, *subsystem_name + " event " + *event_name);
  });
}

}  // namespace vennelcore::usage
