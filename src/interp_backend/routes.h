#pragma once
// The stand-in's REST interface: the requests the interpretation client makes,
// every answer JSON. A path the client sends for a file or directory must lie
// within the root directory given at start-up (otherwise 400).

#include <string>

#include <httplib.h>

#include "interp_backend/store.h"

namespace interp_backend {

struct ServerSettings {
  std::string root;        // absolute
  std::string cloud_name;  // answered by 3/Cloud
  std::string log_path;    // optional line log of the requests and jobs
  int nthreads = 2;        // threads of one model fit
  // The largest request body; a POST body read past it is answered 413.
  std::size_t body_limit = std::size_t{256} << 20;
};

void install_routes(httplib::Server& server, Store& store, const ServerSettings& settings);

// The JSON text of the answer to a body over `limit` bytes.
std::string too_large(std::size_t limit);
// The answer to a request without the backend's token: 401, JSON.
void refuse_unauthorised(httplib::Response& res);

}  // namespace interp_backend
