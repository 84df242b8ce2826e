/*
 * These tests check that removing duplicates and unrolling nested lists follow Python's rules for
 * equality, hashing and iteration. Results are compared through py_repr, which shows the order,
 * the element types and whether a container is a list or a tuple. Each function is tried on
 * dynamic values and then on typed vectors, with TypeError expected where Python would refuse the
 * input.
 */
#include "vennelcore/utils/list_utils.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/value.h"

using vennelcore::py_repr;
using vennelcore::Value;
namespace vu = vennelcore::utils;

namespace {
Value L(std::initializer_list<Value> items) {
  return Value::list(items);
}
Value T(std::initializer_list<Value> items) {
  return Value::tuple(items);
}
}  // namespace

TEST(RemoveDuplicates, KeepsFirstOccurrence) {
  EXPECT_EQ(py_repr(vu::remove_duplicates(L({}))), "[]");
  EXPECT_EQ(py_repr(vu::remove_duplicates(L({3, 1, 3, 2, 1}))), "[3, 1, 2]");
  // Python equality: 1, 1.0 and True are one value; the first one stays.
  EXPECT_EQ(py_repr(vu::remove_duplicates(L({1, 1.0, true, "1", T({1}), T({1.0})}))), "[1, '1', (1,)]");
  EXPECT_EQ(py_repr(vu::remove_duplicates(Value("abca"))), "['a', 'b', 'c']");
  // A list cannot be hashed, so it is refused as an item, while the tuples above are accepted.
  EXPECT_THROW(vu::remove_duplicates(L({1, L({2})})), vennelcore::TypeError);
  EXPECT_THROW(vu::remove_duplicates(Value(3)), vennelcore::TypeError);

  EXPECT_EQ(vu::remove_duplicates(std::vector<std::string>{"b", "a", "b"}),
            (std::vector<std::string>{"b", "a"}));
}

TEST(UnrollList, RemovesOneLevelOfListsOnly) {
  struct Case {
    Value in;
    const char* out;
  };
  // An inner list loses one level, so [[4], 5] leaves [4] in place. An inner tuple, string or dict
  // is kept as one item, and an outer tuple still gives a list.
  const Case cases[] = {
      {L({}), "[]"},
      {L({L({}), L({1}), 2}), "[1, 2]"},
      {L({1, L({2, 3}), L({L({4}), 5})}), "[1, 2, 3, [4], 5]"},
      {T({1, 7, 10, T({5, 4})}), "[1, 7, 10, (5, 4)]"},
      {L({"ab", L({"c"})}), "['ab', 'c']"},
      {L({Value::dict({{"k", 1}})}), "[{'k': 1}]"},
  };
  for (const auto& c : cases) EXPECT_EQ(py_repr(vu::unroll_list(c.in)), c.out) << py_repr(c.in);
  try {
    vu::unroll_list(Value(5));
    FAIL() << "no error";
  } catch (const vennelcore::TypeError& e) {
    EXPECT_STREQ(e.what(), "'int' object is not iterable");
  }
  // The result is a new list, not the argument.
  Value in = L({1});
  Value out = vu::unroll_list(in);
  // Changing the result shows whether it shares storage with the input; if it did, the input would
  // print as [1, 2].
  out.append(Value(2));
  EXPECT_EQ(py_repr(in), "[1]");

  EXPECT_EQ(vu::unroll_list(std::vector<std::vector<int>>{{1, 2}, {}, {3}}), (std::vector<int>{1, 2, 3}));
}

TEST(UnrollListAndDeduplicate, UnrollsEveryElementKind) {
  EXPECT_EQ(py_repr(vu::unroll_list_and_deduplicate(L({L({1, 2}), L({2, 3}), T({3, 4})}))), "[1, 2, 3, 4]");
  // Unlike unroll_list, this function opens strings, tuples and dicts as well, a string giving its
  // characters and a dict its keys.
  EXPECT_EQ(py_repr(vu::unroll_list_and_deduplicate(L({"abca", L({"b", "z"})}))), "['a', 'b', 'c', 'z']");
  EXPECT_EQ(py_repr(vu::unroll_list_and_deduplicate(L({"é€é"}))), "['é', '€']");  // by character, not byte
  EXPECT_EQ(py_repr(vu::unroll_list_and_deduplicate(L({Value::dict({{"k", 1}, {"j", 2}}), L({"k"})}))),
            "['k', 'j']");
  // The bare 2 cannot be iterated, so a mixed list that unroll_list accepts is an error here.
  EXPECT_THROW(vu::unroll_list_and_deduplicate(L({L({1}), 2})), vennelcore::TypeError);
  EXPECT_THROW(vu::unroll_list_and_deduplicate(L({L({L({1})})})),
               vennelcore::TypeError);  // unhashable item

  EXPECT_EQ(vu::unroll_list_and_deduplicate(std::vector<std::vector<std::string>>{{"a", "b"}, {"b", "c"}}),
            (std::vector<std::string>{"a", "b", "c"}));
}
