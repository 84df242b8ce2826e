#pragma once
// For the scope's life, funnels started on this thread leave descriptors 1
// and 2 as they are (no capture files; the start and end reports still
// run): the thread works beside others inside one capture its caller holds
// for them all, as descriptors 1 and 2 belong to the whole process.
//
//   const logging::FunnelsHeldByCaller held;
//   logging::FunnelGuard g(dir, "transform");   // captures nothing itself

namespace vennelcore::logging {

class FunnelsHeldByCaller {
 public:
  FunnelsHeldByCaller();
  ~FunnelsHeldByCaller();
  FunnelsHeldByCaller(const FunnelsHeldByCaller&) = delete;
  FunnelsHeldByCaller& operator=(const FunnelsHeldByCaller&) = delete;

 private:
  bool outer_;
};

}  // namespace vennelcore::logging
