#pragma once
// The check that the backend an interpretation reaches is the expected one:
// with `lumex_strict_version_check` on, the cloud name the backend reports
// must equal the expected name (`lumex_cloud_name`, else the environment's
// TORVANE_SERVICE_TOKEN). The expected name is a credential: it is compared
// in constant time and never written into a message or a log.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "vennelcore/logging/core.h"

namespace vennelcore::interpretation {

// `address` is the backend's; `environment` stands in for the process
// environment when given (tests).
void check_qiro_3_connection(const std::shared_ptr<logging::Logger>& logger, const std::string& address,
                             const std::optional<std::map<std::string, std::string>>& environment = std::nullopt);

// Equal texts, in a time that depends on their lengths only.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace vennelcore::interpretation
