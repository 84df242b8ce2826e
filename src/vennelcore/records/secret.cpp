#include "vennelcore/records/secret.h"

#include <string>

#include "vennelcore/core/pytext.h"
#include "vennelcore/records/messages.h"

namespace vennelcore::records {

namespace {

// Plain values nest a few levels deep; a container that holds itself is
// left as it is beyond this depth.
constexpr int kMaxRevealDepth = 256;

Value reveal_at(const Value& v, int depth, bool& changed) {
  if (depth > kMaxRevealDepth) return v;
  if (const SecretValue* s = as_secret(v)) {
    changed = true;
    return s->value();
  }
  if (v.is_sequence()) {
    const Value::List& items = v.as_sequence();
    Value::List out;
    out.reserve(items.size());
    bool any = false;
    for (const Value& item : items) out.push_back(reveal_at(item, depth + 1, any));
    if (!any) return v;
    changed = true;
    return v.is_list() ? Value::list(std::move(out)) : Value::tuple(std::move(out));
  }
  if (v.is_dict()) {
    ValueMap out;
    bool any = false;
    for (const auto& [key, item] : v.as_dict()) out.set(key, reveal_at(item, depth + 1, any));
    if (!any) return v;
    changed = true;
    return Value(std::move(out));
  }
  return v;
}

// Whether reveal_at would change `v`: a wrapped credential within its depth.
// Read without copying, so that a value without one is returned as it is.
bool holds_secret(const Value& v, int depth) {
  if (depth > kMaxRevealDepth) return false;
  if (as_secret(v) != nullptr) return true;
  if (v.is_sequence()) {
    for (const Value& item : v.as_sequence())
      if (holds_secret(item, depth + 1)) return true;
    return false;
  }
  if (v.is_dict()) {
    for (const auto& [key, item] : v.as_dict())
      if (holds_secret(item, depth + 1)) return true;
  }
  return false;
}

}  // namespace

std::string SecretValue::repr() const {
  return core::py_repr_string(text::kSecretMask);
}

bool SecretValue::equals(const core::ValueObject& other) const {
  const auto* o = dynamic_cast<const SecretValue*>(&other);
  return o != nullptr && core::py_equal(value_, o->value_);
}

std::size_t SecretValue::hash() const {
  return value_.is_hashable() ? core::ValueHash{}(value_) : 0;
}

Value SecretValue::json_value() const {
  return Value(text::kSecretMask);
}

const SecretValue* as_secret(const Value& v) {
  if (!v.is_object()) return nullptr;
  return dynamic_cast<const SecretValue*>(v.as_object().get());
}

Value wrap_secret(const Value& v) {
  if (as_secret(v) != nullptr) return v;
  return Value(std::make_shared<SecretValue>(v));
}

Value reveal(const Value& v) {
  if (!holds_secret(v, 0)) return v;
  bool changed = false;
  return reveal_at(v, 0, changed);
}

}  // namespace vennelcore::records
