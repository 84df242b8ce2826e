#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/default_ordered_dict.h"
#include "vennelcore/core/dict_merge.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/value.h"

using vennelcore::Value;
using vennelcore::core::DefaultOrderedDict;
using vennelcore::core::dict_merge;
using vennelcore::core::FunctionFactory;
using vennelcore::core::ListFactory;
using vennelcore::core::ValueInitFactory;
using vennelcore::core::ValueListDict;

namespace {

std::vector<std::string> key_texts(const ValueListDict& d) {
  std::vector<std::string> out;
  for (const auto& k : d.keys()) out.push_back(vennelcore::py_repr(k));
  return out;
}

// Stands in for a binary archive: records what is saved, replays it on load.
using Item = std::variant<bool, std::uint64_t, std::string, std::vector<int>>;
struct RecordingArchive {
  std::vector<Item>* items;
  template <class T>
  void operator()(const T& x) {
    items->emplace_back(x);
  }
};
struct ReplayArchive {
  const std::vector<Item>* items;
  std::size_t pos = 0;
  template <class T>
  void operator()(T& x) {
    x = std::get<T>((*items)[pos++]);
  }
};

}  // namespace

TEST(DefaultOrderedDict, IndexedReadCreatesFromFactoryOnce) {
  int calls = 0;
  DefaultOrderedDict<std::string, Value> d(FunctionFactory<Value>{[&] {
    ++calls;
    return Value::list();
  }});
  d.set("a", Value(1));
  Value& got = d["b"];
  EXPECT_EQ(calls, 1);
  got.append(Value(7));  // the stored list itself, not a copy
  EXPECT_EQ(vennelcore::py_repr(d.at("b")), "[7]");
  d["b"].append(Value(8));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(vennelcore::py_repr(d.at("b")), "[7, 8]");
  EXPECT_EQ(d.keys(), (std::vector<std::string>{"a", "b"}));

  // Membership and the plain reads leave a missing key missing.
  EXPECT_FALSE(d.contains("c"));
  EXPECT_EQ(d.find("c"), nullptr);
  EXPECT_THROW(d.at("c"), vennelcore::KeyError);
  EXPECT_EQ(d.size(), 2u);
  EXPECT_EQ(calls, 1);
}

TEST(DefaultOrderedDict, StoreKeepsPlaceEraseRemoves) {
  ValueListDict d(ListFactory{});
  d.set(Value("x"), Value(1));
  d.set(Value(2), Value(2));
  d.set(Value("y"), Value(3));
  d.set(Value("x"), Value(10));
  EXPECT_EQ(key_texts(d), (std::vector<std::string>{"'x'", "2", "'y'"}));
  EXPECT_TRUE(d.erase(Value(2)));
  EXPECT_FALSE(d.erase(Value(2)));
  d[Value(2)];
  EXPECT_EQ(key_texts(d), (std::vector<std::string>{"'x'", "'y'", "2"}));
  EXPECT_EQ(vennelcore::py_repr(d.at(Value("x"))), "10");
}

TEST(DefaultOrderedDict, MissWithoutFactoryIsKeyErrorAndStoresNothing) {
  DefaultOrderedDict<std::string, Value, ListFactory> none_given;
  DefaultOrderedDict<std::string, Value, ListFactory> none_explicit(std::nullopt);
  for (auto* d : {&none_given, &none_explicit}) {
    try {
      (*d)["k"];
      ADD_FAILURE() << "no error";
    } catch (const vennelcore::KeyError& e) {
      EXPECT_EQ(e.py_str(), "'k'");
    }
    EXPECT_TRUE(d->empty());
  }
  ValueListDict by_int;
  try {
    by_int[Value(5)];
    ADD_FAILURE() << "no error";
  } catch (const vennelcore::KeyError& e) {
    EXPECT_EQ(e.py_str(), "5");
  }
}

TEST(DefaultOrderedDict, FactoryThatIsNotCallableOrFails) {
  try {
    DefaultOrderedDict<std::string, Value> d(FunctionFactory<Value>{});
    ADD_FAILURE() << "no error";
  } catch (const vennelcore::TypeError& e) {
    EXPECT_STREQ(e.what(), "first argument must be callable");
  }
  DefaultOrderedDict<std::string, Value> d(
      FunctionFactory<Value>{[]() -> Value { throw vennelcore::ValueError("boom"); }});
  EXPECT_THROW(d["a"], vennelcore::ValueError);
  EXPECT_TRUE(d.empty());
  // Replacing the factory affects later misses.
  d.default_factory = FunctionFactory<Value>{[] { return Value(0); }, "<class 'int'>"};
  EXPECT_EQ(vennelcore::py_repr(d["a"]), "0");
}

TEST(DefaultOrderedDict, CopyAndDeepCopy) {
  ValueListDict d(ListFactory{});
  d[Value("a")].append(Value(1));
  d[Value("b")].append(Value(2));

  ValueListDict c = d.copy();
  ASSERT_TRUE(c.default_factory.has_value());
  EXPECT_EQ(key_texts(c), key_texts(d));
  c[Value("a")].append(Value(3));  // list values are shared by a shallow copy
  EXPECT_EQ(vennelcore::py_repr(d.at(Value("a"))), "[1, 3]");
  c[Value("new")];  // a new key is not
  EXPECT_FALSE(d.contains(Value("new")));

  ValueListDict deep = d.deep_copy();
  ASSERT_TRUE(deep.default_factory.has_value());
  EXPECT_EQ(key_texts(deep), (std::vector<std::string>{"'a'", "'b'"}));
  deep[Value("a")].append(Value(4));
  EXPECT_EQ(vennelcore::py_repr(d.at(Value("a"))), "[1, 3]");
  EXPECT_EQ(vennelcore::py_repr(deep.at(Value("a"))), "[1, 3, 4]");
  EXPECT_TRUE(deep.at(Value("b")) == d.at(Value("b")));
}

TEST(DefaultOrderedDict, TextForm) {
  ValueListDict d(ListFactory{});
  EXPECT_EQ(d.repr(), "OrderedDefaultDict(<class 'list'>, DefaultOrderedDict())");
  d[Value("a")].append(Value(1));
  d[Value(2)];
  EXPECT_EQ(d.repr(), "OrderedDefaultDict(<class 'list'>, DefaultOrderedDict([('a', [1]), (2, [])]))");
  ValueListDict no_factory;
  no_factory.set(Value("k"), Value::tuple({Value(1)}));
  EXPECT_EQ(no_factory.repr(), "OrderedDefaultDict(None, DefaultOrderedDict([('k', (1,))]))");
  DefaultOrderedDict<std::string, std::vector<int>, ValueInitFactory<std::vector<int>>> typed(
      ValueInitFactory<std::vector<int>>{});
  typed["z"].push_back(3);
  EXPECT_EQ(typed.repr(), "OrderedDefaultDict(<class 'list'>, DefaultOrderedDict([('z', [3])]))");
}

TEST(DefaultOrderedDict, SaveAndLoadKeepFactoryAndOrder) {
  using Typed = DefaultOrderedDict<std::string, std::vector<int>, ValueInitFactory<std::vector<int>>>;
  for (bool with_factory : {true, false}) {
    SCOPED_TRACE(with_factory);
    Typed d(with_factory ? std::optional(ValueInitFactory<std::vector<int>>{}) : std::nullopt);
    d.set("z", {1});
    d.set("a", {2, 3});
    d.set("m", {});
    std::vector<Item> items;
    RecordingArchive out{&items};
    d.save(out);

    Typed back;
    back.set("stale", {9});
    ReplayArchive in{&items};
    back.load(in);
    EXPECT_EQ(back.default_factory.has_value(), with_factory);
    EXPECT_EQ(back.keys(), (std::vector<std::string>{"z", "a", "m"}));
    EXPECT_TRUE(back == d);
  }
}

TEST(DictMerge, OverridesInPlaceAndAppendsNewKeys) {
  Value x = Value::dict({{"a", 1}, {"b", 2}});
  Value y = Value::dict({{"b", 3}, {"c", 4}});
  Value merged = dict_merge(x, y);
  EXPECT_EQ(vennelcore::py_repr(merged), "{'a': 1, 'b': 3, 'c': 4}");
  EXPECT_EQ(vennelcore::py_repr(x), "{'a': 1, 'b': 2}");
  EXPECT_EQ(vennelcore::py_repr(y), "{'b': 3, 'c': 4}");

  // Values are shared, not copied.
  Value lst = Value::list({1});
  Value with_list = dict_merge(Value::dict({{"l", lst}}), Value::dict());
  lst.append(Value(2));
  EXPECT_EQ(vennelcore::py_repr(with_list), "{'l': [1, 2]}");
}

TEST(DictMerge, BothArgumentsMustBeDicts) {
  const Value d = Value::dict();
  for (const auto& [x, y] : {std::pair{Value(1), d}, std::pair{d, Value::list()}}) {
    try {
      dict_merge(x, y);
      ADD_FAILURE() << "no error";
    } catch (const vennelcore::AssertionError& e) {
      EXPECT_STREQ(e.what(), "");
    }
  }
}

TEST(DictMerge, DefaultOrderedDictStaysOneWithItsFactory) {
  ValueListDict x(ListFactory{});
  x.set(Value("a"), Value(1));
  x.set(Value("b"), Value(2));
  ValueListDict y;
  y.set(Value("b"), Value(3));
  y.set(Value("c"), Value(4));
  ValueListDict merged = dict_merge(x, y);
  ASSERT_TRUE(merged.default_factory.has_value());
  EXPECT_EQ(merged.repr(),
            "OrderedDefaultDict(<class 'list'>, DefaultOrderedDict([('a', 1), ('b', 3), ('c', 4)]))");
  EXPECT_EQ(x.repr(), "OrderedDefaultDict(<class 'list'>, DefaultOrderedDict([('a', 1), ('b', 2)]))");
  // A ValueMap as the overrides.
  ValueListDict from_map = dict_merge(x, Value::dict({{"z", 0}}).as_dict());
  EXPECT_EQ(key_texts(from_map), (std::vector<std::string>{"'a'", "'b'", "'z'"}));
}
