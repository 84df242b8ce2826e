#include "vennelcore/interpretation/ondemand/scorer_calls.h"

#include "framekit/pandas/frame_json.h"
#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::interpretation {

std::vector<std::string> scorer_command(const std::string& tmp_dir, std::string_view script) {
  const std::string dir = storage::absolute_path(tmp_dir);
  return {storage::join_path(dir, kEnvPython), storage::join_path(dir, script)};
}

Value scorer_query_payload(const std::vector<std::string>& command, const std::string& input) {
  Value::List words;
  for (const auto& w : command) words.emplace_back(w);
  return Value::dict({{Value("method"), Value("query")},
                      {Value("params"), Value::dict({{Value("command"), Value::list(std::move(words))},
                                                     {Value("input"), Value(input)}})}});
}

Value query_ondemand_scorer(ProcessProxy& proxy, const std::string& tmp_dir, std::string_view script,
                            const std::string& input) {
  const Value payload = scorer_query_payload(scorer_command(tmp_dir, script), input);
  const Value reply = proxy.post_query(prepare_data_payload_proxy(payload));
  const Value* result = reply.find(Value("result"));
  return result ? *result : Value();
}

std::string records_json(const framekit::Frame& frame) {
  return framekit::to_json(frame, {.orient = framekit::JsonOrient::records, .index = std::nullopt});
}

framekit::Frame text_frame(const framekit::Frame& frame) {
  std::vector<framekit::Column> cols;
  for (std::size_t j = 0; j < frame.ncols(); ++j) cols.push_back(framekit::pandas::astype_str(frame.column(j)));
  return framekit::Frame(std::move(cols), frame.names());
}

std::string scoring_proxy_command_text(std::string_view verb, const framekit::Frame& row) {
  // The records text of one row is "[{...}]": the object inside the list is
  // sent as written, brackets inside the values kept.
  const std::string records = records_json(text_frame(row.head(1)));
  const std::string object = records.size() >= 2 ? records.substr(1, records.size() - 2) : std::string("{}");
  return std::string(verb) + " " + object;
}

Value post_scoring_proxy_command(ProcessProxy& proxy, const std::string& tmp_dir, std::string_view verb,
                                 const framekit::Frame& row) {
  return proxy.post_vexoscore_proxy(storage::absolute_path(tmp_dir), scoring_proxy_command_text(verb, row));
}

}  // namespace vennelcore::interpretation
