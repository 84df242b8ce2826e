/*
 * Implements a dynamically typed value with Python's rules for access, truth, equality, order,
 * hashing and copying, plus conversion to and from JSON. Containers and objects sit behind shared
 * pointers, so several values can refer to one list or dict. Accessors check the kind first and
 * throw errors worded as Python's. Dicts keep their items in a vector in insertion order, with a
 * hash index from key to position; that index works only while equal values hash alike, so
 * equality and hashing must be changed together.
 */
#include "vennelcore/core/value.h"

#include <cmath>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::core {

namespace detail {
void raise_type_error(const std::string& message) {
  throw TypeError(message);
}
void raise_value_error(const std::string& message) {
  throw ValueError(message);
}
// Takes the key's finished repr, not a message.
void raise_key_error(const std::string& key_repr) {
  throw KeyError::with_key_repr(key_repr);
}
void raise_index_error(const std::string& message) {
  throw IndexError(message);
}
void raise_overflow_error(const std::string& message) {
  throw OverflowError(message);
}
}  // namespace detail

namespace {

// 2**63 is exact as a double while INT64_MAX is not, so range tests are written as d < 2**63 and
// not as d <= INT64_MAX.
constexpr double kTwoPow63 = 9223372036854775808.0;

// An integral double inside int64's range, as that int; used so that 1.0 and 1
// hash and compare alike.
bool double_as_int(double d, std::int64_t& out) {
  // The range is tested before the cast, since converting an out-of-range double to an integer is
  // undefined. -2**63 passes and 2**63 does not; -0.0 becomes 0.
  if (!std::isfinite(d) || d != std::floor(d) || d < -kTwoPow63 || d >= kTwoPow63) return false;
  out = static_cast<std::int64_t>(d);
  return true;
}

// Exact comparison of an int with a double (Python compares the exact values,
// so 2**53 + 1 != 2.0**53).
int compare_int_double(std::int64_t i, double d) {
  // The callers test for 0, 1 or -1, so a 2 makes each equality and order test against NaN false.
  if (std::isnan(d)) return 2;  // unordered
  // Doubles outside int64's range are settled here, which keeps the cast below defined.
  if (d >= kTwoPow63) return -1;
  if (d < -kTwoPow63) return 1;
  // Compares with the floor, then lets the fraction decide. For i = 3 and d = 3.5 the floors tie
  // and the fraction makes d larger, giving -1; for i = -3 and d = -3.5 the floor is -4, so the
  // result is 1.
  double fl = std::floor(d);
  auto di = static_cast<std::int64_t>(fl);
  if (i < di) return -1;
  if (i > di) return 1;
  return fl == d ? 0 : -1;
}

// The seed enters both shifted and plain, so the result depends on the order in which hashes are
// mixed in, as tuples need.
std::size_t mix(std::size_t seed, std::size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t hash_int(std::int64_t i) {
  return std::hash<std::int64_t>{}(i);
}

}  // namespace

// ---------------------------------------------------------------- construction

Value::Value(const char* s) {
  // Building a std::string from a null pointer is undefined, so it is refused before that.
  if (!s) detail::raise_type_error("expected a text, got a null pointer");
  data_ = std::string(s);
}

Value::Value(List items) : data_(std::make_shared<List>(std::move(items))) {}
Value::Value(ValueMap map) : data_(std::make_shared<ValueMap>(std::move(map))) {}
Value::Value(std::shared_ptr<ValueObject> obj) {
  // An empty pointer leaves data_ at its default, so a value built here as an object has a
  // non-null pointer behind it.
  if (obj) data_ = std::move(obj);
}

Value Value::list(List items) {
  return Value(std::move(items));
}
Value Value::tuple(List items) {
  Value v;
  // The List constructor makes a list, so a tuple has to set data_ itself. The box gives it a kind
  // of its own, and its items are const.
  v.data_ = TupleBox{std::make_shared<const List>(std::move(items))};
  return v;
}
Value Value::dict() {
  return Value(ValueMap{});
}
Value Value::dict(ValueMap map) {
  return Value(std::move(map));
}
Value Value::dict(std::initializer_list<std::pair<Value, Value>> items) {
  return Value(ValueMap(items));
}

void Value::throw_int_overflow() {
  detail::raise_overflow_error("Python int too large to convert to C long");
}

// Must not return: as_int and other accessors end with this call in place of a return statement.
void Value::throw_wrong_kind(const char* expected) const {
  detail::raise_type_error(std::string("expected ") + expected + ", got " + type_name());
}

void Value::throw_wrong_object() const {
  detail::raise_type_error("unexpected object of type " + type_name());
}

std::string Value::type_name() const {
  switch (kind()) {
    case ValueKind::Null:
      return "NoneType";
    case ValueKind::Bool:
      return "bool";
    case ValueKind::Int:
      return "int";
    case ValueKind::Double:
      return "float";
    case ValueKind::String:
      return "str";
    case ValueKind::Bytes:
      return "bytes";
    case ValueKind::List:
      return "list";
    case ValueKind::Tuple:
      return "tuple";
    case ValueKind::Dict:
      return "dict";
    case ValueKind::Callable:
      return "function";
    case ValueKind::Object:
      return std::get<std::shared_ptr<ValueObject>>(data_)->type_name();
  }
  return "object";
}

// A tuple is hashable only when each element is, at any depth. Objects count as hashable here;
// their own hash() has the last word.
bool Value::is_hashable() const {
  switch (kind()) {
    case ValueKind::List:
    case ValueKind::Dict:
      return false;
    case ValueKind::Tuple:
      for (const auto& e : as_tuple())
        if (!e.is_hashable()) return false;
      return true;
    default:
      return true;
  }
}

// ------------------------------------------------------------------- accessors

bool Value::as_bool() const {
  if (!is_bool()) throw_wrong_kind("bool");
  return std::get<bool>(data_);
}

std::int64_t Value::as_int() const {
  // A bool is accepted as 0 or 1, as in Python, but a double is refused even when it is whole.
  if (is_int()) return std::get<std::int64_t>(data_);
  if (is_bool()) return std::get<bool>(data_) ? 1 : 0;
  throw_wrong_kind("int");
}

double Value::as_double() const {
  if (is_double()) return std::get<double>(data_);
  // Integers beyond 2**53 in magnitude may round here, which is why mixed comparisons go through
  // compare_int_double instead.
  if (is_int()) return static_cast<double>(std::get<std::int64_t>(data_));
  if (is_bool()) return std::get<bool>(data_) ? 1.0 : 0.0;
  throw_wrong_kind("float");
}

const std::string& Value::as_string() const {
  if (!is_string()) throw_wrong_kind("str");
  return std::get<std::string>(data_);
}

const std::string& Value::as_bytes() const {
  if (!is_bytes()) throw_wrong_kind("bytes");
  return std::get<Bytes>(data_).data;
}

Value::List& Value::as_list() {
  if (!is_list()) throw_wrong_kind("list");
  // The reference leads into the shared list, so a change made through it shows in every value
  // that shares that list.
  return *std::get<std::shared_ptr<List>>(data_);
}

const Value::List& Value::as_list() const {
  if (!is_list()) throw_wrong_kind("list");
  return *std::get<std::shared_ptr<List>>(data_);
}

const Value::List& Value::as_tuple() const {
  if (!is_tuple()) throw_wrong_kind("tuple");
  return *std::get<TupleBox>(data_).items;
}

const Value::List& Value::as_sequence() const {
  if (is_list()) return *std::get<std::shared_ptr<List>>(data_);
  if (is_tuple()) return *std::get<TupleBox>(data_).items;
  throw_wrong_kind("list or tuple");
}

ValueMap& Value::as_dict() {
  if (!is_dict()) throw_wrong_kind("dict");
  return *std::get<std::shared_ptr<ValueMap>>(data_);
}

const ValueMap& Value::as_dict() const {
  if (!is_dict()) throw_wrong_kind("dict");
  return *std::get<std::shared_ptr<ValueMap>>(data_);
}

const std::string& Value::as_callable() const {
  if (!is_callable()) throw_wrong_kind("function");
  return std::get<CallableRef>(data_).name;
}

const std::shared_ptr<ValueObject>& Value::as_object() const {
  if (!is_object()) throw_wrong_kind("object");
  return std::get<std::shared_ptr<ValueObject>>(data_);
}

bool Value::truthy() const {
  switch (kind()) {
    case ValueKind::Null:
      return false;
    case ValueKind::Bool:
      return std::get<bool>(data_);
    case ValueKind::Int:
      return std::get<std::int64_t>(data_) != 0;
    case ValueKind::Double:
      // -0.0 is false and NaN is true, since NaN differs from 0.0.
      return std::get<double>(data_) != 0.0;
    case ValueKind::String:
    case ValueKind::Bytes:
    case ValueKind::List:
    case ValueKind::Tuple:
    case ValueKind::Dict:
      return size() != 0;
    default:
      return true;
  }
}

std::size_t Value::size() const {
  switch (kind()) {
    case ValueKind::String: {
      // Python counts code points, not UTF-8 bytes.
      std::size_t n = 0;
      // Counts the bytes that are not continuation bytes: an e with an acute accent is C3 A9 and
      // counts once. The whole text is scanned on each call.
      for (unsigned char c : std::get<std::string>(data_))
        if ((c & 0xC0) != 0x80) ++n;
      return n;
    }
    case ValueKind::Bytes:
      return std::get<Bytes>(data_).data.size();
    case ValueKind::List:
    case ValueKind::Tuple:
      return as_sequence().size();
    case ValueKind::Dict:
      return as_dict().size();
    default:
      detail::raise_type_error("object of type '" + type_name() + "' has no len()");
  }
}

// ------------------------------------------------------------------- sequences

const Value& Value::at(std::int64_t index) const {
  if (!is_sequence()) detail::raise_type_error("'" + type_name() + "' object is not subscriptable");
  const List& items = as_sequence();
  auto n = static_cast<std::int64_t>(items.size());
  // Negative indexes count from the end: with three items, -1 becomes 2 and -3 becomes 0, while -4
  // becomes -1 and fails the range test.
  std::int64_t i = index < 0 ? index + n : index;
  if (i < 0 || i >= n) detail::raise_index_error(type_name() + " index out of range");
  return items[static_cast<std::size_t>(i)];
}

Value& Value::at(std::int64_t index) {
  // This overload hands out a writable element, so tuples are refused even for a caller that only
  // reads. Reading a tuple element needs the const overload.
  if (is_tuple()) detail::raise_type_error("'tuple' object does not support item assignment");
  if (!is_list()) detail::raise_type_error("'" + type_name() + "' object is not subscriptable");
  List& items = as_list();
  auto n = static_cast<std::int64_t>(items.size());
  std::int64_t i = index < 0 ? index + n : index;
  if (i < 0 || i >= n) detail::raise_index_error("list index out of range");
  return items[static_cast<std::size_t>(i)];
}

void Value::append(Value v) {
  if (!is_list()) detail::raise_type_error("'" + type_name() + "' object has no attribute 'append'");
  as_list().push_back(std::move(v));
}

void Value::extend(const Value& items) {
  if (!is_list()) detail::raise_type_error("'" + type_name() + "' object has no attribute 'extend'");
  if (!items.is_sequence()) detail::raise_type_error("'" + items.type_name() + "' object is not iterable");
  // Copy first: extending a list by itself must not read what it appends.
  List copy = items.as_sequence();
  List& mine = as_list();
  mine.insert(mine.end(), copy.begin(), copy.end());
}

// ------------------------------------------------------------------------ dict

bool Value::contains(const Value& key) const {
  if (is_dict()) return as_dict().contains(key);
  // Sequences are searched linearly with py_equal, so looking for 1 also finds 1.0. The dict
  // branch uses the index and throws on an unhashable key.
  if (is_sequence()) {
    for (const auto& e : as_sequence())
      if (py_equal(e, key)) return true;
    return false;
  }
  detail::raise_type_error("argument of type '" + type_name() + "' is not iterable");
}

const Value& Value::get(const Value& key) const {
  // A missing key throws KeyError; the overload with a fallback returns a copy of the value found
  // or of the fallback.
  return as_dict().at(key);
}

Value Value::get(const Value& key, const Value& fallback) const {
  const Value* v = as_dict().find(key);
  return v ? *v : fallback;
}

const Value* Value::find(const Value& key) const {
  // Null when the key is absent. The pointer leads into the dict's item vector, so adding or
  // erasing entries can invalidate it.
  return as_dict().find(key);
}

void Value::set(const Value& key, Value value) {
  as_dict().set(key, std::move(value));
}

bool Value::erase(const Value& key) {
  return as_dict().erase(key);
}

// ---------------------------------------------------------------- copy & hash

namespace {

// Python's deepcopy: each container is copied once, so shared containers stay
// shared in the copy and a container that holds itself copies into one that
// holds its copy. Lists and dicts are recorded before their items are copied;
// a tuple after (a cycle through a tuple always passes a list or a dict).
using CopyMemo = std::unordered_map<const void*, Value>;

Value deep_copy_with(const Value& v, CopyMemo& memo) {
  const void* id = v.identity();
  // Values without shared storage have no identity and bypass the memo.
  if (id != nullptr) {
    if (auto it = memo.find(id); it != memo.end()) return it->second;
  }
  switch (v.kind()) {
    case ValueKind::List: {
      Value out = Value::list();
      // The memo entry and out share one list, so items appended below also show through the entry
      // that a cycle finds.
      memo.emplace(id, out);
      for (const auto& e : v.as_sequence()) out.append(deep_copy_with(e, memo));
      return out;
    }
    case ValueKind::Tuple: {
      Value::List items;
      items.reserve(v.as_sequence().size());
      for (const auto& e : v.as_sequence()) items.push_back(deep_copy_with(e, memo));
      // Copying the items may already have copied this tuple. For t = ([t],), the list's copy
      // reaches t again and records a tuple t2 holding the new list; the outer call must return
      // that t2, or the list would hold one copy and the caller get another.
      if (auto it = memo.find(id); it != memo.end()) return it->second;
      Value out = Value::tuple(std::move(items));
      memo.emplace(id, out);
      return out;
    }
    case ValueKind::Dict: {
      Value out{ValueMap{}};
      memo.emplace(id, out);
      for (const auto& [k, e] : v.as_dict()) out.set(deep_copy_with(k, memo), deep_copy_with(e, memo));
      return out;
    }
    case ValueKind::Object: {
      auto copy = v.as_object()->clone();
      // When clone() gives no copy, the result shares the original object.
      Value out = copy ? Value(std::move(copy)) : v;
      memo.emplace(id, out);
      return out;
    }
    default:
      return v;
  }
}

}  // namespace

Value Value::deep_copy() const {
  // The memo lives for one call, so sharing is kept within a single copy but not between two
  // separate calls.
  CopyMemo memo;
  return deep_copy_with(*this, memo);
}

std::size_t Value::hash() const {
  switch (kind()) {
    case ValueKind::Null:
      return 0x5bd1e995U;
    case ValueKind::Bool:
      // True equals 1 as a key, so it must have the hash of 1.
      return hash_int(std::get<bool>(data_) ? 1 : 0);
    case ValueKind::Int:
      return hash_int(std::get<std::int64_t>(data_));
    case ValueKind::Double: {
      double d = std::get<double>(data_);
      std::int64_t i = 0;
      // 1.0 takes the hash of 1. A double that fails this test equals no int64, so its own hash
      // cannot break the match with integers.
      if (double_as_int(d, i)) return hash_int(i);
      return std::hash<double>{}(d);
    }
    case ValueKind::String:
      // find_str looks up by string_view, so this must agree with the hash of a bare view; the
      // standard guarantees that for std::hash of equal text.
      return std::hash<std::string>{}(std::get<std::string>(data_));
    case ValueKind::Bytes:
      // Text and bytes with the same content are unequal, and mixing in a seed keeps their hashes
      // from simply coinciding.
      return mix(0xb17e5, std::hash<std::string>{}(std::get<Bytes>(data_).data));
    case ValueKind::Tuple: {
      std::size_t h = 0x345678U;
      // An unhashable element throws from its own hash() call, so a tuple holding a list fails
      // with the list's type in the message.
      for (const auto& e : as_tuple()) h = mix(h, e.hash());
      return h;
    }
    case ValueKind::Callable:
      return mix(0xca11, std::hash<std::string>{}(std::get<CallableRef>(data_).name));
    case ValueKind::Object:
      return as_object()->hash();
    case ValueKind::List:
    case ValueKind::Dict:
      break;
  }
  detail::raise_type_error("unhashable type: '" + type_name() + "'");
}

// Calls f with the shared pointer behind a container or object, or with an empty pointer for the
// other kinds. The pointer types differ from case to case, so f must be generic, yet it must
// return one type for all of them because the return type is deduced.
template <class F>
decltype(auto) Value::with_container_owner(F&& f) const {
  switch (kind()) {
    case ValueKind::List:
      return f(std::get<std::shared_ptr<List>>(data_));
    case ValueKind::Tuple:
      return f(std::get<TupleBox>(data_).items);
    case ValueKind::Dict:
      return f(std::get<std::shared_ptr<ValueMap>>(data_));
    case ValueKind::Object:
      return f(std::get<std::shared_ptr<ValueObject>>(data_));
    default:
      return f(std::shared_ptr<const void>());
  }
}

const void* Value::identity() const {
  // The address tells containers apart only while they live. A caller that stores it longer needs
  // shared_identity, which holds the owner so that the address cannot be reused.
  return with_container_owner([](const auto& owner) -> const void* { return owner.get(); });
}

std::shared_ptr<const void> Value::shared_identity() const {
  return with_container_owner([](const auto& owner) { return std::shared_ptr<const void>(owner); });
}

std::size_t ValueHash::operator()(const Value& v) const {
  return v.hash();
}
bool ValueKeyEqual::operator()(const Value& a, const Value& b) const {
  // Keys match by Python equality, so 1, 1.0 and True name the same entry.
  return py_equal(a, b);
}
bool ValueKeyEqual::operator()(const Value& a, std::string_view b) const {
  return a.is_string() && a.as_string() == b;
}

// ------------------------------------------------------------------------ JSON

nlohmann::ordered_json Value::to_json() const {
  using J = nlohmann::ordered_json;
  switch (kind()) {
    case ValueKind::Null:
      return nullptr;
    case ValueKind::Bool:
      return std::get<bool>(data_);
    case ValueKind::Int:
      return std::get<std::int64_t>(data_);
    case ValueKind::Double:
      return std::get<double>(data_);
    case ValueKind::String:
      return std::get<std::string>(data_);
    case ValueKind::Bytes: {
      const std::string& s = std::get<Bytes>(data_).data;
      return J::binary(std::vector<std::uint8_t>(s.begin(), s.end()));
    }
    case ValueKind::List:
    case ValueKind::Tuple: {
      J arr = J::array();
      for (const auto& e : as_sequence()) arr.push_back(e.to_json());
      return arr;
    }
    case ValueKind::Dict: {
      J obj = J::object();
      // JSON keys must be text, so others take their Python str form. Distinct keys with the same
      // text, such as 1 and "1", end up in one entry with the later value.
      for (const auto& [k, v] : as_dict()) obj[k.is_string() ? k.as_string() : py_str(k)] = v.to_json();
      return obj;
    }
    case ValueKind::Callable:
    case ValueKind::Object:
      break;
  }
  detail::raise_type_error("Object of type " + type_name() + " is not JSON serializable");
}

Value Value::from_json(const nlohmann::ordered_json& j) {
  using T = nlohmann::ordered_json::value_t;
  switch (j.type()) {
    case T::null:
    case T::discarded:
      return {};
    case T::boolean:
      return j.get<bool>();
    case T::number_integer:
      return j.get<std::int64_t>();
    case T::number_unsigned: {
      auto u = j.get<std::uint64_t>();
      // Integers above INT64_MAX turn into doubles and may lose low digits: 2**63 + 1 becomes
      // 9223372036854775808.0.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<double>(u);
      return static_cast<std::int64_t>(u);
    }
    case T::number_float:
      return j.get<double>();
    case T::string:
      return j.get<std::string>();
    case T::binary: {
      const auto& b = j.get_binary();
      return bytes(std::string(b.begin(), b.end()));
    }
    case T::array: {
      List out;
      out.reserve(j.size());
      for (const auto& e : j) out.push_back(from_json(e));
      return list(std::move(out));
    }
    case T::object: {
      ValueMap out;
      for (const auto& [k, v] : j.items()) out.set(Value(k), from_json(v));
      return Value(std::move(out));
    }
  }
  return {};
}

// ----------------------------------------------------------------- comparisons

namespace {

// Python stops a comparison that nests this deep (two distinct containers
// that hold themselves compare forever otherwise).
constexpr int kMaxCompareDepth = 1000;

bool equal_at(const Value& a, const Value& b, int depth) {
  if (depth > kMaxCompareDepth) throw RecursionError("maximum recursion depth exceeded in comparison");
  // Numbers are compared before the kind test, since 1 and 1.0 are equal although their kinds
  // differ.
  if (a.is_number() && b.is_number()) {
    if (a.is_double() && b.is_double()) return a.as_double() == b.as_double();
    if (a.is_double()) return compare_int_double(b.as_int(), a.as_double()) == 0;
    if (b.is_double()) return compare_int_double(a.as_int(), b.as_double()) == 0;
    return a.as_int() == b.as_int();
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ValueKind::Null:
      return true;
    case ValueKind::String:
      return a.as_string() == b.as_string();
    case ValueKind::Bytes:
      return a.as_bytes() == b.as_bytes();
    case ValueKind::List:
    case ValueKind::Tuple: {
      // One and the same container equals itself without a look at its elements. That ends the
      // descent for a list that holds itself, and holds even when an element is NaN.
      if (a.identity() == b.identity()) return true;
      const auto& x = a.as_sequence();
      const auto& y = b.as_sequence();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!equal_at(x[i], y[i], depth + 1)) return false;
      return true;
    }
    case ValueKind::Dict: {
      if (a.identity() == b.identity()) return true;
      const auto& x = a.as_dict();
      const auto& y = b.as_dict();
      if (x.size() != y.size()) return false;
      // With equal sizes, finding each key of x in y is enough; the order of entries plays no
      // part.
      for (const auto& [k, v] : x) {
        const Value* w = y.find(k);
        if (!w || !equal_at(v, *w, depth + 1)) return false;
      }
      return true;
    }
    case ValueKind::Callable:
      return a.as_callable() == b.as_callable();
    case ValueKind::Object:
      return a.as_object()->equals(*b.as_object());
    default:
      return false;
  }
}

}  // namespace

bool py_equal(const Value& a, const Value& b) {
  return equal_at(a, b, 0);
}

bool py_less(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_double() && b.is_double()) return a.as_double() < b.as_double();
    // The helper takes the integer first, so a < b with a double on the left means that the
    // integer b compares greater, hence 1.
    if (a.is_double()) return compare_int_double(b.as_int(), a.as_double()) == 1;
    if (b.is_double()) return compare_int_double(a.as_int(), b.as_double()) == -1;
    return a.as_int() < b.as_int();
  }
  if (a.kind() == b.kind()) {
    switch (a.kind()) {
      case ValueKind::String:
        return a.as_string() < b.as_string();
      case ValueKind::Bytes:
        return a.as_bytes() < b.as_bytes();
      case ValueKind::List:
      case ValueKind::Tuple: {
        const auto& x = a.as_sequence();
        const auto& y = b.as_sequence();
        std::size_t n = std::min(x.size(), y.size());
        // Only the first unequal pair is ordered: (1, 2) is less than (1, 3), and later elements
        // of mixed kinds are never reached. When one is a prefix of the other, the shorter is
        // less.
        for (std::size_t i = 0; i < n; ++i)
          if (!py_equal(x[i], y[i])) return py_less(x[i], y[i]);
        return x.size() < y.size();
      }
      default:
        break;
    }
  }
  // Reached for mixed kinds that are not both numbers, and for kinds without an order such as None
  // and dicts, even when both sides are equal.
  detail::raise_type_error("'<' not supported between instances of '" + a.type_name() + "' and '" +
                           b.type_name() + "'");
}

// -------------------------------------------------------------------- ValueMap

ValueMap::ValueMap(std::initializer_list<Item> items) {
  // A repeated key keeps its first position and takes the last value.
  for (const auto& [k, v] : items) set(k, v);
}

bool ValueMap::contains(const Value& key) const {
  return find(key) != nullptr;
}

const Value* ValueMap::find(const Value& key) const {
  if (!key.is_hashable()) key.hash();  // raises Python's "unhashable type" error
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &items_[it->second].second;
}

const Value* ValueMap::find_str(std::string_view key) const {
  // Searches with the view itself, so no temporary Value is built for the key.
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &items_[it->second].second;
}

Value* ValueMap::find(const Value& key) {
  // Dropping const is allowed because this overload runs on a non-const map.
  return const_cast<Value*>(static_cast<const ValueMap&>(*this).find(key));
}

const Value& ValueMap::at(const Value& key) const {
  const Value* v = find(key);
  if (!v) detail::raise_key_error(py_repr(key));
  return *v;
}

Value& ValueMap::at(const Value& key) {
  Value* v = find(key);
  if (!v) detail::raise_key_error(py_repr(key));
  return *v;
}

Value& ValueMap::operator[](const Value& key) {
  // An existing entry keeps the key it was created with: after a store under 1, a store under 1.0
  // changes the value and leaves the key 1.
  if (Value* v = find(key)) return *v;
  // items_.size() is the position that the next line fills, so the index entry must be made before
  // the item is added. The reference returned may not outlive the next insertion or erase.
  index_.emplace(key, items_.size());
  items_.emplace_back(key, Value());
  return items_.back().second;
}

void ValueMap::set(const Value& key, Value value) {
  (*this)[key] = std::move(value);
}

bool ValueMap::erase(const Value& key) {
  if (!key.is_hashable()) key.hash();
  auto it = index_.find(key);
  if (it == index_.end()) return false;
  // The position is read first, since erasing the index entry invalidates the iterator.
  std::size_t pos = it->second;
  index_.erase(it);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
  // Items behind the gap have moved down by one. Erasing b from a, b, c moves c from 2 to 1, and
  // without this step its index entry would point past the end. The cost grows with the number of
  // items behind the erased one.
  reindex_from(pos);
  return true;
}

void ValueMap::clear() {
  // The items and the index must be emptied together, or the index would hold positions that no
  // longer exist.
  items_.clear();
  index_.clear();
}

void ValueMap::reindex_from(std::size_t start) {
  // Each remaining item still has its index entry, so the assignment overwrites positions and adds
  // no keys.
  for (std::size_t i = start; i < items_.size(); ++i) index_[items_[i].first] = i;
}

std::vector<Value> ValueMap::keys() const {
  std::vector<Value> out;
  out.reserve(items_.size());
  // Copied in insertion order, so the result stays usable when the map changes afterwards.
  for (const auto& [k, v] : items_) out.push_back(k);
  return out;
}

std::vector<Value> ValueMap::values() const {
  std::vector<Value> out;
  out.reserve(items_.size());
  for (const auto& [k, v] : items_) out.push_back(v);
  return out;
}

}  // namespace vennelcore::core
