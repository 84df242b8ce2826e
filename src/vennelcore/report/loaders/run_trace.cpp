/*
 * Reads the progress trace line by line, collecting traced steps as they come and remembering the
 * result of the last "done" record. The two prediction records are built after the loop, so they
 * exist even when the file or the result is missing. add_final_predictions then puts them on an
 * experiment record, which makes read_run_trace the first call.
 */
#include "vennelcore/report/loaders/run_trace.h"

#include <sstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/report/loaders/record_build.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::report {

namespace {

namespace files = experiment::files;

const Value& entry(const Value& map, std::string_view key) {
  // Static because the function returns a reference: a miss must refer to a null value that
  // outlives the call.
  static const Value none;
  if (!map.is_dict()) return none;
  const Value* v = map.find(Value(key));
  return v ? *v : none;
}

records::RecordPtr act_vs_pred(const Value& v) {
  if (v.is_dict()) {
    // A missing list and an explicit null both read as null here, and both become an empty list.
    const Value a = entry(v, "actual"), p = entry(v, "predicted");
    return build_record("ActVsPred", Value::dict({{Value("actual"), a.is_null() ? Value::list() : a},
                                                  {Value("predicted"), p.is_null() ? Value::list() : p}}));
  }
  return build_record("ActVsPred",
                      Value::dict({{Value("actual"), Value::list()}, {Value("predicted"), Value::list()}}));
}

}  // namespace

RunTrace read_run_trace(const std::string& experiment_dir) {
  RunTrace out;
  Value result;
  const std::string path = files::in_dir(experiment_dir, files::kProgressTrace);
  if (storage::is_regular_file(path)) {
    std::istringstream in(storage::read_file_bytes(path));
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      if (line.empty()) continue;
      Value rec;
      try {
        rec = parse_py_json(line);
      } catch (const Error& e) {
        throw ValueError(std::string(files::kProgressTrace) + " line " + std::to_string(n) + ": " + e.what());
      }
      const Value& type = entry(rec, "type");
      const Value& data = entry(rec, "data");
      if (!type.is_string()) continue;
      if (type.as_string() == "trace_events" && entry(data, "trace_events").is_sequence())
        for (const auto& e : entry(data, "trace_events").as_sequence())
          out.trace_events.push_back(build_record("TraceEvent", e));
      // The result may be wrapped in a message, {"data": {"data": {...}}}, or stand directly under
      // the outer "data"; the inner map wins when there is one. A later "done" line replaces an
      // earlier result.
      if (type.as_string() == "done") result = entry(data, "data").is_dict() ? entry(data, "data") : data;
    }
  }
  out.valid_act_vs_pred = act_vs_pred(entry(result, "valid_act_vs_pred"));
  out.test_act_vs_pred = act_vs_pred(entry(result, "test_act_vs_pred"));
  return out;
}

void add_final_predictions(records::Record& experiment, const RunTrace& trace) {
  experiment.set("valid_act_vs_pred", Value(trace.valid_act_vs_pred));
  experiment.set("test_act_vs_pred", Value(trace.test_act_vs_pred));
}

}  // namespace vennelcore::report
