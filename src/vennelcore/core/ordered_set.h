#pragma once
// A set that remembers the order in which its elements were first added.
// The tournaments use it to drop repeated survivors while keeping each one's
// first place.
//
// A hash map gives membership, addition and removal in constant time; a
// doubly linked list of nodes keeps the order. Nodes are shared so that a
// walk in progress keeps alive the node it last returned: removing that
// element (or appending new ones) during a forward walk does not break it,
// and the walk goes on to the removed element's former neighbour.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/repr_of.h"
#include "vennelcore/core/value.h"

namespace vennelcore::core {

inline constexpr std::string_view kSetIsEmpty = "set is empty";

template <class T, class Hash = std::hash<T>, class KeyEqual = std::equal_to<T>>
class OrderedSet {
  struct Node;
  // The links every node has; the sentinel is a bare NodeBase. `next` owns
  // the following node (null after the last one); `prev` only observes.
  struct NodeBase {
    std::shared_ptr<Node> next;
    std::weak_ptr<NodeBase> prev;
    NodeBase() = default;
    NodeBase(const NodeBase&) = delete;
    NodeBase& operator=(const NodeBase&) = delete;
    // Unlinks the owned chain one node at a time, so that dropping a long
    // set never recurses once per element.
    ~NodeBase() {
      std::shared_ptr<Node> n = std::move(next);
      while (n && n.use_count() == 1) {
        std::shared_ptr<Node> following = std::move(n->next);
        n = std::move(following);
      }
    }
  };
  struct Node : NodeBase {
    explicit Node(const T& k) : key(k) {}
    T key;
  };

 public:
  using value_type = T;

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    iterator() = default;
    reference operator*() const { return node_->key; }
    pointer operator->() const { return &node_->key; }
    // The link is read when the walk moves on, not when it starts.
    iterator& operator++() {
      node_ = node_->next;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& other) const { return node_ == other.node_; }

   private:
    friend class OrderedSet;
    explicit iterator(std::shared_ptr<Node> n) : node_(std::move(n)) {}
    std::shared_ptr<Node> node_;
  };
  using const_iterator = iterator;

  class reverse_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    reverse_iterator() = default;
    reference operator*() const { return node_->key; }
    pointer operator->() const { return &node_->key; }
    reverse_iterator& operator++() {
      node_ = step_back(node_->prev);
      return *this;
    }
    reverse_iterator operator++(int) {
      reverse_iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const reverse_iterator& other) const { return node_ == other.node_; }

   private:
    friend class OrderedSet;
    reverse_iterator(const std::weak_ptr<NodeBase>& from, const NodeBase* sentinel)
        : sentinel_(sentinel), node_(step_back(from)) {}
    // Reaching the sentinel ends the walk; so does a predecessor that was
    // removed and already freed.
    std::shared_ptr<Node> step_back(const std::weak_ptr<NodeBase>& link) const {
      std::shared_ptr<NodeBase> p = link.lock();
      if (!p || p.get() == sentinel_) return nullptr;
      return std::static_pointer_cast<Node>(p);
    }
    const NodeBase* sentinel_ = nullptr;
    std::shared_ptr<Node> node_;
  };

  OrderedSet() : end_(std::make_shared<NodeBase>()) { end_->prev = end_; }

  OrderedSet(std::initializer_list<T> items) : OrderedSet() { add_all(items); }

  // From any collection, in its order; a repeat keeps its first position.
  template <class Range>
  requires(!std::is_same_v<std::remove_cvref_t<Range>, OrderedSet> &&
           requires(const Range& r) {
             std::begin(r);
             std::end(r);
           }) explicit OrderedSet(const Range& items)
      : OrderedSet() {
    add_all(items);
  }

  OrderedSet(const OrderedSet& other) : OrderedSet() { add_all(other); }
  OrderedSet& operator=(const OrderedSet& other) {
    if (this != &other) {
      OrderedSet copy(other);
      swap(copy);
    }
    return *this;
  }
  // A moved-from set is left empty and usable.
  OrderedSet(OrderedSet&& other) noexcept : OrderedSet() { swap(other); }
  OrderedSet& operator=(OrderedSet&& other) noexcept {
    if (this != &other) {
      OrderedSet empty;
      swap(empty);
      swap(other);
    }
    return *this;
  }
  ~OrderedSet() = default;

  void swap(OrderedSet& other) noexcept {
    end_.swap(other.end_);
    map_.swap(other.map_);
  }

  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  bool contains(const T& key) const { return map_.contains(key); }

  // Appends `key` unless an equal element is present (which then keeps its
  // place and stays the stored one). Returns whether it was added.
  bool add(const T& key) {
    // The map entry comes first: hashing may fail, and must leave the set as it was.
    auto [slot, inserted] = map_.try_emplace(key, nullptr);
    if (!inserted) return false;
    std::shared_ptr<Node> node;
    try {
      node = std::make_shared<Node>(key);
    } catch (...) {
      map_.erase(slot);
      throw;
    }
    std::shared_ptr<NodeBase> last = end_->prev.lock();
    node->prev = last;
    last->next = node;
    end_->prev = node;
    slot->second = node.get();
    return true;
  }

  template <class Range>
  void add_all(const Range& items) {
    for (const auto& x : items) add(x);
  }

  // Removes the element equal to `key` when present; no error otherwise. The
  // removed node keeps its own links, for a walk that holds it.
  void discard(const T& key) {
    auto it = map_.find(key);
    if (it == map_.end()) return;
    Node* node = it->second;
    map_.erase(it);
    std::shared_ptr<NodeBase> before = node->prev.lock();
    std::shared_ptr<Node> hold = before->next;  // keeps `node` alive while relinking
    std::shared_ptr<Node> after = node->next;
    if (after) {
      after->prev = before;
    } else {
      end_->prev = before;
    }
    before->next = std::move(after);
  }

  // Removes and returns the last element, or the first when `last` is false.
  // KeyError "set is empty" on an empty set, which stays unchanged.
  T pop(bool last = true) {
    if (map_.empty()) throw KeyError(std::string(kSetIsEmpty));
    T key = last ? std::static_pointer_cast<Node>(end_->prev.lock())->key : end_->next->key;
    discard(key);
    return key;
  }

  void clear() {
    OrderedSet empty;
    swap(empty);
  }

  iterator begin() const { return iterator(end_->next); }
  iterator end() const { return iterator(); }
  reverse_iterator rbegin() const { return reverse_iterator(end_->prev, end_.get()); }
  reverse_iterator rend() const { return reverse_iterator(); }

  std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

  // "OrderedSet()" or "OrderedSet([3, 1, 2])".
  std::string repr(std::string_view type_name = "OrderedSet") const {
    std::string out(type_name);
    if (empty()) return out + "()";
    out += "([";
    bool first = true;
    for (const T& x : *this) {
      if (!first) out += ", ";
      first = false;
      out += core::repr_of(x);
    }
    return out + "])";
  }

  // Between ordered sets order matters: same size, same elements in order.
  bool operator==(const OrderedSet& other) const {
    if (size() != other.size()) return false;
    auto b = other.begin();
    for (auto a = begin(); a != end(); ++a, ++b) {
      if (!KeyEqual{}(*a, *b)) return false;
    }
    return true;
  }

  // Against any other collection order does not matter and repeats in
  // `other` collapse: both sides are compared as plain sets.
  template <class Range>
  requires(!std::is_same_v<std::remove_cvref_t<Range>, OrderedSet>) bool same_elements(
      const Range& other) const {
    std::unordered_set<T, Hash, KeyEqual> theirs;
    for (const auto& x : other) theirs.insert(x);
    if (theirs.size() != size()) return false;
    for (const T& x : *this) {
      if (!theirs.contains(x)) return false;
    }
    return true;
  }

  bool operator==(const std::unordered_set<T, Hash, KeyEqual>& other) const { return same_elements(other); }

 private:
  std::shared_ptr<NodeBase> end_;
  std::unordered_map<T, Node*, Hash, KeyEqual> map_;
};

}  // namespace vennelcore::core
