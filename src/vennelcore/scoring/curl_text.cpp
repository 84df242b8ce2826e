/*
 * Renders example requests as shell text; both public functions pass their method and parameter
 * name to one builder, which wraps the JSON body in a curl here-document.
 */
#include "vennelcore/scoring/curl_text.h"

#include "vennelcore/core/pyjson.h"

namespace vennelcore::scoring {

namespace {

constexpr std::string_view kCommand =
    "curl http://127.0.0.1:9090/rpc --header \"Content-Type: application/json\" --data @- <<'EOF'";

std::string request(std::int64_t id, std::string_view method, std::string_view key, const Value& payload) {
  ValueMap params;
  params.set(Value(std::string(key)), payload);
  ValueMap body;
  body.set(Value("id"), Value(id));
  body.set(Value("method"), Value(std::string(method)));
  body.set(Value("params"), Value::dict(std::move(params)));
  // NaN is refused because JSON has no such number.
  core::JsonDumpOptions opts;
  opts.indent = 2;
  opts.ensure_ascii = true;
  opts.allow_nan = false;
  return std::string(kCommand) + "\n" + core::py_json_dumps(Value::dict(std::move(body)), opts) + "\nEOF";
}

}  // namespace

std::string make_curl_score_example(const std::vector<Value>& rows, bool lumex) {
  std::string out;
  for (std::size_t p = 0; p < rows.size(); ++p) {
    // A request ends in its "EOF" line without a line break. The break is added here, since the
    // shell needs the delimiter alone on its line. No rows give an empty text.
    if (p) out += '\n';
    out += request(static_cast<std::int64_t>(p + 1), lumex ? "score_reason_codes" : "score", "row", rows[p]);
  }
  return out;
}

std::string make_curl_score_batch_example(const std::vector<Value>& rows) {
  return request(1, "score_batch", "rows", Value::list(rows));
}

}  // namespace vennelcore::scoring
