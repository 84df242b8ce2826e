#pragma once
// Two hand exercises of the visualisation layer for an operator: nothing in
// the engine calls them; `vennel aggregate` and `vennel vis-test` do.
#include <ostream>
#include <string>

#include "vennelcore/records/record.h"

namespace vennelcore::visual {

// The address the visualisation data server listens on by default.
inline constexpr std::string_view kLocalVisServerAddress = "http://127.0.0.1:12346";

// Aggregates the frame file `file_path` as the visualisation does, into
// `data_directory`/`dataset_key`/dataset/ (the aggregation's own files), then
// prints the result's aggregated frame and mapping frame on a line each.
void load_test(const std::string& file_path, const std::string& dataset_key, std::ostream& out);

// Sends the seventeen graphic requests of the exercise (probability,
// quantile, dot, heat map, histobar, regressions, network, outliers,
// parallel coordinates, scatter, series and stats) for the aggregated frame
// `frame` (its ".agg" file, named without the ending) and prints each
// reply's record on a line. The first failure ends the run.
void vis_test(const std::string& frame, std::ostream& out, const std::string& address = std::string(kLocalVisServerAddress));

// A record's fields as one map line, "{'name': value, ...}"; a nested record
// shows as its type and identity.
std::string record_line(const records::Record& record);

}  // namespace vennelcore::visual
