#pragma once
// For the scope's life, set_proctitle called on this thread sets nothing:
// the thread works beside others for a caller whose title stands for them
// all (each saving, changing and putting back the one title of the process
// would leave it as the last to finish found it).
//
//   const system::TitleHeldByCaller held;
//   system::set_proctitle("x");   // no change

namespace vennelcore::system {

class TitleHeldByCaller {
 public:
  TitleHeldByCaller();
  ~TitleHeldByCaller();
  TitleHeldByCaller(const TitleHeldByCaller&) = delete;
  TitleHeldByCaller& operator=(const TitleHeldByCaller&) = delete;

 private:
  bool outer_;
};

}  // namespace vennelcore::system
