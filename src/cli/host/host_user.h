#pragma once
// Our host's `User` handle: the user's JSON record store and the process
// proxy, which reaches the process-spawning service (forkwell) with the
// settings forkwell_ip, forkwell_port and forkwell_token.
//
//   HostUser user(config().get_string("data_directory"), current_user());
//   auto text = get_lumex_frame_data(user, "shapley.bin", 12, 1, "k1");
#include <string>

#include "cli/host/record_store.h"
#include "vennelcore/interpretation/ondemand/host_handles.h"

namespace vennel::host {

class HostProcessProxy final : public vennelcore::interpretation::ProcessProxy {
 public:
  std::string address() const override;
  vennelcore::Value post_query(const vennelcore::Value& body) override;
  // "dtpath" walks the interpretation's stored surrogate tree
  // (dtSurrogate.json); "ice" scores the CSV in the directory with the
  // experiment's model from the installed on-demand environment, in
  // process; "loco" is not served by this host yet and is answered with an
  // error record naming it.
  vennelcore::Value post_vexoscore_proxy(const std::string& dir, const std::string& command) override;
};

class HostUser final : public vennelcore::interpretation::User {
 public:
  HostUser(std::string data_directory, std::string user) : store_(std::move(data_directory), std::move(user)) {}
  JsonRecordStore& data() override { return store_; }
  HostProcessProxy& process_proxy() override { return proxy_; }

 private:
  JsonRecordStore store_;
  HostProcessProxy proxy_;
};

}  // namespace vennel::host
