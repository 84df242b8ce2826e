/*
 * Checks that run files read back the same whether their claims keep them in memory or put them on
 * disk. A frame and two still empty paths are claimed; one column is read from the first and
 * written to the second, and an object goes to the third. The claims have to outlive these steps,
 * because they decide where each path's data lives.
 */
#include "vennelcore/evolution/union/spill.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/transformers/base/frame_archive.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::evolution {
namespace {

using framekit::Column;
using framekit::Frame;

class UnionSpillTest : public test_support::EngineTest {
 protected:
  UnionSpillTest() : EngineTest("vz_union_spill_") {}
  // Built anew with equal contents on each call, so it can serve both as the input and as the
  // expected value.
  static Frame frame() {
    return Frame{{"a", Column::from_vector(std::vector<double>{1, 2, 3})},
                 {"s", Column::from_strings(std::vector<std::string>{"x", "y", "x"})}};
  }
};

TEST_F(UnionSpillTest, ClaimedPathsLiveInMemoryOrOnDiskAsTheirModeSays) {
  struct Case {
    SpillMode mode;
    bool on_disk;
  };
  for (const Case c : {Case{.mode = SpillMode::memory, .on_disk = false},
                       Case{.mode = SpillMode::write_through, .on_disk = true}}) {
    const std::string in = path("in.bin"), out = path("out.bin"), obj = path("obj.bin");
    {
      SpillClaims claims(c.mode);
      claims.claim_frame(in, frame(), RunFileKind::scratch);
      claims.claim(out);
      claims.claim(obj);
      // Held in memory only and not written yet: missing, at once (a file
      // would be waited for).
      if (!c.on_disk) {
        EXPECT_THROW(read_run_frame(out), FileNotFoundError);
      }
      // Selects one of the input's two columns, so out must come back as s alone, holding x, y, x.
      write_run_frame(read_run_frame(in, std::vector<std::string>{"s"}), out, RunFileKind::durable);
      transformers::DescMap desc;
      desc.set("1_s", "frequency of s");
      write_run_object(desc, obj);
      EXPECT_EQ(std::filesystem::exists(in), c.on_disk);
      EXPECT_EQ(std::filesystem::exists(out), c.on_disk);
      EXPECT_EQ(std::filesystem::exists(obj), c.on_disk);
      EXPECT_EQ(run_file_in_memory(out), !c.on_disk);
      const Frame back = read_run_frame(out);
      EXPECT_EQ(back.names(), std::vector<std::string>{"s"});
      EXPECT_EQ(back.to_list(), frame().select(std::vector<std::string>{"s"}).to_list());
      EXPECT_EQ(read_run_object<transformers::DescMap>(obj), desc);
      EXPECT_THROW(read_run_frame(in, std::vector<std::string>{"zz"}), KeyError);
    }
    // The claims end with their scope: what was written stays a plain file.
    EXPECT_FALSE(run_file_in_memory(out));
    // Memory mode has left no file to open, so only write_through can compare the plain storage
    // reader with read_run_frame.
    if (c.on_disk) {
      EXPECT_EQ(storage::open_dt(out).to_list(), read_run_frame(out).to_list());
    }
    // Keeps one mode's files out of the next mode's exists checks. Removing a path that has no
    // file, as in memory mode, returns false and does not throw.
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    std::filesystem::remove(obj);
  }
  // Unclaimed paths are plain files.
  write_run_frame(frame(), path("plain.bin"), RunFileKind::scratch);
  EXPECT_EQ(storage::open_dt(path("plain.bin")).to_list(), frame().to_list());
}

}  // namespace
}  // namespace vennelcore::evolution
