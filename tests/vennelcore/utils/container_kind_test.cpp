/*
 * Checks that a C++ type is sorted into a container kind at compile time and that the predicates
 * agree, whether they are given an object or an already recorded ContainerKind value.
 */
#include "vennelcore/utils/container_kind.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"

namespace vu = vennelcore::utils;

namespace {
// A derived type must be classed with its base, so subclasses of the array do not fall through to
// `other`.
struct MyArray : framekit::NdArray {};
}  // namespace

TEST(ContainerKind, StaticTypes) {
  static_assert(vu::container_kind_of<framekit::NdArray>() == vu::ContainerKind::numpy);
  static_assert(vu::container_kind_of<const framekit::Frame&>() == vu::ContainerKind::framekit);
  static_assert(vu::container_kind_of<MyArray>() == vu::ContainerKind::numpy);
  static_assert(vu::container_kind_of<std::vector<double>>() == vu::ContainerKind::other);
  static_assert(vu::container_kind_of<double>() == vu::ContainerKind::other);

  const std::vector<double> plain{1.0};
  EXPECT_FALSE(vu::is_numpy(plain));
  EXPECT_FALSE(vu::is_framekit(2.0));
  EXPECT_FALSE(vu::is_pandas(plain));
}

TEST(ContainerKind, RecordedKinds) {
  EXPECT_TRUE(vu::is_numpy(vu::ContainerKind::numpy));
  EXPECT_FALSE(vu::is_numpy(vu::ContainerKind::framekit));
  // The pandas kind appears here only as a recorded value; no C++ type above maps to it.
  EXPECT_TRUE(vu::is_pandas(vu::ContainerKind::pandas));
  EXPECT_FALSE(vu::is_pandas(vu::ContainerKind::other));
  EXPECT_TRUE(vu::is_framekit(vu::ContainerKind::framekit));
  EXPECT_FALSE(vu::is_framekit(vu::ContainerKind::pandas));
}
