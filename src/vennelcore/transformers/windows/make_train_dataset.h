#pragma once
// The training-window builder: lays `no_of_windows` consecutive training
// windows of `window_size` + 1 whole time steps over a frame, the first
// ending at its latest whole step and each further one `window_size` +
// `firstgap` steps earlier. For each window a fresh `time_transfomerv2` is
// fitted on the source rows (at least `firstgap` steps older than the
// window) and transforms the rows inside it; the transformed windows are
// stacked, latest first, until their rows pass `max_row_size`.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/transformers/windows/time_transfomerv2.h"

namespace vennelcore::transformers {

struct MakeTrainDatasetSettings {
  // The fourteen generator settings, handed to every window's generator.
  TimeTransfomerV2Settings generator{};
  std::int64_t window_size = 0;
  std::int64_t no_of_windows = 1;
  // None: the row count of the frame of the first call, kept for later calls.
  std::optional<std::int64_t> max_row_size{};
};

class make_train_dataset {
 public:
  explicit make_train_dataset(const MakeTrainDatasetSettings& s);

  // The stacked windows and, per window, the running total of its rows.
  std::pair<framekit::Frame, std::vector<std::int64_t>> transform(const framekit::Frame& X);

  // The generator settings in their normal form.
  const TimeTransfomerV2Settings& generator_settings() const { return generator_; }
  std::int64_t window_size() const { return window_size_; }
  std::int64_t no_of_windows() const { return no_of_windows_; }
  const std::optional<std::int64_t>& max_row_size() const { return max_row_size_; }
  const std::vector<framekit::Frame>& datsets() const { return datsets_; }
  const std::vector<std::int64_t>& indices() const { return indices_; }

 private:
  TimeTransfomerV2Settings generator_;
  std::optional<std::int64_t> max_row_size_;
  std::int64_t window_size_ = 0;
  std::int64_t no_of_windows_ = 1;
  std::vector<framekit::Frame> datsets_;
  std::vector<std::int64_t> indices_;
};

}  // namespace vennelcore::transformers
