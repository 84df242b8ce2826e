#pragma once
// The engine's client of the process-spawning service (forkwell): one POST
// of a JSON body to the service's "/", with the service's token as a bearer
// header. Used by the priming at the end of an interpretation and by the
// host's process proxy for on-demand queries.
//
//   ForkwellReply r = post_forkwell(forkwell_address(), forkwell_token(), body);
//
// The client sets no time-out of its own: a child that outlasts the
// service's time-out is answered by the service with an error record.
#include <string>

#include "vennelcore/core/value.h"

namespace vennelcore::interpretation {

// "http://" + forkwell_ip + ":" + forkwell_port, read from the settings now.
std::string forkwell_address();
// The setting forkwell_token ("" for none: no header is sent).
std::string forkwell_token();

struct ForkwellReply {
  long status = 0;
  std::string body;
};

// Fails (RuntimeError naming the address) when the service cannot be
// reached, or, with a `timeout` in seconds above 0, does not answer within
// it; any status is returned as it came.
ForkwellReply post_forkwell(const std::string& address, const std::string& token, const std::string& body,
                            double timeout = 0);

// The query answer {"id", "result", "error"} of a reply: RuntimeError for a
// status other than 200 or a body that is not JSON.
Value decode_forkwell_reply(const std::string& address, const ForkwellReply& reply);

}  // namespace vennelcore::interpretation
