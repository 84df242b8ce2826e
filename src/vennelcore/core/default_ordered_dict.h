#pragma once
// An insertion-ordered map whose indexed read of a missing key stores and
// returns a fresh value made by its factory. Code that groups by key (genes
// per column, gains and times per gene, a gene's info lists) appends to
// `d[key]` and later walks the keys in the order they first appeared.
//
// The factory is a small function object: `V operator()() const` plus
// `std::string repr() const` for the text form. The named factories below are
// stateless, so a saved map restores with the same factory; a
// `FunctionFactory` wraps any callable for ad-hoc use (not saveable).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <cereal/access.hpp>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/repr_of.h"
#include "vennelcore/core/value.h"

namespace vennelcore::core {

inline constexpr std::string_view kFactoryNotCallable = "first argument must be callable";

// Factories of fresh Values, printed as the types they make.
struct ListFactory {
  core::Value operator()() const { return core::Value::list(); }
  std::string repr() const { return "<class 'list'>"; }
  bool operator==(const ListFactory&) const = default;
};
struct DictFactory {
  core::Value operator()() const { return core::Value::dict(); }
  std::string repr() const { return "<class 'dict'>"; }
  bool operator==(const DictFactory&) const = default;
};
struct IntFactory {
  core::Value operator()() const { return core::Value(0); }
  std::string repr() const { return "<class 'int'>"; }
  bool operator==(const IntFactory&) const = default;
};
struct FloatFactory {
  core::Value operator()() const { return core::Value(0.0); }
  std::string repr() const { return "<class 'float'>"; }
  bool operator==(const FloatFactory&) const = default;
};

// A value-initialised V (an empty vector, a zero). For typed maps such as
// DefaultOrderedDict<std::string, std::vector<double>, ValueInitFactory<...>>.
template <class V>
struct ValueInitFactory {
  V operator()() const { return V{}; }
  std::string repr() const {
    if constexpr (std::is_same_v<V, bool>)
      return "<class 'bool'>";
    else if constexpr (std::is_integral_v<V>)
      return "<class 'int'>";
    else if constexpr (std::is_floating_point_v<V>)
      return "<class 'float'>";
    else if constexpr (std::is_same_v<V, std::string>)
      return "<class 'str'>";
    else if constexpr (requires(V v) { v.push_back(v.front()); })
      return "<class 'list'>";
    else
      return "<factory>";
  }
  bool operator==(const ValueInitFactory&) const = default;
};

// Any callable. An empty one counts as "not callable" and is refused when the
// map is built. Copies share nothing but the callable's own state.
template <class V>
struct FunctionFactory {
  std::function<V()> fn;
  std::string name = "<function>";
  V operator()() const { return fn(); }
  std::string repr() const { return name; }
  explicit operator bool() const { return static_cast<bool>(fn); }
};

namespace detail {

using core::repr_of;

template <class T>
T deep_copy_of(const T& x) {
  if constexpr (requires {
                  { x.deep_copy() } -> std::convertible_to<T>;
                }) {
    return x.deep_copy();
  } else {
    return x;  // typed values own their contents already
  }
}

template <class F>
bool factory_is_callable(const F& f) {
  if constexpr (std::is_constructible_v<bool, const F&>) {
    return static_cast<bool>(f);
  } else {
    return true;
  }
}

}  // namespace detail

template <class K, class V, class F = FunctionFactory<V>, class Hash = std::hash<K>,
          class KeyEqual = std::equal_to<K>>
class DefaultOrderedDict {
 public:
  using key_type = K;
  using mapped_type = V;
  using factory_type = F;
  using value_type = std::pair<const K, V>;
  using iterator = typename std::list<value_type>::iterator;
  using const_iterator = typename std::list<value_type>::const_iterator;

  // The factory of missing values; none means a miss is a KeyError. A plain
  // field: replacing it affects later misses, copies and text forms only.
  std::optional<F> default_factory;

  DefaultOrderedDict() = default;

  explicit DefaultOrderedDict(std::optional<F> factory) : default_factory(checked(std::move(factory))) {}

  // Entries are taken in the given order; a repeated key keeps its first
  // place and takes the later value, as storing one by one does.
  DefaultOrderedDict(std::optional<F> factory, std::initializer_list<std::pair<K, V>> entries)
      : DefaultOrderedDict(std::move(factory)) {
    for (const auto& [k, v] : entries) set(k, v);
  }

  template <class Range>
  requires requires(const Range& r) {
    std::begin(r);
    std::end(r);
  }
  DefaultOrderedDict(std::optional<F> factory, const Range& entries)
      : DefaultOrderedDict(std::move(factory)) {
    update(entries);
  }

  DefaultOrderedDict(const DefaultOrderedDict& other)
      : default_factory(other.default_factory), items_(other.items_) {
    reindex();
  }
  DefaultOrderedDict& operator=(const DefaultOrderedDict& other) {
    if (this != &other) {
      DefaultOrderedDict copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  // std::list keeps its nodes on move, so the index stays valid.
  DefaultOrderedDict(DefaultOrderedDict&&) noexcept = default;
  DefaultOrderedDict& operator=(DefaultOrderedDict&&) noexcept = default;
  ~DefaultOrderedDict() = default;

  // The indexed read: the stored value, or a fresh one from the factory,
  // stored under `key` at the end of the order. The reference is to the
  // stored value, so appending through it changes the entry.
  V& operator[](const K& key) {
    if (auto it = index_.find(key); it != index_.end()) return it->second->second;
    return missing(key);
  }

  // What a miss does: KeyError carrying the key without a factory; otherwise
  // the factory runs once, and only if it succeeds is its value stored.
  V& missing(const K& key) {
    if (!default_factory) throw KeyError::with_key_repr(detail::repr_of(key));
    V made = (*default_factory)();
    return insert_new(key, std::move(made));
  }

  // Reads that never call the factory.
  V& at(const K& key) {
    if (V* v = find(key)) return *v;
    throw KeyError::with_key_repr(detail::repr_of(key));
  }
  const V& at(const K& key) const {
    if (const V* v = find(key)) return *v;
    throw KeyError::with_key_repr(detail::repr_of(key));
  }
  V* find(const K& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  const V* find(const K& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  bool contains(const K& key) const { return index_.contains(key); }

  // Store: a present key keeps its place (and its first key object).
  void set(const K& key, V value) {
    if (auto it = index_.find(key); it != index_.end()) {
      it->second->second = std::move(value);
    } else {
      insert_new(key, std::move(value));
    }
  }

  bool erase(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    items_.erase(it->second);
    index_.erase(it);
    return true;
  }

  // Stores every (key, value) pair of `entries` in its order.
  template <class Range>
  void update(const Range& entries) {
    for (const auto& [k, v] : entries) set(k, v);
  }

  void clear() {
    index_.clear();
    items_.clear();
  }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  std::vector<K> keys() const {
    std::vector<K> out;
    out.reserve(items_.size());
    for (const auto& kv : items_) out.push_back(kv.first);
    return out;
  }
  std::vector<V> values() const {
    std::vector<V> out;
    out.reserve(items_.size());
    for (const auto& kv : items_) out.push_back(kv.second);
    return out;
  }

  // Shallow copy: same factory, same entries in order. Values that share
  // (Values holding lists) stay shared with this map.
  DefaultOrderedDict copy() const { return *this; }

  // Deep copy: same factory, keys and values copied all the way down.
  DefaultOrderedDict deep_copy() const {
    DefaultOrderedDict out(default_factory);
    for (const auto& [k, v] : items_) out.insert_new(detail::deep_copy_of(k), detail::deep_copy_of(v));
    return out;
  }

  // "OrderedDefaultDict(<factory>, DefaultOrderedDict([(k, v), ...]))".
  std::string repr() const {
    std::string base = "DefaultOrderedDict(";
    if (!items_.empty()) {
      base += "[";
      bool first = true;
      for (const auto& [k, v] : items_) {
        if (!first) base += ", ";
        first = false;
        base += "(" + detail::repr_of(k) + ", " + detail::repr_of(v) + ")";
      }
      base += "]";
    }
    base += ")";
    return "OrderedDefaultDict(" + (default_factory ? default_factory->repr() : std::string("None")) + ", " +
           base + ")";
  }

  // Ordered comparison, as between two ordered maps; factories are not compared.
  bool operator==(const DefaultOrderedDict& other) const {
    if (size() != other.size()) return false;
    auto a = items_.begin();
    for (auto b = other.items_.begin(); b != other.items_.end(); ++a, ++b) {
      if (!KeyEqual{}(a->first, b->first) || !(a->second == b->second)) return false;
    }
    return true;
  }

  // Saved as: whether there is a factory, the entry count, then the entries
  // in order. The factory's type is part of the map's type, so a stateless
  // named factory needs nothing more; restoring stores the entries one by one.
  template <class Archive>
  void save(Archive& ar) const {
    static_assert(std::is_empty_v<F>, "only maps with a stateless factory can be saved");
    const bool has_factory = default_factory.has_value();
    const auto count = static_cast<std::uint64_t>(items_.size());
    ar(has_factory);
    ar(count);
    for (const auto& [k, v] : items_) {
      ar(k);
      ar(v);
    }
  }
  template <class Archive>
  void load(Archive& ar) {
    static_assert(std::is_empty_v<F>, "only maps with a stateless factory can be loaded");
    bool has_factory = false;
    std::uint64_t count = 0;
    ar(has_factory);
    ar(count);
    clear();
    default_factory = has_factory ? std::optional<F>(F{}) : std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
      K k{};
      V v{};
      ar(k);
      ar(v);
      set(k, std::move(v));
    }
  }

 private:
  static std::optional<F> checked(std::optional<F> factory) {
    if (factory && !detail::factory_is_callable(*factory)) throw TypeError(std::string(kFactoryNotCallable));
    return factory;
  }

  V& insert_new(const K& key, V value) {
    items_.emplace_back(key, std::move(value));
    auto last = std::prev(items_.end());
    try {
      index_.emplace(last->first, last);
    } catch (...) {
      items_.pop_back();
      throw;
    }
    return last->second;
  }

  void reindex() {
    index_.clear();
    index_.reserve(items_.size());
    for (auto it = items_.begin(); it != items_.end(); ++it) index_.emplace(it->first, it);
  }

  std::list<value_type> items_;
  std::unordered_map<K, iterator, Hash, KeyEqual> index_;
};

// The usual grouping map of the engine: Value keys, Value lists appended to.
using ValueListDict = DefaultOrderedDict<core::Value, core::Value, ListFactory>;

}  // namespace vennelcore::core

// cereal's generic map functions also match this class (it has a
// `mapped_type`); its own save/load are the ones to use.
namespace cereal {
template <class Archive, class K, class V, class F, class Hash, class KeyEqual>
struct specialize<Archive, vennelcore::core::DefaultOrderedDict<K, V, F, Hash, KeyEqual>,
                  cereal::specialization::member_load_save> {};
}  // namespace cereal
