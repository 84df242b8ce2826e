#pragma once
// What an object gives the robust JSON writers (json_encoders.h) in its
// place: its explicit JSON form. Objects are never dumped wholesale, since
// their fields may hold credentials.

#include "vennelcore/core/value.h"

namespace vennelcore::system {

class JsonEncodable {
 public:
  virtual ~JsonEncodable() = default;
  virtual Value json_value() const = 0;
};

}  // namespace vennelcore::system
