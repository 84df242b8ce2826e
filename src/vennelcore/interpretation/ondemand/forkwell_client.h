#pragma once
// The engine's client of the process-spawning service (forkwell): one POST
// of a JSON body to the service's "/", with the service's token as a bearer
// header. Used by the priming at the end of an interpretation and by the
// host's process proxy for on-demand queries.
//
//   ForkwellReply r = post_forkwell(forkwell_address(), forkwell_token(), body);
//
// The client waits at most `kForkwellClientTimeout` seconds: a hung scorer
// then fails the one request instead of holding the caller's thread, and
// since the service's own time-out is longer by default, the service's
// answer for an ordinary slow child still arrives first.
#include <string>

#include "vennelcore/core/value.h"

namespace vennelcore::interpretation {

inline constexpr double kForkwellClientTimeout = 450;
inline constexpr double kForkwellConnectTimeout = 10;

// "http://" + forkwell_ip + ":" + forkwell_port, read from the settings now.
std::string forkwell_address();
// The setting forkwell_token ("" for none: no header is sent).
std::string forkwell_token();

struct ForkwellReply {
  long status = 0;
  std::string body;
};

// Fails (RuntimeError naming the address) when the service cannot be
// reached or does not answer in time; any status is returned as it came.
ForkwellReply post_forkwell(const std::string& address, const std::string& token, const std::string& body,
                            double timeout = kForkwellClientTimeout);

// The query answer {"id", "result", "error"} of a reply: RuntimeError for a
// status other than 200 or a body that is not JSON.
Value decode_forkwell_reply(const std::string& address, const ForkwellReply& reply);

}  // namespace vennelcore::interpretation
