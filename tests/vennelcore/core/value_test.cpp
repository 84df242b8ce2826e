/*
 * Exercises Value, a dynamically typed value that follows Python's rules, and ValueMap, the
 * ordered map keyed by such values. Small values are built, then their kinds, access errors,
 * copies, equality, hashes, ordering and JSON form are checked against what Python would give.
 * Much of it rests on two ideas: copies of a container share one object until deep_copy splits
 * them, and equal keys must hash alike for lookups to work. Each test builds its own values, so
 * the tests do not depend on their order.
 */
#include "vennelcore/core/value.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include <utility>
#include <nlohmann/json.hpp>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::core {
namespace {

TEST(Value, ConstructorsPickThePythonKind) {
  EXPECT_TRUE(Value().is_null());
  EXPECT_TRUE(Value(nullptr).is_null());
  EXPECT_TRUE(Value(true).is_bool());
  EXPECT_TRUE(Value(3).is_int());
  EXPECT_TRUE(Value(std::int64_t{3}).is_int());
  EXPECT_TRUE(Value(3u).is_int());
  EXPECT_TRUE(Value(2.5f).is_double());
  EXPECT_TRUE(Value("text").is_string());
  EXPECT_TRUE(Value(std::string("text")).is_string());
  EXPECT_TRUE(Value(std::string_view("text")).is_string());
  EXPECT_TRUE(Value::bytes("x").is_bytes());
  EXPECT_TRUE(Value(Value::List{1, 2}).is_list());
  EXPECT_TRUE(Value::tuple({1}).is_tuple());
  EXPECT_TRUE(Value::dict().is_dict());
  EXPECT_TRUE(Value::callable("f").is_callable());
  EXPECT_EQ(Value::tuple().type_name(), "tuple");
  EXPECT_EQ(Value(1.0).type_name(), "float");
  EXPECT_EQ(Value().type_name(), "NoneType");
  // The largest uint64 exceeds int64, so construction throws instead of wrapping to -1. from_json
  // differs: it turns the same number into a float.
  EXPECT_THROW(Value(std::numeric_limits<std::uint64_t>::max()), OverflowError);
}

TEST(Value, WrongKindAccessIsATypeErrorNamingBoth) {
  try {
    (void)Value("a").as_int();
    // Reached only when the call above returns normally; without it a missing exception would let
    // the test pass.
    ADD_FAILURE();
  } catch (const TypeError& e) {
    EXPECT_EQ(e.message(), "expected int, got str");
  }
  EXPECT_THROW((void)Value(1).as_string(), TypeError);
  EXPECT_THROW((void)Value::tuple({1}).as_list(), TypeError);
  EXPECT_THROW((void)Value::list({1}).as_dict(), TypeError);
  // Python's numeric tower: a bool is an int, an int is a float.
  EXPECT_EQ(Value(true).as_int(), 1);
  EXPECT_EQ(Value(3).as_double(), 3.0);
  // The tower runs one way: even a whole float such as 3.0 is not narrowed to an int.
  EXPECT_THROW((void)Value(3.0).as_int(), TypeError);
}

TEST(Value, CopiesShareContainersAndDeepCopyDoesNot) {
  Value a = Value::list({1, Value::dict({{"k", 1}})});
  Value b = a;
  // The append goes through b, yet a grows from two elements to three, because both handles refer
  // to one list.
  b.append(2);
  EXPECT_EQ(a.size(), 3u);
  Value c = a.deep_copy();
  // Changes the dict nested in the copy. The original still prints 'k': 1, so deep_copy must have
  // copied the inner container as well as the outer list.
  c.at(1).set("k", 99);
  c.append(3);
  EXPECT_EQ(py_repr(a), "[1, {'k': 1}, 2]");
  EXPECT_EQ(py_repr(c), "[1, {'k': 99}, 2, 3]");
  EXPECT_EQ(a.identity(), b.identity());
  EXPECT_NE(a.identity(), c.identity());
}

TEST(Value, DeepCopyKeepsSharingAndCyclesAsPythonDoes) {
  // A list shared under two keys stays one list in the copy.
  Value shared = Value::list({1});
  Value d = Value::dict({{"a", shared}, {"b", shared}});
  Value c = d.deep_copy();
  EXPECT_EQ(c.get("a").identity(), c.get("b").identity());
  EXPECT_NE(c.get("a").identity(), shared.identity());
  // A list that holds itself (directly, and through a tuple) copies into one
  // that holds its copy.
  Value self = Value::list({1});
  // From here the list is its own element 1, and the next append puts it inside a tuple at index
  // 2. A deep copy must remember containers it has already begun, or it would never finish.
  self.append(self);
  self.append(Value::tuple({self}));
  Value s = self.deep_copy();
  EXPECT_NE(s.identity(), self.identity());
  EXPECT_EQ(s.at(1).identity(), s.identity());
  // Going through const picks the reading overload of at; asking a tuple for an element through a
  // non-const Value is refused with TypeError.
  EXPECT_EQ(std::as_const(s).at(2).at(0).identity(), s.identity());
  // Walking the elements would lead back to the same list without end, so this can only succeed by
  // treating an identical container as equal.
  EXPECT_TRUE(py_equal(self, self));
  // Two distinct self-holding lists compare until Python's depth limit.
  EXPECT_THROW((void)py_equal(self, s), RecursionError);
  self.at(1) = Value();  // break the cycles so the test does not leak them
  // Each list is held by itself twice, at index 1 and through the tuple at index 2, so both slots
  // of both lists must be cleared.
  s.at(1) = Value();
  self.at(2) = Value();
  s.at(2) = Value();
}

TEST(Value, SequenceAccessFollowsPython) {
  Value l = Value::list({"a", "b", "c"});
  EXPECT_EQ(l.at(-1), Value("c"));
  l.at(0) = "z";
  EXPECT_EQ(py_repr(l), "['z', 'b', 'c']");
  try {
    (void)l.at(3);
    ADD_FAILURE();
  } catch (const IndexError& e) {
    EXPECT_EQ(e.message(), "list index out of range");
  }
  Value t = Value::tuple({1});
  EXPECT_THROW(t.at(0) = 2, TypeError);
  EXPECT_THROW(t.append(2), TypeError);
  EXPECT_EQ(static_cast<const Value&>(t).at(-1), Value(1));
  // The source grows while it is being read. The result must be 3 + 3 = 6 elements, not an endless
  // loop over newly added ones.
  l.extend(l);
  EXPECT_EQ(l.size(), 6u);
  EXPECT_EQ(Value("é😀").size(), 2u);  // code points, as len() counts
  EXPECT_TRUE(l.contains("b"));
}

TEST(Value, PythonEqualityAcrossNumericKinds) {
  EXPECT_EQ(Value(1), Value(1.0));
  EXPECT_EQ(Value(1), Value(true));
  EXPECT_EQ(Value(0.0), Value(false));
  EXPECT_FALSE(Value(1) == Value("1"));
  EXPECT_FALSE(Value::list({1}) == Value::tuple({1}));
  EXPECT_EQ(Value::list({1, Value::tuple({2.0})}), Value::list({1.0, Value::tuple({2})}));
  EXPECT_FALSE(Value(std::nan("")) == Value(std::nan("")));
  // Exact: 2**53 + 1 is not the float 2**53.
  EXPECT_FALSE(Value(std::int64_t{9007199254740993}) == Value(9007199254740992.0));
  EXPECT_EQ(Value(std::int64_t{9007199254740992}), Value(9007199254740992.0));
  // Converting int64 max to double rounds it up to 9223372036854775808.0, so a comparison made in
  // double would wrongly call these equal.
  EXPECT_FALSE(Value(std::numeric_limits<std::int64_t>::max()) == Value(9223372036854775808.0));
  // Dict equality ignores order.
  EXPECT_EQ(Value::dict({{"a", 1}, {"b", 2}}), Value::dict({{"b", 2}, {"a", 1}}));
  EXPECT_EQ(Value::callable("f"), Value::callable("f"));
  EXPECT_EQ(Value::bytes("x"), Value::bytes("x"));
  EXPECT_FALSE(Value::bytes("x") == Value("x"));
}

TEST(Value, HashAgreesWithEquality) {
  EXPECT_EQ(Value(1).hash(), Value(1.0).hash());
  EXPECT_EQ(Value(1).hash(), Value(true).hash());
  // A tuple's hash must build on hashes that agree across numeric kinds, since (1, 'a') equals
  // (1.0, 'a').
  EXPECT_EQ(Value::tuple({1, "a"}).hash(), Value::tuple({1.0, "a"}).hash());
  try {
    (void)Value::list({}).hash();
    ADD_FAILURE();
  } catch (const TypeError& e) {
    EXPECT_EQ(e.message(), "unhashable type: 'list'");
  }
  EXPECT_THROW((void)Value::tuple({Value::dict()}).hash(), TypeError);
  // 1, 1.0 and true collapse into one entry and the string "1" stays apart, which leaves two.
  std::unordered_set<Value> set{Value(1), Value(1.0), Value(true), Value("1")};
  EXPECT_EQ(set.size(), 2u);
}

TEST(ValueMap, KeepsInsertionOrderAndPythonKeys) {
  Value d = Value::dict();
  d.set("b", 1);
  d.set(2, "two");
  d.set(Value::tuple({1, "x"}), Value());
  // True equals 1, and no key 1 or 1.0 is present yet, so this adds a fourth entry instead of
  // replacing one.
  d.set(true, "bool");
  d.set(2.0, "float two");  // same key as 2: the first key object stays
  EXPECT_EQ(py_repr(d), "{'b': 1, 2: 'float two', (1, 'x'): None, True: 'bool'}");
  EXPECT_TRUE(d.contains(1));  // True and 1 are one key
  // The key is found although its stored value is None; a missing key without a default would
  // raise KeyError instead.
  EXPECT_EQ(d.get(Value::tuple({1.0, "x"})), Value());
  EXPECT_EQ(d.get("missing", 5), Value(5));
  EXPECT_EQ(d.find("missing"), nullptr);
  EXPECT_TRUE(d.erase("b"));
  EXPECT_FALSE(d.erase("b"));
  d.set("b", 3);  // re-added at the end
  EXPECT_EQ(py_repr(d), "{2: 'float two', (1, 'x'): None, True: 'bool', 'b': 3}");
  EXPECT_EQ(d.get(2), Value("float two"));  // lookups still right after an erase
  EXPECT_EQ(d.get(true), Value("bool"));
  EXPECT_THROW(d.set(Value::list({}), 1), TypeError);
  try {
    (void)d.get("nope");
    ADD_FAILURE();
  } catch (const KeyError& e) {
    // The message is the repr of the key, so a string key shows its quotes while the integer 7
    // below shows none.
    EXPECT_EQ(e.py_str(), "'nope'");
  }
  try {
    (void)d.get(7);
    ADD_FAILURE();
  } catch (const KeyError& e) {
    EXPECT_EQ(e.py_str(), "7");
  }
}

// find_str looks a text key up without making a Value of it: it finds the
// string key of those characters and nothing else (a bytes key, a number).
TEST(ValueMap, FindStrFindsOnlyTheStringKey) {
  ValueMap m;
  m.set(Value::bytes("raw"), Value(1));
  m.set(Value(7), Value(2));
  m.set(Value("a key longer than the short-string buffer"), Value(3));
  m.set(Value(""), Value(4));
  EXPECT_EQ(m.find_str("raw"), nullptr);
  EXPECT_EQ(m.find_str("7"), nullptr);
  // ASSERT stops the test here on a null result, because the next line dereferences the pointer.
  ASSERT_NE(m.find_str("a key longer than the short-string buffer"), nullptr);
  EXPECT_EQ(*m.find_str("a key longer than the short-string buffer"), Value(3));
  ASSERT_NE(m.find_str(""), nullptr);
  EXPECT_EQ(*m.find_str(""), Value(4));
  // The bytes key and this string key have the same characters but are unequal, so both entries
  // exist side by side, and the erase below removes just the string one.
  m.set(Value("raw"), Value(5));
  EXPECT_EQ(*m.find_str("raw"), Value(5));
  EXPECT_TRUE(m.erase(Value("raw")));
  EXPECT_EQ(m.find_str("raw"), nullptr);
  EXPECT_EQ(*m.find_str(""), Value(4));  // still found after the erase moved the index
}

TEST(Value, PyLessOrdersWhatPythonOrders) {
  EXPECT_TRUE(py_less(Value(1), Value(1.5)));
  EXPECT_TRUE(py_less(Value(false), Value(1)));
  // Strings compare by character code, not alphabetically without case: "B" is 0x42 and "a" is
  // 0x61.
  EXPECT_TRUE(py_less(Value("B"), Value("a")));
  EXPECT_TRUE(py_less(Value::tuple({1, "a"}), Value::tuple({1, "b"})));
  // When one list is a prefix of the other, the shorter one is less.
  EXPECT_TRUE(py_less(Value::list({1}), Value::list({1, 0})));
  try {
    py_less(Value("a"), Value(1));
    ADD_FAILURE();
  } catch (const TypeError& e) {
    EXPECT_EQ(e.message(), "'<' not supported between instances of 'str' and 'int'");
  }
}

TEST(Value, JsonConversionKeepsIntAndFloat) {
  Value v = Value::dict({{"i", 1},
                         {"f", 1.0},
                         {"t", Value::tuple({1, "x"})},
                         {"n", Value()},
                         {"b", true},
                         {7, "int key"},
                         {Value::tuple({1, 2}), "tuple key"}});
  // The ordered JSON type keeps insertion order, which the exact text below relies on. JSON keys
  // must be strings, so 7 becomes "7" and the tuple key becomes its repr.
  nlohmann::ordered_json j = v.to_json();
  EXPECT_EQ(j.dump(),
            R"j({"i":1,"f":1.0,"t":[1,"x"],"n":null,"b":true,"7":"int key","(1, 2)":"tuple key"})j");
  Value back = Value::from_json(j);
  EXPECT_TRUE(back.get("i").is_int());
  EXPECT_TRUE(back.get("f").is_double());
  // JSON has a single array type, so the tuple comes back as a list; the round trip does not
  // preserve that difference.
  EXPECT_TRUE(back.get("t").is_list());
  // Bytes travel as JSON binary (msgpack's bin) and come back as bytes.
  Value bytes = Value::bytes(std::string("\x00\xff", 2));
  EXPECT_TRUE(bytes.to_json().is_binary());
  EXPECT_EQ(Value::from_json(bytes.to_json()), bytes);
  // Unsigned numbers beyond int64 can only be floats.
  EXPECT_TRUE(
      Value::from_json(nlohmann::ordered_json(std::numeric_limits<std::uint64_t>::max())).is_double());
  EXPECT_TRUE(Value::from_json(nlohmann::ordered_json(std::uint64_t{5})).is_int());
  try {
    (void)Value::callable("f").to_json();
    ADD_FAILURE();
  } catch (const TypeError& e) {
    EXPECT_EQ(e.message(), "Object of type function is not JSON serializable");
  }
}

// A minimal user-defined object that lets the test below check how Value forwards type name,
// equality, hash and copying to the object it holds. Two counters are equal when their n_ match,
// whatever their addresses.
class Counter : public ValueObject {
 public:
  explicit Counter(int n) : n_(n) {}
  std::string type_name() const override { return "Counter"; }
  std::string repr() const override { return "Counter(" + std::to_string(n_) + ")"; }
  bool equals(const ValueObject& other) const override {
    // The pointer form of dynamic_cast gives null for another kind of ValueObject, so such a
    // comparison returns false instead of throwing.
    auto* o = dynamic_cast<const Counter*>(&other);
    return o && o->n_ == n_;
  }
  // Uses the same field as equals, so equal counters always hash alike; changing one without the
  // other would break dict lookups.
  std::size_t hash() const override { return static_cast<std::size_t>(n_); }
  std::shared_ptr<ValueObject> clone() const override { return std::make_shared<Counter>(n_); }
  int n_;
};

TEST(Value, ObjectsKeepTheirTypeAndEquality) {
  auto c = std::make_shared<Counter>(3);
  Value v(c);
  EXPECT_EQ(v.type_name(), "Counter");
  EXPECT_EQ(v.as_object<Counter>()->n_, 3);
  EXPECT_EQ(v, Value(std::make_shared<Counter>(3)));
  EXPECT_NE(v.deep_copy().identity(), v.identity());
  // The lookup uses a separate Counter(3), so it succeeds only if hash and equality go through the
  // object's overrides, not its address.
  EXPECT_EQ(Value::dict({{v, 1}}).get(Value(std::make_shared<Counter>(3))), Value(1));
  EXPECT_TRUE(v.truthy());
  EXPECT_FALSE(Value::list().truthy());
  EXPECT_FALSE(Value("").truthy());
}

}  // namespace
}  // namespace vennelcore::core
