#include "vennelcore/core/ordered_set.h"

#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/value.h"

using vennelcore::Value;
using vennelcore::core::OrderedSet;

namespace {
template <class S>
std::vector<int> reversed(const S& s) {
  std::vector<int> out;
  for (auto it = s.rbegin(); it != s.rend(); ++it) out.push_back(*it);
  return out;
}
}  // namespace

TEST(OrderedSet, KeepsFirstOccurrenceOrder) {
  OrderedSet<int> s(std::vector<int>{3, 1, 3, 2, 1});
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(s.to_vector(), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(reversed(s), (std::vector<int>{2, 1, 3}));
  EXPECT_TRUE(s.contains(1));
  EXPECT_FALSE(s.contains(7));

  EXPECT_FALSE(s.add(3));  // already present: does not move to the end
  EXPECT_EQ(s.to_vector(), (std::vector<int>{3, 1, 2}));

  EXPECT_TRUE(OrderedSet<int>().empty());
  EXPECT_EQ(OrderedSet<int>().begin(), OrderedSet<int>().end());
}

TEST(OrderedSet, DiscardAndPop) {
  OrderedSet<int> s{3, 1, 2};
  s.discard(3);
  EXPECT_EQ(s.to_vector(), (std::vector<int>{1, 2}));
  s.discard(42);  // absent: no error, no change
  EXPECT_EQ(s.to_vector(), (std::vector<int>{1, 2}));

  OrderedSet<int> p{5, 6, 7, 8};
  EXPECT_EQ(p.pop(), 8);
  EXPECT_EQ(p.pop(false), 5);
  EXPECT_EQ(p.to_vector(), (std::vector<int>{6, 7}));
  EXPECT_EQ(reversed(p), (std::vector<int>{7, 6}));
  p.pop();
  p.pop();
  try {
    p.pop();
    FAIL() << "no error";
  } catch (const vennelcore::KeyError& e) {
    EXPECT_EQ(e.py_str(), "'set is empty'");
  }
  EXPECT_TRUE(p.empty());
  p.add(9);  // still usable after emptying
  EXPECT_EQ(p.to_vector(), (std::vector<int>{9}));
  EXPECT_EQ(reversed(p), (std::vector<int>{9}));
}

TEST(OrderedSet, WalkSurvivesRemovalAndSeesAppends) {
  OrderedSet<int> s{1, 2, 3, 4};
  std::vector<int> seen;
  for (auto it = s.begin(); it != s.end(); ++it) {
    seen.push_back(*it);
    if (*it == 2) s.discard(2);  // the element just returned
    if (*it == 3) s.add(5);      // appended while walking
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(s.to_vector(), (std::vector<int>{1, 3, 4, 5}));

  // Removing every element as it is returned empties the set cleanly.
  OrderedSet<int> t{1, 2, 3};
  std::vector<int> order;
  for (auto it = t.begin(); it != t.end(); ++it) {
    order.push_back(*it);
    t.discard(*it);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.begin(), t.end());

  // The same for a backward walk.
  OrderedSet<int> r{1, 2, 3};
  std::vector<int> back;
  for (auto it = r.rbegin(); it != r.rend(); ++it) {
    back.push_back(*it);
    if (*it == 2) r.discard(2);
  }
  EXPECT_EQ(back, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(r.to_vector(), (std::vector<int>{1, 3}));
}

TEST(OrderedSet, EqualityAndTextForm) {
  OrderedSet<int> a{1, 2, 3};
  OrderedSet<int> b{3, 2, 1};
  EXPECT_FALSE(a == b);  // order matters between ordered sets
  EXPECT_TRUE(a == (OrderedSet<int>{1, 2, 3}));
  EXPECT_FALSE(a == (OrderedSet<int>{1, 2}));
  EXPECT_TRUE(b == (std::unordered_set<int>{1, 2, 3}));
  EXPECT_TRUE(b.same_elements(std::vector<int>{2, 1, 3, 1}));  // repeats collapse
  EXPECT_FALSE(b.same_elements(std::vector<int>{1, 2}));

  EXPECT_EQ(OrderedSet<int>().repr(), "OrderedSet()");
  EXPECT_EQ(b.repr(), "OrderedSet([3, 2, 1])");
  EXPECT_EQ((OrderedSet<std::string>{"a", "b"}).repr(), "OrderedSet(['a', 'b'])");
}

TEST(OrderedSet, ValueElementsIncludingNone) {
  OrderedSet<Value> s;
  s.add(Value("x"));
  s.add(Value());
  s.add(Value(1));
  EXPECT_FALSE(s.add(Value(true)));  // 1 == True: the stored 1 stays
  EXPECT_TRUE(s.contains(Value()));
  EXPECT_EQ(s.repr(), "OrderedSet(['x', None, 1])");
  s.discard(Value());
  EXPECT_EQ(s.repr(), "OrderedSet(['x', 1])");
  EXPECT_EQ(s.pop(), Value(1));

  // An element that cannot be hashed is refused and leaves the set unchanged.
  EXPECT_THROW(s.add(Value::list({1})), vennelcore::TypeError);
  EXPECT_EQ(s.size(), 1u);
  EXPECT_EQ(s.repr(), "OrderedSet(['x'])");
}

TEST(OrderedSet, CopiesAreIndependentAndMoveLeavesEmpty) {
  OrderedSet<int> a{1, 2};
  OrderedSet<int> c = a;
  c.add(3);
  a.discard(1);
  EXPECT_EQ(a.to_vector(), (std::vector<int>{2}));
  EXPECT_EQ(c.to_vector(), (std::vector<int>{1, 2, 3}));
  OrderedSet<int> m = std::move(c);
  EXPECT_EQ(m.to_vector(), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(c.empty());  // NOLINT(bugprone-use-after-move): moved-from stays usable
  c.add(4);
  EXPECT_EQ(c.to_vector(), (std::vector<int>{4}));
}

TEST(OrderedSet, LargeSetIsDroppedWithoutDeepRecursion) {
  OrderedSet<int> s;
  for (int i = 0; i < 1'000'000; ++i) s.add(i);
  EXPECT_EQ(s.size(), 1'000'000u);
  EXPECT_EQ(*s.rbegin(), 999'999);
  // Destruction at scope end must not recurse per node.
}
