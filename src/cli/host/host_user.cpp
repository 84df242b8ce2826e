#include "cli/host/host_user.h"

#include "vennelcore/core/pyjson.h"
#include "vennelcore/interpretation/ondemand/forkwell_client.h"
#include "vennelcore/interpretation/ondemand/tree_path.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/paths.h"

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

namespace {

Value failure(const std::string& message) {
  return Value::dict({{Value("result"), Value()}, {Value("error"), Value::dict({{Value("message"), Value(message)}})}});
}

}  // namespace

Value HostProcessProxy::post_vexoscore_proxy(const std::string& dir, const std::string& command) {
  const auto blank = command.find(' ');
  const std::string verb = command.substr(0, blank);
  if (verb != "dtpath") return failure("the vexo scoring proxy of this host does not serve '" + verb + "'");
  try {
    // The one row against the interpretation's stored surrogate tree.
    const std::string tree_file = vennelcore::storage::join_path(dir, "dtSurrogate.json");
    const Value tree = vennelcore::parse_py_json(vennelcore::storage::read_file_bytes(tree_file));
    const Value row = vennelcore::parse_py_json(blank == std::string::npos ? "{}" : command.substr(blank + 1));
    const std::string path = interp::dtsurrogate_path(tree, row);
    return Value::dict({{Value("result"), Value("{\"columns\":[\"dt_path\"],\"index\":[0],\"data\":[[" +
                                                vennelcore::core::py_json_quote(path) + "]]}")},
                        {Value("error"), Value("")}});
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

}  // namespace vennel::host
