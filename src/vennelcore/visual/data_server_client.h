#pragma once
// The client of the visualisation data server: one graphic request posted as
// JSON to the server's address followed by "/", its reply decoded, a failed
// status raised as VisDataServerException and an error report in the reply
// raised as a general error. A post blocks until the reply is in or the
// connection fails: it sets no time limit and makes no second attempt.
#include <optional>
#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/value.h"

namespace vennelcore::visual {

VZ_DEFINE_ERROR_KIND(VisDataServerException, Exception);

class VisDataServerClient {
 public:
  // None: every post fails.
  explicit VisDataServerClient(std::optional<std::string> address);
  virtual ~VisDataServerClient() = default;

  // Posts `data` (a {"req": {"graphic": …, "data": …}} request) and gives the
  // decoded reply: null, or a reply whose "error" member, if any, is null.
  core::Value post(const core::Value& data) const;

  const std::optional<std::string>& address() const { return address_; }

 private:
  std::optional<std::string> address_;
};

}  // namespace vennelcore::visual
