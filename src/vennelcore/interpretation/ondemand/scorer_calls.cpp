/*
 * Turns a row into the text each scoring route expects and sends it. For a scorer process, the
 * command line and the input are wrapped in one payload, and query_ondemand_scorer either returns
 * a result that is not null or throws. For the proxy, the cells become strings, the records list
 * is cut down to its one object, and the reply goes back as received, so judging its error member
 * is left to the caller.
 */
#include "vennelcore/interpretation/ondemand/scorer_calls.h"

#include "framekit/pandas/frame_json.h"
#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/interpretation/ondemand/messages.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::interpretation {

std::vector<std::string> scorer_command(const std::string& tmp_dir, std::string_view script) {
  const std::string dir = storage::absolute_path(tmp_dir);
  return {storage::join_path(dir, kEnvPython), storage::join_path(dir, script)};
}

Value scorer_query_payload(const std::vector<std::string>& command, const std::string& input) {
  Value::List words;
  // Each word stays a separate list item, so a space inside a path does not split it.
  for (const auto& w : command) words.emplace_back(w);
  return Value::dict({{Value("method"), Value("query")},
                      {Value("params"), Value::dict({{Value("command"), Value::list(std::move(words))},
                                                     {Value("input"), Value(input)}})}});
}

Value query_ondemand_scorer(ProcessProxy& proxy, const std::string& tmp_dir, std::string_view script,
                            const std::string& input) {
  const std::vector<std::string> command = scorer_command(tmp_dir, script);
  const Value payload = scorer_query_payload(command, input);
  const Value reply = proxy.post_query(prepare_data_payload_proxy(payload));
  const Value* result = reply.find(Value("result"));
  // A call the service did not run (refused, not started, timed out) has no
  // answer: it fails with the service's reason rather than passing on none.
  if (!result || result->is_null()) {
    const Value* error = reply.find(Value("error"));
    const Value* message = error && error->is_dict() ? error->find(Value("message")) : nullptr;
    // The reason is picked in order: the message of an error dict, then an error that is itself a
    // non-empty string, then the fixed kNoAnswer text.
    const std::string why = message ? core::py_str(*message)
                            : error && error->is_string() && !error->as_string().empty() ? error->as_string()
                                                                                        : std::string(ondemand_msg::kNoAnswer);
    // Tested on the bare reason, because the prefix no longer stands at the start once pyformat
    // has placed it in the longer message.
    const bool refused = why.starts_with(ondemand_msg::kNotAllowedReply);
    // The last word of the command is the script's path, so the message names the script and not
    // the interpreter.
    throw RuntimeError(core::pyformat(ondemand_msg::kScorerNotRun, command.back(), proxy.address(), why) +
                       (refused ? std::string(ondemand_msg::kScorerNotAllowedHint) : std::string()));
  }
  // The pointer leads into the local reply, so the result has to be returned by value.
  return *result;
}

std::string records_json(const framekit::Frame& frame) {
  return framekit::to_json(frame, {.orient = framekit::JsonOrient::records, .index = std::nullopt});
}

// Numbers therefore appear in the JSON as quoted strings, 5 as "5". Names and column order are
// carried over unchanged.
framekit::Frame text_frame(const framekit::Frame& frame) {
  std::vector<framekit::Column> cols;
  for (std::size_t j = 0; j < frame.ncols(); ++j) cols.push_back(framekit::pandas::astype_str(frame.column(j)));
  return framekit::Frame(std::move(cols), frame.names());
}

std::string scoring_proxy_command_text(std::string_view verb, const framekit::Frame& row) {
  // The records text of one row is "[{...}]": the object inside the list is
  // sent as written, brackets inside the values kept.
  const std::string records = records_json(text_frame(row.head(1)));
  // Dropping the first and last character removes only the outer list: [{"x":"1"}] has 11
  // characters, and the 9 from position 1 are {"x":"1"}. With the verb loco, the command reads
  // loco {"x":"1"}.
  const std::string object = records.size() >= 2 ? records.substr(1, records.size() - 2) : std::string("{}");
  return std::string(verb) + " " + object;
}

Value post_scoring_proxy_command(ProcessProxy& proxy, const std::string& tmp_dir, std::string_view verb,
                                 const framekit::Frame& row) {
  // The directory is made absolute here, since a relative one would depend on the working
  // directory of the process that reads it.
  return proxy.post_vexoscore_proxy(storage::absolute_path(tmp_dir), scoring_proxy_command_text(verb, row));
}

}  // namespace vennelcore::interpretation
