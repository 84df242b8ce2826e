#pragma once
// The package's "run_http_client.sh" requests: curl posting JSON bodies
// {"id", "method", "params"} to the HTTP server at 127.0.0.1:9090/rpc,
// each body in a here-document whose delimiter is quoted, so nothing in a
// sample value is expanded by the shell.
#include <string>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::scoring {

// One "score" (with `lumex`, "score_reason_codes") request per row, ids from 1.
std::string make_curl_score_example(const std::vector<Value>& rows, bool lumex = false);
// One "score_batch" request, id 1, carrying every row.
std::string make_curl_score_batch_example(const std::vector<Value>& rows);

}  // namespace vennelcore::scoring
