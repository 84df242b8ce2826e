#include "cli/host/host_user.h"

#include "vennelcore/core/pyjson.h"
#include "vennelcore/interpretation/ondemand/forkwell_client.h"

namespace vennel::host {

using vennelcore::Value;
namespace interp = vennelcore::interpretation;

std::string HostProcessProxy::address() const {
  return interp::forkwell_address();
}

Value HostProcessProxy::post_query(const Value& body) {
  const std::string a = address();
  return interp::decode_forkwell_reply(a, interp::post_forkwell(a, interp::forkwell_token(), vennelcore::py_json_dumps(body)));
}

Value HostProcessProxy::post_vexoscore_proxy(const std::string& /*dir*/, const std::string& command) {
  const std::string verb = command.substr(0, command.find(' '));
  return Value::dict({{Value("result"), Value()},
                      {Value("error"), Value::dict({{Value("message"),
                                                     Value("the vexo scoring proxy of this host does not serve '" +
                                                           verb + "'")}})}});
}

}  // namespace vennel::host
