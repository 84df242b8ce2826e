/*
 * Saves a keyed frame through a cereal archive and reads it back, then feeds the loader hand-built
 * column records that must be refused with a ValueError. The records go through the same load
 * function as real columns, so each refusal comes from the loader's own checks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/string.hpp>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/frame_archive.h"
#include "vennelcore/transformers/base/transformers_test_util.h"

namespace vennelcore::transformers {
namespace {

namespace frame_archive_test {

using namespace testing;

// Writes the fields in the order the loader reads them, and must follow any change to that layout.
// The row count is independent of the data, so a test can claim 2^62 rows of 8 bytes, a size of
// 2^65 that wraps to 0 in 64 bits.
std::string stored_column(uint8_t stype, uint64_t nrows, const std::string& data,
                          const std::string& strdata) {
  std::ostringstream os(std::ios::binary);
  {
    // The inner scope ends the archive before the stream is read, because cereal promises complete
    // output only once the archive is destroyed.
    cereal::PortableBinaryOutputArchive ar(os);
    ar(stype, nrows, data, strdata);
  }
  return os.str();
}

Column load_column(const std::string& bytes) {
  std::istringstream is(bytes, std::ios::binary);
  cereal::PortableBinaryInputArchive ar(is);
  Column c;
  framekit::load(ar, c);
  return c;
}

TEST(FrameArchive, FramesComeBackAndDamagedColumnsAreRefused) {
  // Column s holds both a missing value and an empty string, which must stay distinct after
  // loading.
  Frame f({scalars({Scalar("a"), Scalar(), Scalar("")}), reals({1, 2, 3})}, {"s", "r"});
  f.set_key({"r"});
  std::ostringstream os(std::ios::binary);
  {
    cereal::PortableBinaryOutputArchive ar(os);
    framekit::save(ar, f);
  }
  std::istringstream is(os.str(), std::ios::binary);
  Frame back;
  {
    cereal::PortableBinaryInputArchive ar(is);
    framekit::load(ar, back);
  }
  EXPECT_TRUE(back.equals(f));
  EXPECT_EQ(back.key(), std::vector<std::string>{"r"});

  // Offsets 0, 10, 3 over 3 bytes: the middle row would read past the bytes.
  const std::vector<uint32_t> off = {0, 10, 3};
  // Two rows take three offsets. The last one, 3, equals the length of "abc", so checking it alone
  // would let this column through.
  const std::string offsets(reinterpret_cast<const char*>(off.data()), off.size() * sizeof(uint32_t));
  const auto str32 = static_cast<uint8_t>(framekit::SType::str32);
  EXPECT_THROW(load_column(stored_column(str32, 2, offsets, "abc")), ValueError);
  // A row count no buffer of this size can hold.
  EXPECT_THROW(
      load_column(stored_column(static_cast<uint8_t>(framekit::SType::float64), uint64_t(1) << 62, "x", "")),
      ValueError);
  // No rows and no bytes, so the type code 200 is all there is to refuse.
  EXPECT_THROW(load_column(stored_column(200, 0, "", "")), ValueError);
}

}  // namespace frame_archive_test

}  // namespace
}  // namespace vennelcore::transformers
