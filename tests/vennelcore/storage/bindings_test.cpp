#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vennelcore/storage/serialization.h"

// cereal binds a registered class to an archive only where it finds exactly
// one way to load (and one to save) the class. A class that gains a second
// way in some translation unit, say a base's non-member serialize found by
// argument-dependent lookup, stays registered by name but silently loses its
// bindings there, and a file holding it no longer loads. Every class the
// engine registers must be bound to the object files' archive.
TEST(RegisteredTypes, EveryRegisteredClassIsBoundForLoading) {
  const auto& bound =
      cereal::detail::StaticObject<cereal::detail::InputBindingMap<cereal::PortableBinaryInputArchive>>::getInstance()
          .map;
  std::vector<std::string> unbound;
  for (const std::string& name : vennelcore::storage::registered_type_names())
    if (!bound.contains(name)) unbound.push_back(name);
  EXPECT_FALSE(vennelcore::storage::registered_type_names().empty());
  EXPECT_EQ(unbound, std::vector<std::string>{});
}
