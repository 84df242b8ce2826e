// DefaultOrderedDict through object files: order, factory and values survive
// save_obj / load_obj in every container.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/default_ordered_dict.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/storage_test_util.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::storage {
namespace {

using TimesDict =
    core::DefaultOrderedDict<std::string, std::vector<double>, core::ValueInitFactory<std::vector<double>>>;

class OrderedDictStorage : public testing::StorageTest {};

TEST_F(OrderedDictStorage, ValueListDictRoundTripKeepsOrderFactoryAndValues) {
  // The factory makes lists. Indexing "zeta" a second time finds the stored list and appends to
  // it, so the key keeps its first place and the order is "zeta", 3, the tuple.
  core::ValueListDict d(core::ListFactory{});
  d[Value("zeta")].append(Value(1));
  d[Value(3)].append(Value("x"));
  d[Value::tuple({Value("a"), Value(1.5)})];  // an empty list from the factory
  d[Value("zeta")].append(Value(Value::list({Value(true), Value()})));
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    const std::string file = path(compress ? "d.pickle.bz" : "d.pickle");
    save_obj(d, file, compress);
    core::ValueListDict back = load_obj<core::ValueListDict>(file, compress);
    // The text form shows factory, order and values at once; the literal below also guards against
    // both dicts being wrong in the same way.
    EXPECT_EQ(back.repr(), d.repr());
    EXPECT_EQ(
        back.repr(),
        "OrderedDefaultDict(<class 'list'>, DefaultOrderedDict([('zeta', [1, [True, None]]), (3, ['x']), "
        "(('a', 1.5), [])]))");
    // The factory came back: a miss creates and stores a fresh list.
    back[Value("new")].append(Value(2));
    EXPECT_EQ(core::py_repr(back.at(Value("new"))), "[2]");
    EXPECT_EQ(back.keys().back(), Value("new"));
  }
}

TEST_F(OrderedDictStorage, TypedMapAndMapWithoutFactory) {
  TimesDict t(core::ValueInitFactory<std::vector<double>>{});
  t["b"].push_back(0.25);
  // Indexing alone stores an empty vector. "a" comes after "b", so sorted keys after loading would
  // be caught.
  t["a"];
  t["b"].push_back(-1e300);
  save_obj(t, path("t.pickle"));
  TimesDict back = load_obj<TimesDict>(path("t.pickle"));
  EXPECT_TRUE(back == t);
  EXPECT_EQ(back.keys(), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(back.default_factory.has_value());

  // No factory is a state of its own and must come back as such: a miss then throws KeyError and
  // stores nothing, leaving the size at 1.
  core::ValueListDict bare(std::nullopt);
  bare.set(Value("k"), Value::list({Value(1)}));
  save_obj(bare, path("bare.pickle"));
  core::ValueListDict bare_back = load_obj<core::ValueListDict>(path("bare.pickle"));
  EXPECT_FALSE(bare_back.default_factory.has_value());
  EXPECT_THROW(bare_back[Value("missing")], KeyError);
  EXPECT_EQ(bare_back.size(), 1u);
}

TEST_F(OrderedDictStorage, FileOfAnotherMapTypeIsRefused) {
  TimesDict t(core::ValueInitFactory<std::vector<double>>{});
  t["a"].push_back(1.0);
  save_obj(t, path("t.pickle"));
  // Both types are ordered dicts with a list-like factory, but their key and value types differ,
  // and the load is refused by type before any entry is read.
  EXPECT_THROW(load_obj<core::ValueListDict>(path("t.pickle")), TypeError);
}

}  // namespace
}  // namespace vennelcore::storage
