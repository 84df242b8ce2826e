/*
 * Turns a frame or numeric array into an endless supply of batches. A constructor records the
 * data, the target and the shape, then calls finish, which validates the options, fits the target
 * encoder, settles the normalisation statistics and cuts the rows into chunks. A Stream then
 * pulls: when its batches run out, next loads one chunk through prepare, reshuffling first at the
 * start of a pass, and slices it into batches. Chunk and row orders live in the generator, so its
 * streams share them, while the loaded rows and the batch buffers belong to the stream.
 */
#include "vennelcore/models/networks/generator.h"

#include <cmath>
#include <span>

#include "framekit/matrix/to_matrix.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/networks/messages.h"

namespace vennelcore::models {

namespace fk = framekit;
namespace msg = network_messages;

namespace {

std::vector<double> doubles_of(const fk::NdArray& a) {
  std::vector<double> out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = a.get(i);
  return out;
}

// Takes row 0 of each column in column order. A missing statistic becomes NaN rather than being
// skipped, so positions still line up with the features.
std::vector<double> row_of(const fk::Frame& one_row) {
  std::vector<double> out;
  for (const fk::Column& c : one_row.columns()) {
    const fk::Scalar s = c.get(0);
    out.push_back(s.is_na() ? NAN : s.as_double());
  }
  return out;
}

// Without a name, or with one the frame lacks, the columns come back unchanged, so callers need
// not check for the target first.
fk::Frame without(const fk::Frame& f, const std::optional<std::string>& name) {
  if (!name) return f;
  std::vector<std::string> keep;
  for (const std::string& n : f.names())
    if (n != *name) keep.push_back(n);
  if (keep.size() == f.ncols()) return f;
  return f.select(std::span<const std::string>(keep));
}

}  // namespace

TensorFlowDataGenerator::TensorFlowDataGenerator(const fk::Frame& X, std::optional<fk::NdArray> y,
                                                 GeneratorOptions o) {
  frame_ = X;
  datatype = "FrameKit";
  no_target = !y.has_value();
  if (y) y_ = doubles_of(*y);
  shape = {static_cast<std::int64_t>(X.nrows()), static_cast<std::int64_t>(X.ncols())};
  // finish reads the frame, datatype, target fields and shape, so they must be set before this
  // call.
  finish(o);
}

TensorFlowDataGenerator::TensorFlowDataGenerator(const fk::Frame& X, const std::string& name,
                                                 GeneratorOptions o) {
  frame_ = X;
  datatype = "FrameKit";
  no_target = false;
  y_name = name;
  const auto& names = X.names();
  // A name the frame lacks is accepted here and leaves y_ unset; prepare raises the KeyError once
  // a batch is asked for.
  const bool present = std::find(names.begin(), names.end(), name) != names.end();
  // The encoder's fit and the batches read the named column.
  if (present) y_ = doubles_of(fk::NdArray::from_frame(X.select_one(name)));
  // The target is one of the frame's columns: 5 columns leave 4 features.
  shape = {static_cast<std::int64_t>(X.nrows()), static_cast<std::int64_t>(X.ncols()) - 1};
  finish(o);
}

TensorFlowDataGenerator::TensorFlowDataGenerator(const fk::NdArray& X, std::optional<fk::NdArray> y,
                                                 GeneratorOptions o) {
  datatype = "numpy";
  // A one-dimensional array counts as a single feature column, so 100 values give 100 rows of 1.
  const std::size_t rows = X.ndim() == 2 ? X.rows() : X.size();
  const std::size_t cols = X.ndim() == 2 ? X.cols() : 1;
  array_.resize(rows * cols);
  for (std::size_t i = 0; i < array_.size(); ++i) array_[i] = static_cast<float>(X.get(i));
  no_target = !y.has_value();
  if (y) y_ = doubles_of(*y);
  shape = {static_cast<std::int64_t>(rows), static_cast<std::int64_t>(cols)};
  finish(o);
}

void TensorFlowDataGenerator::finish(GeneratorOptions& o) {
  means = std::move(o.means);
  stds = std::move(o.stds);
  is_train = o.is_train;
  // Both sizes must be at least 1 before the chunk arithmetic below, which divides by their
  // product.
  if (o.batch_size < 1) throw ValueError(pyformat(msg::kBadPositive, "batch_size", o.batch_size));
  if (o.chunk_size < 1) throw ValueError(pyformat(msg::kBadPositive, "chunk_size", o.chunk_size));
  batch_size = o.batch_size;
  chunk_size = o.chunk_size;
  shuffle = o.shuffle;
  // Borrowed, not owned: the encoder has to outlive the generator's use, since next calls it for
  // the batches.
  target_transformer = o.target_transformer;
  weights_ = std::move(o.weights);
  const std::int64_t rows = shape.first;
  if (weights_ && static_cast<std::int64_t>(weights_->size()) != rows)
    throw ValueError(pyformat(msg::kSampleWeightLength, static_cast<std::int64_t>(weights_->size()), rows));

  // Every generator with a target fits the transformer it is given, in
  // training mode or not: one shared by a fit's training and validation
  // generators keeps the fit on the target built last.
  if (target_transformer && !no_target && y_) target_transformer->fit(fk::NdArray::from_vector(*y_));

  normalize = o.normalize;
  if (normalize) {
    const auto cols = static_cast<std::size_t>(shape.second);
    if (datatype == "numpy") {
      // Two passes over the rows: the first gives the column means, the second the squared
      // deviations from them. NaN cells stay out of the sums and the count, and the deviation
      // divides by the full count: 1, 3 and NaN give mean 2 and deviation 1.
      std::vector<double> sum(cols, 0), sq(cols, 0), count(cols, 0);
      for (std::int64_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) {
          const double v = array_[static_cast<std::size_t>(r) * cols + c];
          if (std::isnan(v)) continue;
          sum[c] += v;
          count[c] += 1;
        }
      std::vector<double> mu(cols), sd(cols);
      for (std::size_t c = 0; c < cols; ++c) mu[c] = count[c] > 0 ? sum[c] / count[c] : NAN;
      for (std::int64_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) {
          const double v = array_[static_cast<std::size_t>(r) * cols + c];
          if (!std::isnan(v)) sq[c] += (v - mu[c]) * (v - mu[c]);
        }
      for (std::size_t c = 0; c < cols; ++c) sd[c] = count[c] > 0 ? std::sqrt(sq[c] / count[c]) : NAN;
      // Statistics handed in take precedence, which lets a validation or prediction generator
      // standardise with those of training.
      if (!means) means = mu;
      if (!stds) stds = sd;
    } else {
      const fk::Frame features = without(*frame_, y_name);
      if (!means) means = row_of(features.mean());
      if (!stds) stds = row_of(features.sd());
    }
    // A constant column has deviation 0; dividing by 1 instead gives zeros, not NaN. Deviations
    // handed in by the caller are treated the same way.
    for (double& s : *stds)
      if (s <= 0) s = 1.0;
  }

  // The chunk count is rows / N rounded up, so no chunk exceeds N rows. With batches of 32 and a
  // chunk size of 1000, N is 32000 and 70000 rows need 3 chunks.
  const std::int64_t N = chunk_size * batch_size;
  std::int64_t count = rows / N;
  if (count * N < rows) count += 1;
  if (count == 0) throw ValueError(msg::kNoGenerator);
  // The rows are spread evenly instead of leaving a short last chunk: the first m chunks take one
  // extra row. For 70000 rows in 3 chunks, q is 23333 and m is 1, giving 23334, 23333 and 23333.
  const std::int64_t q = rows / count, m = rows % count;
  std::int64_t start = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t n = q + (i < m ? 1 : 0);
    GeneratorChunk c{.min = start, .max = start + n - 1, .indexes = {}};
    c.indexes.resize(static_cast<std::size_t>(n));
    // Positions count from the chunk's own start, because prepare copies the chunk into buffers
    // that begin at 0.
    for (std::int64_t k = 0; k < n; ++k) c.indexes[static_cast<std::size_t>(k)] = k;
    chunks.push_back(std::move(c));
    chunk_order.push_back(i);
    start += n;
  }
}

std::unique_ptr<TensorFlowDataGenerator::Stream> TensorFlowDataGenerator::generate() {
  // The stream keeps a reference, so the generator must outlive it.
  return std::make_unique<Stream>(*this);
}

void TensorFlowDataGenerator::exploration_order() {
  // Without shuffling, the ascending orders built by finish stay in place and rows are served in
  // their original order.
  if (!shuffle) return;
  core::RandomState& rng = core::process_rng().numpy();
  if (chunk_order.size() > 1) rng.shuffle(chunk_order);
  // Rows move within their chunk, not between chunks. The shuffles are in place, so a pass
  // permutes what the previous one left, and they follow the new chunk order: changing this
  // sequence changes the batches a seed produces.
  for (const std::int64_t k : chunk_order) rng.shuffle(chunks[static_cast<std::size_t>(k)].indexes);
}

void TensorFlowDataGenerator::prepare(const GeneratorChunk& c, std::vector<float>& X, std::vector<double>& y,
                                      std::vector<float>& w) const {
  const auto cols = static_cast<std::size_t>(shape.second);
  const auto n = static_cast<std::size_t>(c.max - c.min + 1);
  const auto first = static_cast<std::size_t>(c.min);
  if (datatype == "FrameKit") {
    // max is inclusive but the slice's stop is not, hence the + 1.
    const fk::Frame part =
        without(frame_->rows(fk::Slice{.start = c.min, .stop = c.max + 1, .step = 1}), y_name);
    X = fk::to_matrix<float>(part);
  } else {
    X.assign(array_.begin() + static_cast<std::ptrdiff_t>(first * cols),
             array_.begin() + static_cast<std::ptrdiff_t>((first + n) * cols));
  }
  y.clear();
  // A target named as a column of the frame that the frame lacks: the
  // batches have no target to carry.
  if (!no_target && !y_) throw KeyError(pyformat(msg::kNoTargetColumn, y_name.value_or("")));
  if (!no_target && y_)
    y.assign(y_->begin() + static_cast<std::ptrdiff_t>(first),
             y_->begin() + static_cast<std::ptrdiff_t>(first + n));
  w.clear();
  if (weights_)
    w.assign(weights_->begin() + static_cast<std::ptrdiff_t>(first),
             weights_->begin() + static_cast<std::ptrdiff_t>(first + n));
  if (normalize) {
    // Statistics of another width than the features fail the batch that
    // needs them, as a target name the frame lacks does.
    if (static_cast<std::int64_t>(means->size()) != shape.second ||
        static_cast<std::int64_t>(stds->size()) != shape.second)
      throw ValueError(pyformat(msg::kMeansWidth, shape.second, static_cast<std::int64_t>(means->size()),
                                static_cast<std::int64_t>(stds->size())));
    // Read for each chunk it fills, in standardised units.
    const double impute_value = config::config().get_double("tf_nan_impute_value");
    for (std::size_t r = 0; r < n; ++r)
      for (std::size_t j = 0; j < cols; ++j) {
        // With mean 10 and deviation 2, a 14 becomes 2; the arithmetic runs in double and is
        // narrowed at the end.
        float& v = X[r * cols + j];
        if (std::isnan(v))
          v = static_cast<float>(impute_value);
        else
          v = static_cast<float>((static_cast<double>(v) - (*means)[j]) / (*stds)[j]);
      }
  }
}

net::Batch TensorFlowDataGenerator::Stream::next() {
  while (batch_pos_ >= batches_.size()) {
    // Reached on the first call and again after the last chunk, so the stream has no end and the
    // caller must count its steps.
    if (!started_ || chunk_pos_ >= g_.chunk_order.size()) {
      g_.exploration_order();
      chunk_pos_ = 0;
      started_ = true;
    }
    const GeneratorChunk& c = g_.chunks[static_cast<std::size_t>(g_.chunk_order[chunk_pos_++])];
    g_.prepare(c, X_, y_, w_);
    batches_.clear();
    batch_pos_ = 0;
    const auto n = static_cast<std::int64_t>(c.indexes.size());
    const std::int64_t b = g_.batch_size;
    const std::int64_t full = n / b;
    for (std::int64_t i = 0; i < full; ++i)
      batches_.emplace_back(c.indexes.begin() + i * b, c.indexes.begin() + (i + 1) * b);
    // In training the short tail of a chunk is dropped, otherwise it is served: 100 rows in
    // batches of 32 give 3 batches, plus one of 4 outside training. A chunk smaller than one batch
    // is served even in training; without that, a lone chunk of 20 rows would keep this loop
    // running forever.
    if (!g_.is_train || full == 0) {
      const std::int64_t rest = n - full * b;
      if (rest > 0) batches_.emplace_back(c.indexes.end() - rest, c.indexes.end());
    }
  }
  const std::vector<std::int64_t>& pos = batches_[batch_pos_++];
  const auto cols = static_cast<std::size_t>(g_.shape.second);
  const std::size_t rows = pos.size();
  // The batch points into buffers that the next call overwrites, so it must be used before next
  // runs again.
  bx_.resize(rows * cols);
  for (std::size_t r = 0; r < rows; ++r)
    std::copy_n(X_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(pos[r]) * cols), cols,
                bx_.begin() + static_cast<std::ptrdiff_t>(r * cols));
  net::Batch out{.X = bx_.data(),
                 .rows = static_cast<std::int64_t>(rows),
                 .cols = static_cast<std::int64_t>(cols),
                 .y = nullptr,
                 .ycols = 0,
                 .weights = nullptr};
  if (!g_.no_target) {
    std::vector<double> yb(rows);
    // Features, targets and weights are picked with the same chunk positions, which keeps them
    // paired after shuffling.
    for (std::size_t r = 0; r < rows; ++r) yb[r] = y_[static_cast<std::size_t>(pos[r])];
    if (g_.target_transformer) {
      // The encoder decides how many target columns a row gets; without one, the raw target is
      // passed on as a single column.
      const std::int64_t k = g_.target_transformer->width();
      by_.resize(rows * static_cast<std::size_t>(k));
      g_.target_transformer->transform(yb.data(), rows, by_.data());
      out.ycols = k;
    } else {
      by_.assign(yb.begin(), yb.end());
      out.ycols = 1;
    }
    out.y = by_.data();
  }
  if (!w_.empty()) {
    bw_.resize(rows);
    for (std::size_t r = 0; r < rows; ++r) bw_[r] = w_[static_cast<std::size_t>(pos[r])];
    out.weights = bw_.data();
  }
  return out;
}

}  // namespace vennelcore::models
