#pragma once
// The seeds a pool hands its tasks, one after another: each from the pool's
// description, the process generator's state at the draw and the count
// drawn before. Code that runs a pool's tasks itself, without a pool, draws
// them here to give each task the seed the pool would.
//
//   TaskSeeds seeds(description);
//   process_rng().seed(seeds.next());
#include <cstdint>
#include <memory>
#include <string_view>

namespace vennelcore::pools {

// The hash of a pool's description that its seeds start from.
std::uint64_t task_seed_base(std::string_view description);
// The seed of the task after `drawn` others, under the generator's state now.
std::uint32_t task_seed(std::uint64_t base, std::uint64_t drawn);

class TaskSeeds {
 public:
  explicit TaskSeeds(std::string_view description) : base_(task_seed_base(description)) {}
  std::uint32_t next() { return task_seed(base_, drawn_++); }

 private:
  std::uint64_t base_ = 0;
  std::uint64_t drawn_ = 0;
};

// The same seeds for tasks that all draw under the generator's state of now
// (their runner puts it back after each, or seeds each task itself and puts
// it back at the end): the state is hashed once, not at every draw.
class HeldStateTaskSeeds {
 public:
  explicit HeldStateTaskSeeds(std::string_view description);
  ~HeldStateTaskSeeds();
  HeldStateTaskSeeds(const HeldStateTaskSeeds&) = delete;
  HeldStateTaskSeeds& operator=(const HeldStateTaskSeeds&) = delete;
  std::uint32_t next();

 private:
  struct Prefix;
  std::unique_ptr<Prefix> prefix_;
  std::uint64_t drawn_ = 0;
};

}  // namespace vennelcore::pools
