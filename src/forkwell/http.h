#pragma once
// The query interface: POST "/" with a JSON request naming a command list
// and one input line; the answer is the child's answer or an error, as JSON.
// Every request must carry "Authorization: Bearer <token>": it is checked
// on the headers, and a request without it is refused before its body is
// read, on a connection that then ends.
#include <cstdint>
#include <string>

#include "forkwell/manager.h"
#include "httpserve/listener.h"

namespace forkwell {

using httpserve::Listener;

struct HttpSettings {
  std::string token;
  std::int64_t timeout = 500;  // seconds
  std::size_t body_limit = 1 << 20;
  std::size_t threads = 64;
};

// Installs the handler for every method and path on `server`.
void install_query_handler(Listener& server, Manager& manager, const HttpSettings& settings);

}  // namespace forkwell
