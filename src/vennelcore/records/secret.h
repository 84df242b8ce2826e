#pragma once
// A credential as it sits in a record's dump. The dump must carry the real
// value (the server needs it, and a dump loads back into the same record),
// but every text form of a dump can reach a log: so the value travels
// wrapped, its text forms and its JSON form show only the mask, and the
// wire (to_wire, JSON and msgpack to the server) and `load` unwrap it.

#include <cstddef>
#include <memory>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/system/json_encodable.h"

namespace vennelcore::records {

class SecretValue final : public core::ValueObject, public system::JsonEncodable {
 public:
  explicit SecretValue(Value value) : value_(std::move(value)) {}
  const Value& value() const { return value_; }

  std::string type_name() const override { return "Secret"; }
  // The mask, quoted as the masked text forms show it: '**********'.
  std::string repr() const override;
  // Two wrappers are equal when what they hold is.
  bool equals(const core::ValueObject& other) const override;
  std::size_t hash() const override;
  Value json_value() const override;

 private:
  Value value_;
};

// `v` wrapped (a value already wrapped stays as it is).
Value wrap_secret(const Value& v);
// The value with every wrapped credential inside it (at any depth of lists,
// tuples and maps) replaced by what it holds; `v` itself when it holds none.
Value reveal(const Value& v);
// The wrapper inside `v`, or nullptr.
const SecretValue* as_secret(const Value& v);

}  // namespace vennelcore::records
