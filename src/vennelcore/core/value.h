#pragma once
// The engine's dynamic value: what a setting, a keyword map, a model parameter
// or a record dump holds. It mirrors the handful of Python types those places
// use, with Python's sharing rules: copying a Value copies a reference to its
// list, tuple or dict, never the container itself (use deep_copy() for that).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vennelcore::core {

class Value;
class ValueMap;

// Anything the engine hands around inside a Value without it being one of the
// plain kinds (value records, estimators, ...). Printed by its own text form.
class ValueObject {
 public:
  virtual ~ValueObject() = default;
  // Python's type name, as messages print it ("ValueRecord").
  virtual std::string type_name() const = 0;
  // The text form `repr()` gives; also what py_str prints unless str() says otherwise.
  virtual std::string repr() const = 0;
  virtual std::string str() const { return repr(); }
  // Equality and hash default to identity, as for a plain Python object.
  virtual bool equals(const ValueObject& other) const { return this == &other; }
  virtual std::size_t hash() const { return std::hash<const void*>{}(this); }
  // A deep copy of the object; nullptr means the object is shared by deep_copy().
  virtual std::shared_ptr<ValueObject> clone() const { return nullptr; }
};

// Raw bytes (Python `bytes`), kept apart from text.
struct Bytes {
  std::string data;
  bool operator==(const Bytes&) const = default;
};

// A registered function known by its name; printed by that name.
struct CallableRef {
  std::string name;
  bool operator==(const CallableRef&) const = default;
};

enum class ValueKind { Null, Bool, Int, Double, String, Bytes, List, Tuple, Dict, Callable, Object };

struct ValueHash {
  // Text looks a string key up without a Value made of it.
  using is_transparent = void;
  std::size_t operator()(const Value& v) const;
  // The hash of the string Value holding `s`.
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// Key equality for maps: Python equality (1, 1.0 and True are one key).
struct ValueKeyEqual {
  using is_transparent = void;
  bool operator()(const Value& a, const Value& b) const;
  // Text equals a string key of the same characters, no other key.
  bool operator()(const Value& a, std::string_view b) const;
  bool operator()(std::string_view a, const Value& b) const { return (*this)(b, a); }
};

class Value {
 public:
  using List = std::vector<Value>;
  using Map = ValueMap;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T v) : data_(checked_int(v)) {}
  template <std::floating_point T>
  Value(T v) : data_(static_cast<double>(v)) {}
  // A null pointer is refused (TypeError-kind) rather than read.
  Value(const char* s);
  Value(char* s) : Value(static_cast<const char*>(s)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(Bytes b) : data_(std::move(b)) {}
  Value(CallableRef c) : data_(std::move(c)) {}
  // A list (Python `list`).
  Value(List items);
  Value(ValueMap map);
  Value(std::shared_ptr<ValueObject> obj);
  template <class T>
  requires(std::derived_from<T, ValueObject> && !std::same_as<T, ValueObject>) Value(std::shared_ptr<T> obj)
      : Value(std::static_pointer_cast<ValueObject>(std::move(obj))) {}
  // No implicit pointer-to-bool surprises.
  template <class T>
  Value(T*) = delete;
  Value(char) = delete;

  static Value none() { return {}; }
  static Value list(List items = {});
  static Value list(std::initializer_list<Value> items) { return list(List(items)); }
  static Value tuple(List items = {});
  static Value tuple(std::initializer_list<Value> items) { return tuple(List(items)); }
  static Value dict();
  static Value dict(ValueMap map);
  static Value dict(std::initializer_list<std::pair<Value, Value>> items);
  static Value bytes(std::string data) { return Value(Bytes{std::move(data)}); }
  static Value callable(std::string name) { return Value(CallableRef{std::move(name)}); }

  ValueKind kind() const { return static_cast<ValueKind>(data_.index()); }
  // Python's type name: "NoneType", "bool", "int", "float", "str", "bytes",
  // "list", "tuple", "dict", "function", or the object's own.
  std::string type_name() const;

  bool is_null() const { return kind() == ValueKind::Null; }
  bool is_bool() const { return kind() == ValueKind::Bool; }
  // Strictly int (bools are not ints here; use is_integral() for either).
  bool is_int() const { return kind() == ValueKind::Int; }
  bool is_integral() const { return is_int() || is_bool(); }
  bool is_double() const { return kind() == ValueKind::Double; }
  // bool, int or float: what Python arithmetic accepts.
  bool is_number() const { return is_integral() || is_double(); }
  bool is_string() const { return kind() == ValueKind::String; }
  bool is_bytes() const { return kind() == ValueKind::Bytes; }
  bool is_list() const { return kind() == ValueKind::List; }
  bool is_tuple() const { return kind() == ValueKind::Tuple; }
  // list or tuple.
  bool is_sequence() const { return is_list() || is_tuple(); }
  bool is_dict() const { return kind() == ValueKind::Dict; }
  bool is_callable() const { return kind() == ValueKind::Callable; }
  bool is_object() const { return kind() == ValueKind::Object; }
  // Hashable as Python says: scalars, and tuples of hashables.
  bool is_hashable() const;

  // Accessors throw a TypeError-kind error naming the expected and actual type.
  bool as_bool() const;
  // int, or bool as 0/1.
  std::int64_t as_int() const;
  // float, int or bool, as Python's float() of them.
  double as_double() const;
  const std::string& as_string() const;
  const std::string& as_bytes() const;
  // The shared list; changes are seen by every copy.
  List& as_list();
  const List& as_list() const;
  const List& as_tuple() const;
  // Elements of a list or a tuple.
  const List& as_sequence() const;
  ValueMap& as_dict();
  const ValueMap& as_dict() const;
  const std::string& as_callable() const;
  const std::shared_ptr<ValueObject>& as_object() const;
  template <class T>
  std::shared_ptr<T> as_object() const {
    auto p = std::dynamic_pointer_cast<T>(as_object());
    if (!p) throw_wrong_object();
    return p;
  }

  // Python truthiness (empty containers, 0, "" and None are false).
  bool truthy() const;

  // len(): list, tuple, dict, str (code points, as Python counts), bytes.
  std::size_t size() const;
  bool empty() const { return size() == 0; }

  // Sequence element with Python's negative indices; IndexError-kind when out of range.
  const Value& at(std::int64_t index) const;
  // Lists only (tuples are immutable: TypeError-kind).
  Value& at(std::int64_t index);
  void append(Value v);
  void extend(const Value& items);

  // Dict access.
  bool contains(const Value& key) const;
  // KeyError-kind when absent.
  const Value& get(const Value& key) const;
  Value get(const Value& key, const Value& fallback) const;
  // nullptr when absent.
  const Value* find(const Value& key) const;
  void set(const Value& key, Value value);
  bool erase(const Value& key);

  // Containers copied all the way down; objects copied when they can clone.
  Value deep_copy() const;

  // Python's hash: equal values (1, 1.0, True) hash alike. TypeError-kind for
  // unhashable values ("unhashable type: 'list'").
  std::size_t hash() const;

  // Conversion to nlohmann JSON. Ints stay ints, floats floats; tuples become
  // arrays; bytes become JSON binary (what msgpack calls bin); dict keys that
  // are not strings become their py_str. Callables and objects have no JSON
  // form (TypeError-kind, Python's "Object of type X is not JSON serializable").
  nlohmann::ordered_json to_json() const;
  // Unsigned numbers beyond int64 become floats; binary becomes bytes.
  static Value from_json(const nlohmann::ordered_json& j);

  // Identity of the shared container (or object), for cycle checks; nullptr for scalars.
  const void* identity() const;
  // The same identity as an owner of the container (or object): it keeps the
  // container alive, as a copy of this value would; empty for scalars.
  std::shared_ptr<const void> shared_identity() const;

 private:
  template <class T>
  static std::int64_t checked_int(T v) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      if (v > static_cast<T>(std::numeric_limits<std::int64_t>::max())) throw_int_overflow();
    }
    return static_cast<std::int64_t>(v);
  }
  [[noreturn]] static void throw_int_overflow();
  [[noreturn]] void throw_wrong_object() const;
  [[noreturn]] void throw_wrong_kind(const char* expected) const;
  // f(the owner of the container or object), or f(an empty owner) for a scalar.
  template <class F>
  decltype(auto) with_container_owner(F&& f) const;

  struct TupleBox {
    std::shared_ptr<const List> items;
  };
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, std::shared_ptr<List>,
               TupleBox, std::shared_ptr<ValueMap>, CallableRef, std::shared_ptr<ValueObject>>
      data_;
};

// An insertion-ordered dict keyed by any hashable Value. Lookup is hashed;
// erase is linear (rare in the engine). Re-setting a key keeps its original
// key object and position, as Python's dict does.
class ValueMap {
 public:
  using Item = std::pair<Value, Value>;
  using iterator = std::vector<Item>::iterator;
  using const_iterator = std::vector<Item>::const_iterator;

  ValueMap() = default;
  ValueMap(std::initializer_list<Item> items);

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  bool contains(const Value& key) const;
  // nullptr when the key is absent.
  const Value* find(const Value& key) const;
  Value* find(const Value& key);
  // find(Value(key)) without making the Value (a settings read's form).
  const Value* find_str(std::string_view key) const;
  // Throws a KeyError-kind error (message: the key's repr) when absent.
  const Value& at(const Value& key) const;
  Value& at(const Value& key);
  // Inserts None first when absent, as C++ maps do.
  Value& operator[](const Value& key);
  void set(const Value& key, Value value);
  // Returns whether the key was present.
  bool erase(const Value& key);
  void clear();

  const Item& item(std::size_t i) const { return items_[i]; }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  std::vector<Value> keys() const;
  std::vector<Value> values() const;

 private:
  void reindex_from(std::size_t start);
  std::vector<Item> items_;
  std::unordered_map<Value, std::size_t, ValueHash, ValueKeyEqual> index_;
};

// Python's `==` (1 == 1.0 == True, lists and tuples never equal each other,
// nan != nan, dict equality ignores order).
bool py_equal(const Value& a, const Value& b);
inline bool operator==(const Value& a, const Value& b) {
  return py_equal(a, b);
}

// Python's `<` for what it orders: numbers, strings, bytes, and lists/tuples
// element-wise (same kind). TypeError-kind otherwise, with Python's message
// "'<' not supported between instances of 'str' and 'int'".
bool py_less(const Value& a, const Value& b);

namespace detail {
// Raise the engine's error kinds (vennelcore/core/errors.h) without this
// header pulling that one in.
[[noreturn]] void raise_type_error(const std::string& message);
[[noreturn]] void raise_value_error(const std::string& message);
// Takes the key's repr: str() of a KeyError is the quoted key.
[[noreturn]] void raise_key_error(const std::string& key_repr);
[[noreturn]] void raise_index_error(const std::string& message);
[[noreturn]] void raise_overflow_error(const std::string& message);
}  // namespace detail

}  // namespace vennelcore::core

namespace vennelcore {
using core::Bytes;
using core::CallableRef;
using core::Value;
using core::ValueKind;
using core::ValueMap;
using core::ValueObject;
}  // namespace vennelcore

template <>
struct std::hash<vennelcore::core::Value> {
  std::size_t operator()(const vennelcore::core::Value& v) const { return v.hash(); }
};
