#pragma once
// The JSON of the query interface: the request a client posts and the
// answer it gets back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "forkwell/log.h"

namespace forkwell {

struct Request {
  std::uint64_t id = 0;
  std::string method;
  Command command;  // empty when "params" or its "command" is null or absent
  std::string input;
  // Why "params" is not a query's arguments ("params" absent included);
  // empty when it is. Reported only once the method is known.
  std::string params_error;
};

// Reads the first JSON value of the body (text after it is ignored). Member
// names match exactly or, failing that, regardless of ASCII case; unknown
// members are skipped. Throws std::invalid_argument with the reader's text
// when the body is not a request.
Request decode_request(std::string_view body);

// One answer line: {"id":…,"result":…,"error":…} and a line feed; exactly
// one of `result` and `error` is set.
std::string encode_response(std::uint64_t id, const std::optional<std::string>& result,
                            const std::optional<std::string>& error);

// A JSON string as the service writes it: "<", ">" and "&" as \u003c, \u003e
// and \u0026, control characters escaped, invalid UTF-8 as U+FFFD.
std::string json_string(std::string_view text);

// A whole number of seconds in the hours-minutes-seconds form the time-out
// error prints: 500 -> "8m20s", 60 -> "1m0s", 3600 -> "1h0m0s".
std::string duration_text(std::int64_t seconds);

}  // namespace forkwell
