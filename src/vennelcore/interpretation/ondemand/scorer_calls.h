#pragma once
// The two ways an on-demand row is computed: a query to a long-lived scorer
// process kept by the process-spawning service, and a command to the host's
// vexo scoring proxy.
//
//   auto cmd = scorer_command(tmp_dir, kShapleyScript);   // {".../env/bin/python", ".../lumex_shapley_ondemand.py"}
//   Value text = query_ondemand_scorer(proxy, tmp_dir, kShapleyScript, "shapley [{...}]");
//   Value reply = post_scoring_proxy_command(proxy, tmp_dir, "dtpath", row);
//
// The service keeps one process per command line, so the priming at the end
// of an interpretation and every later query must build the command the
// same way: `scorer_command` is the one place that does, from the
// interpretation directory's absolute, lexically normal form.
#include <string>
#include <string_view>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/interpretation/ondemand/host_handles.h"

namespace vennelcore::interpretation {

inline constexpr std::string_view kShapleyScript = "lumex_shapley_ondemand.py";
inline constexpr std::string_view kKlimeScript = "lumex_klime_ondemand.py";
inline constexpr std::string_view kEnvPython = "env/bin/python";

// The interpretation directory's interpreter and the script, both absolute
// and lexically normal (a relative `tmp_dir` against the working directory).
std::vector<std::string> scorer_command(const std::string& tmp_dir, std::string_view script);

// {"method": "query", "params": {"command": ..., "input": ...}}.
Value scorer_query_payload(const std::vector<std::string>& command, const std::string& input);

// The scorer's answer text ("result"), or null when the service answered
// with a failure of its own.
Value query_ondemand_scorer(ProcessProxy& proxy, const std::string& tmp_dir, std::string_view script,
                            const std::string& input);

// "verb {...}": the one row, every column as text, as one JSON object.
std::string scoring_proxy_command_text(std::string_view verb, const framekit::Frame& row);

// The proxy's {"result", "error"} for the command on the one-row frame.
Value post_scoring_proxy_command(ProcessProxy& proxy, const std::string& tmp_dir, std::string_view verb,
                                 const framekit::Frame& row);

// A frame's rows in records orientation, as the scorers read them.
std::string records_json(const framekit::Frame& frame);

// Every column of `frame` converted to text (a missing value to its text form).
framekit::Frame text_frame(const framekit::Frame& frame);

}  // namespace vennelcore::interpretation
