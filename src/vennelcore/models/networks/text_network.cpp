/*
 * Trains, applies and stores the text networks that the transformers use. text_net_config turns
 * the transformer's settings into a checked configuration, from which TextNetworkModel builds a
 * tokenizer and then, through its factory, a network. Training, validation and prediction draw
 * their batches from one feed, which shuffles row numbers and tokenises the matching texts batch
 * by batch. A fit with evaluation rows writes its best weights to a checkpoint file owned by the
 * model and reloads them at the end. Stored bytes are read back in the order they were written,
 * and registration hands the transformers the functions that make and load such models.
 */
#include "vennelcore/models/networks/text_network.h"

#include <fcntl.h>
#include <unistd.h>

#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/optional.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/unordered_map.hpp>
#include <cereal/types/utility.hpp>
#include <cereal/types/vector.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/gpu/acquire.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/logging/reports.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/models/messages.h"
#include "vennelcore/models/networks/callbacks.h"
#include "vennelcore/models/networks/generator.h"
#include "vennelcore/models/networks/loader.h"
#include "vennelcore/models/networks/messages.h"
#include "vennelcore/models/networks/settings.h"
#include "vennelcore/models/networks/tensor_archive.h"
#include "vennelcore/process/traced.h"
#include "vennelcore/transformers/text/text_embeddings.h"

namespace vennelcore::models {

namespace fk = framekit;
namespace msg = network_messages;

namespace {

// Written first in the stored bytes, so load() can refuse foreign data before it reads a
// configuration out of it.
constexpr const char* kStoredKind = "vennel text network";
// 2: the pretrained-embedding settings and shapes after the fitted flag.
constexpr std::uint32_t kStoredFormat = 2;

// A named argument of the transformer, when present.
const Value* kwarg(const transformers::TextNetworkSettings& s, const char* key) {
  // An explicit null counts as absent, so the caller's default applies. Code that has to tell the
  // two apart must look in kwargs itself, as rate_list does.
  const Value* v = s.kwargs.find(Value(key));
  return v && !v->is_null() ? v : nullptr;
}

// Truncates a finite fraction toward zero, so 2.9 gives 2 and 0.5 gives 0; the range checks in
// text_net_config therefore see the truncated number. Infinities, NaN and values of other kinds
// raise, naming the class and the key.
std::int64_t integer(const std::string& cls, const char* key, const Value& v) {
  if (v.is_int()) return v.as_int();
  if (v.is_double() && std::isfinite(v.as_double())) return static_cast<std::int64_t>(std::trunc(v.as_double()));
  throw ValueError(pyformat(msg::kTextNotInteger, cls, key, v));
}

// A per-column list from the named arguments (a list, or one number that
// serves one column), else the default.
std::vector<std::int64_t> int_list(const transformers::TextNetworkSettings& s, const char* key,
                                   std::vector<std::int64_t> fallback) {
  // The length is not checked here. An empty list comes back empty and fails later in
  // check_length, because there is at least one text column.
  const Value* v = kwarg(s, key);
  if (!v) return fallback;
  std::vector<std::int64_t> out;
  if (v->is_sequence())
    for (const Value& e : v->as_sequence()) out.push_back(integer(s.network_class, key, e));
  else
    out.push_back(integer(s.network_class, key, *v));
  return out;
}

// Rates per column or layer; None is no rate at all (no dropout layer).
std::vector<double> rate_list(const transformers::TextNetworkSettings& s, const char* key,
                              std::vector<double> fallback) {
  // Has to come before kwarg(), which would report the null as absent and bring back the default
  // rates. The empty list returned here also skips the length checks in text_net_config.
  if (const Value* given = s.kwargs.find(Value(key)); given && given->is_null()) return {};
  const Value* v = kwarg(s, key);
  if (!v) return fallback;
  std::vector<double> out;
  if (v->is_sequence()) {
    // A null inside the list keeps its place as a rate of 0, so the rates after it still line up
    // with their columns.
    for (const Value& e : v->as_sequence()) out.push_back(e.is_null() ? 0.0 : e.as_double());
  } else {
    out.push_back(v->as_double());
  }
  return out;
}

// The character network's per-column convolution lists: a list of lists
// (a None entry of the pool sizes is no pooling, stored as 0).
std::vector<std::vector<std::int64_t>> nested_list(const transformers::TextNetworkSettings& s, const char* key,
                                                   std::vector<std::vector<std::int64_t>> fallback, bool none_is_0) {
  const Value* v = kwarg(s, key);
  if (!v) return fallback;
  std::vector<std::vector<std::int64_t>> out;
  if (!v->is_sequence()) throw ValueError(pyformat(msg::kTextNotNested, s.network_class, key, *v));
  for (const Value& column : v->as_sequence()) {
    // A flat list such as [3, 3] is refused even for a single column; the accepted form is [[3,
    // 3]]. The message shows the whole value, not only the entry at fault.
    if (!column.is_sequence()) throw ValueError(pyformat(msg::kTextNotNested, s.network_class, key, *v));
    std::vector<std::int64_t> layers;
    for (const Value& e : column.as_sequence())
      layers.push_back(e.is_null() && none_is_0 ? 0 : integer(s.network_class, key, e));
    out.push_back(std::move(layers));
  }
  return out;
}

// `columns` selects only the wording of the message: lengths are compared with the text columns
// when it is true and with the dense layers when it is false.
void check_length(const std::string& cls, const char* key, std::size_t have, std::size_t want, bool columns) {
  if (have != want)
    throw ValueError(pyformat(msg::kTextListLength, cls, key, static_cast<std::int64_t>(have),
                              static_cast<std::int64_t>(want), columns ? "text columns" : "dense layers",
                              columns ? "text column" : "dense layer"));
}

// Row numbers as the batch feed's features, in two parts (the number over
// 4096 and its remainder), each of which a float32 holds exactly.
constexpr std::int64_t kRowNumberBase = std::int64_t{1} << 12;

// Row 10000 is stored as the pair 2 and 1808, since 2 * 4096 + 1808 = 10000. TokenFeed::next()
// puts the number together again with the same base, so the two must change together.
fk::NdArray row_numbers(std::int64_t n) {
  std::vector<double> rows(static_cast<std::size_t>(2 * n));
  for (std::int64_t r = 0; r < n; ++r) {
    rows[static_cast<std::size_t>(2 * r)] = static_cast<double>(r / kRowNumberBase);
    rows[static_cast<std::size_t>(2 * r + 1)] = static_cast<double>(r % kRowNumberBase);
  }
  return fk::NdArray::from_vector(rows, static_cast<std::size_t>(n), 2);
}

// Token batches of a frame's text columns: row numbers drawn from the
// network's batch generator, their texts tokenised and padded as each
// batch is asked for, and their target rows.
class TokenFeed {
 public:
  // Keeps a reference to the tokenizer and the pointer to the targets, so both must outlive the
  // feed. Pass a null `y` to get batches without targets, as predict() does. The texts themselves
  // are turned into string columns here, once, and only looked up by row afterwards.
  TokenFeed(const TextNetConfig& c, const transformers::TextTokenizerBase& tok, const fk::Frame& X,
            const Eigen::MatrixXd* y, bool shuffle, bool is_train)
      : tok_(tok), y_(y), padding_(c.spec.padding_lengths) {
    const auto n = static_cast<std::int64_t>(X.nrows());
    for (const std::string& f : c.text_features) texts_.push_back(fk::pandas::astype_str(X.column(f)));
    // Normalisation has to stay off: the features are row numbers, and scaling them would make
    // next() pick other rows. The targets are left out too, as next() collects them from the
    // recovered row numbers.
    gen_.emplace(row_numbers(n), std::nullopt,
                 GeneratorOptions{.batch_size = c.batch_size,
                                  .shuffle = shuffle,
                                  .target_transformer = nullptr,
                                  .chunk_size = c.chunk_size,
                                  .normalize = false,
                                  .is_train = is_train});
    stream_ = gen_->generate();
    // One pass of the rows; the pyramid network trains for the batches
    // that cover the rows once, over all chunks at once.
    if (c.spec.kind == "dpcnn" && is_train)
      steps = (n + c.batch_size - 1) / c.batch_size;
    else
      steps = calc_steps(gen_->shape.first, c.batch_size, static_cast<std::int64_t>(gen_->chunk_order.size()));
  }

  // The returned batch points into tokens_ and y_rows_, which the following call overwrites, so a
  // batch must be used up before the next one is asked for.
  net::TokenBatch next() {
    const net::Batch b = stream_->next();
    rows_.resize(static_cast<std::size_t>(b.rows));
    for (std::int64_t r = 0; r < b.rows; ++r) {
      // Undoes the split made by row_numbers(): high part times 4096 plus low part. Texts and
      // targets are then both looked up through rows_, which keeps them paired under any
      // shuffling.
      const auto hi = static_cast<std::int64_t>(b.X[2 * r]);
      const auto lo = static_cast<std::int64_t>(b.X[2 * r + 1]);
      rows_[static_cast<std::size_t>(r)] = static_cast<std::size_t>(hi * kRowNumberBase + lo);
    }
    net::TokenBatch out;
    out.rows = b.rows;
    tokens_.resize(texts_.size());
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      // Each column has its own tokenizer and padding length, matched by position, so the order of
      // text_features must be the order the tokenizer was built with.
      std::vector<std::vector<std::int32_t>> seqs(rows_.size());
      for (std::size_t r = 0; r < rows_.size(); ++r)
        seqs[r] = tok_.tokenizers()[i].text_to_sequence(texts_[i].str(rows_[r]));
      const fk::NdArray padded =
          transformers::pad_sequences(seqs, static_cast<std::size_t>(padding_[i]));
      const auto v = padded.values<std::int32_t>();
      // Copied into a member because `padded` ends with this loop pass while the batch keeps the
      // raw pointer.
      tokens_[i].assign(v.begin(), v.end());
      out.tokens.push_back(tokens_[i].data());
    }
    if (y_) {
      // The targets are written row by row: with 3 columns, column 1 of the second row in the
      // batch lands at index 1 * 3 + 1 = 4.
      const auto k = y_->cols();
      y_rows_.resize(rows_.size() * static_cast<std::size_t>(k));
      for (std::size_t r = 0; r < rows_.size(); ++r)
        for (Eigen::Index c = 0; c < k; ++c)
          y_rows_[r * static_cast<std::size_t>(k) + static_cast<std::size_t>(c)] =
              static_cast<float>((*y_)(static_cast<Eigen::Index>(rows_[r]), c));
      out.y = y_rows_.data();
      out.ycols = k;
    }
    return out;
  }

  // How often a caller should call next() for one pass. A training pyramid network rounds up over
  // all rows, so 1000 rows in batches of 256 give 4 steps.
  std::int64_t steps = 0;

 private:
  const transformers::TextTokenizerBase& tok_;
  const Eigen::MatrixXd* y_;
  std::vector<std::int64_t> padding_;
  std::vector<fk::Column> texts_;
  std::optional<TensorFlowDataGenerator> gen_;
  // Declared after gen_, so it is destroyed before the generator it came from.
  std::unique_ptr<TensorFlowDataGenerator::Stream> stream_;
  // Row numbers of the current batch, in batch order; refilled by each next().
  std::vector<std::size_t> rows_;
  std::vector<std::vector<std::int32_t>> tokens_;
  std::vector<float> y_rows_;
};

}  // namespace

// One thread in a reproducible run whose networks may not use every core;
// otherwise the task's threads, capped at what a batch keeps busy: about
// 64k embedded values per thread (idle threads of a small network only spin).
net::RuntimeConfig text_network_runtime(const TextNetConfig& c) {
  const auto& cfg = config::config();
  if (cfg.get_bool("reproducible") && !cfg.get_bool("tensorflow_use_all_cores_even_if_reproducible_true"))
    return budgeted_runtime(1);
  // The column with the most embedded values per row decides. One of 128 positions by 256 values
  // has 32768, so a batch of 32 rows holds 1048576 values and keeps 16 threads busy. A batch too
  // small for one full share divides to 0 and is raised to 1.
  std::int64_t widest = 1;
  for (std::size_t i = 0; i < c.spec.padding_lengths.size(); ++i)
    widest = std::max(widest, c.spec.padding_lengths[i] * c.spec.embedding_sizes[i]);
  const std::int64_t useful = std::max<std::int64_t>(1, c.batch_size * widest / 65536);
  return budgeted_runtime(useful);
}

namespace {

// The default factory. The backend is fetched inside make_sess, so a failure to get it is logged
// with the session's configuration just like a failed build. An invalid_argument from either is
// passed on as a ValueError with the same text.
TextNetFactory backend_factory() {
  return [](const net::TextNetSpec& spec, const net::RuntimeConfig& config) {
    try {
      return make_sess(config, [&] { return network_backend().build_text(spec, config); });
    } catch (const std::invalid_argument& e) {
      throw ValueError(e.what());
    }
  };
}

// Builds the whole archive in memory, so a failure while serialising happens before fit() opens,
// and thereby empties, the checkpoint file.
std::string weights_bytes(const net::WeightSet& w) {
  std::ostringstream out;
  {
    cereal::PortableBinaryOutputArchive ar(out);
    ar(w);
  }
  return out.str();
}

}  // namespace

// Works in three stages whose order matters: fill each setting from the named arguments or the
// defaults of its kind, check the list lengths, then check the values. The value checks index
// text_features and the parallel lists by position, which only the length checks before them make
// valid.
TextNetConfig text_net_config(const transformers::TextNetworkSettings& s) {
  TextNetConfig c;
  c.network_class = s.network_class;
  const std::string& cls = s.network_class;
  if (cls == "CNN1DTextTransformer")
    c.spec.kind = "cnn1d";
  else if (cls == "BiGRUTextTransformer")
    c.spec.kind = "bigru";
  else if (cls == "DPCNNTextTransformer")
    c.spec.kind = "dpcnn";
  else if (cls == "CharCNNTextTransformer")
    c.spec.kind = "charcnn";
  else
    throw ValueError(pyformat(msg::kTextClass, cls));
  const std::string& kind = c.spec.kind;
  const bool chars = kind == "charcnn";
  c.text_features = s.text_features;
  const std::size_t n = s.text_features.size();
  if (n == 0) throw ValueError(pyformat(msg::kTextNoColumns, cls));
  // Each default list has one entry, so it fits a single text column. With two columns the lists
  // must be given, or the length checks below refuse them.
  c.spec.padding_lengths = int_list(s, "padding_lengths", {chars ? 256 : 128});
  // The character network's vocabulary cap is its `embedding_nchars`.
  c.spec.embedding_nwords = chars ? int_list(s, "embedding_nchars", {256}) : int_list(s, "embedding_nwords", {131072});
  c.spec.embedding_sizes = int_list(s, "embedding_sizes", {chars ? 48 : 256});
  c.spec.spatial_dropouts = rate_list(s, "spatial_dropouts", {0.2});
  if (kind == "bigru") {
    c.spec.gru_filters = int_list(s, "gru_filters", {128});
  } else if (chars) {
    c.spec.char_filters = nested_list(s, "conv_filters", {{256, 256, 256, 256, 256}}, false);
    c.spec.char_kernels = nested_list(s, "conv_kernels", {{7, 7, 3, 3, 7}}, false);
    c.spec.char_pools = nested_list(s, "conv_pool_size", {{3, 3, 0, 0, 3}}, true);
  } else {
    c.spec.conv_filters = int_list(s, "conv_filters", {128});
    c.spec.conv_kernels = int_list(s, "conv_kernels", {3});
  }
  if (kind == "dpcnn")
    if (const Value* v = kwarg(s, "num_blocks")) c.spec.num_blocks = integer(cls, "num_blocks", *v);
  // The dense head's defaults: the character network has two layers.
  c.n_layers = s.n_layers.value_or(chars ? 2 : 1);
  // A named "n_layers" overrides the settings' own field, but the default filters do not grow with
  // it: asking for 3 layers without giving 3 filters is refused below.
  if (const Value* v = kwarg(s, "n_layers")) c.n_layers = integer(cls, "n_layers", *v);
  c.spec.filters = s.filters.value_or(chars ? std::vector<std::int64_t>{512, 128} : std::vector<std::int64_t>{128});
  c.spec.activations =
      s.activations.value_or(chars ? std::vector<std::string>{"relu", "relu"} : std::vector<std::string>{"relu"});
  // An empty list given here means no dropout and skips the length check; a list with entries
  // needs one per dense layer.
  c.spec.dropouts = s.dropouts.value_or(chars             ? std::vector<double>{0.5, 0.1}
                                        : kind == "bigru" ? std::vector<double>{0.2}
                                                          : std::vector<double>{0.3});
  c.spec.num_classes = s.num_classes;
  c.spec.is_multilabel = s.is_multilabel;
  c.spec.seed = 2018;
  if (const Value* v = kwarg(s, "random_state")) c.spec.seed = integer(cls, "random_state", *v);
  c.batch_size = s.batch_size;
  c.epochs = s.epochs;
  if (const Value* v = kwarg(s, "patience")) c.patience = integer(cls, "patience", *v);
  if (const Value* v = kwarg(s, "chunk_size")) c.chunk_size = integer(cls, "chunk_size", *v);
  // An empty directory is replaced here, so the constructor creates the process's temporary
  // directory rather than skipping that step.
  c.tmp_dir = s.tmp_dir.empty() ? process::temporary_files_path() : s.tmp_dir;
  // The character network has no word embeddings to start from vectors.
  if (!chars) {
    if (const Value* v = kwarg(s, "use_pretrained_embeddings")) c.use_pretrained_embeddings = v->truthy();
    if (const Value* v = kwarg(s, "pretrained_embeddings_file_path")) c.pretrained_embeddings_file_path = v->as_string();
    if (const Value* v = kwarg(s, "pretrained_embeddings_trainable"))
      c.pretrained_embeddings_trainable = v->truthy();
  }

  check_length(cls, "padding_lengths", c.spec.padding_lengths.size(), n, true);
  check_length(cls, chars ? "embedding_nchars" : "embedding_nwords", c.spec.embedding_nwords.size(), n, true);
  check_length(cls, "embedding_sizes", c.spec.embedding_sizes.size(), n, true);
  if (kind == "bigru") {
    check_length(cls, "gru_filters", c.spec.gru_filters.size(), n, true);
  } else if (chars) {
    check_length(cls, "conv_filters", c.spec.char_filters.size(), n, true);
    check_length(cls, "conv_kernels", c.spec.char_kernels.size(), n, true);
    check_length(cls, "conv_pool_size", c.spec.char_pools.size(), n, true);
  } else {
    check_length(cls, "conv_filters", c.spec.conv_filters.size(), n, true);
    check_length(cls, "conv_kernels", c.spec.conv_kernels.size(), n, true);
  }
  // Tested before the count is cast to an unsigned size, where a negative number would turn into a
  // huge one. Zero layers are allowed when the filters and activations are empty too.
  if (c.n_layers < 0)
    throw ValueError(pyformat(msg::kTextNegativeLayers, cls, c.n_layers));
  check_length(cls, "filters", c.spec.filters.size(), static_cast<std::size_t>(c.n_layers), false);
  check_length(cls, "activations", c.spec.activations.size(), c.spec.filters.size(), false);
  if (!c.spec.spatial_dropouts.empty()) check_length(cls, "spatial_dropouts", c.spec.spatial_dropouts.size(), n, true);
  if (!c.spec.dropouts.empty()) check_length(cls, "dropouts", c.spec.dropouts.size(), c.spec.filters.size(), false);

  const auto column = [&](std::size_t i) { return "text column '" + c.text_features[i] + "'"; };
  // Every list passed in has one entry per text column by now, which is what lets the message name
  // the column at index i.
  const auto positive = [&](const char* key, const std::vector<std::int64_t>& v) {
    for (std::size_t i = 0; i < v.size(); ++i)
      if (v[i] < 1) throw ValueError(pyformat(msg::kTextNotPositive, cls, key, v[i], column(i)));
  };
  positive("padding_lengths", c.spec.padding_lengths);
  positive(chars ? "embedding_nchars" : "embedding_nwords", c.spec.embedding_nwords);
  positive("embedding_sizes", c.spec.embedding_sizes);
  if (kind == "bigru") positive("gru_filters", c.spec.gru_filters);
  if (kind == "cnn1d" || kind == "dpcnn") {
    positive("conv_filters", c.spec.conv_filters);
    positive("conv_kernels", c.spec.conv_kernels);
  }
  // A kernel wider than the padded text would have no position to stand on. Equal widths are
  // accepted and leave one position.
  if (kind == "cnn1d")
    for (std::size_t i = 0; i < n; ++i)
      if (c.spec.padding_lengths[i] < c.spec.conv_kernels[i])
        throw ValueError(pyformat(msg::kTextBelowKernel, cls, c.spec.padding_lengths[i], c.text_features[i],
                                  c.spec.conv_kernels[i]));
  if (kind == "dpcnn") {
    if (c.spec.num_blocks < 1) throw ValueError(pyformat(msg::kTextNotPositive, cls, "num_blocks", c.spec.num_blocks,
                                                         "the network"));
    // Every pooling between blocks needs 3 positions: 7 blocks fit 128.
    for (std::size_t i = 0; i < n; ++i) {
      // Counts the blocks by following the length through each pooling of width 3 and stride 2:
      // 128 goes to 63, 31, 15, 7, 3 and 1, which is six poolings and so 7 blocks. A length below
      // 3 still allows one block.
      std::int64_t len = c.spec.padding_lengths[i], fit = 1;
      while (len >= 3) {
        len = (len - 3) / 2 + 1;
        ++fit;
      }
      if (c.spec.num_blocks > fit)
        throw ValueError(pyformat(msg::kTextTooManyBlocks, cls, c.spec.num_blocks, c.spec.padding_lengths[i],
                                  c.text_features[i], fit));
    }
  }
  if (chars) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto& f = c.spec.char_filters[i];
      auto& k = c.spec.char_kernels[i];
      auto& p = c.spec.char_pools[i];
      // A column's stack has a layer per filter count; kernel widths and
      // pool sizes beyond them are not used.
      if (k.size() < f.size() || p.size() < f.size())
        throw ValueError(pyformat(msg::kTextStackLengths, cls, c.text_features[i], static_cast<std::int64_t>(f.size()),
                                  static_cast<std::int64_t>(k.size()), static_cast<std::int64_t>(p.size())));
      // Cutting the surplus entries means that the stored configuration holds exactly one kernel
      // and one pool size per filter count.
      k.resize(f.size());
      p.resize(f.size());
      // Follows the text length through the stack. The defaults start from 256: kernel 7 leaves
      // 250 and pool 3 leaves 83, then 77 and 25, then 23, then 21, then 15 and finally 5.
      std::int64_t len = c.spec.padding_lengths[i];
      for (std::size_t j = 0; j < f.size(); ++j) {
        if (f[j] < 1 || k[j] < 1 || p[j] < 0)
          throw ValueError(pyformat(msg::kTextNotPositive, cls, "conv_filters, conv_kernels or conv_pool_size",
                                    std::max(f[j], k[j]) < 1 ? std::min(f[j], k[j]) : p[j], column(i)));
        if (k[j] > len)
          throw ValueError(pyformat(msg::kTextStackShort, cls, "conv_kernels", k[j], static_cast<std::int64_t>(j),
                                    c.text_features[i], len));
        // A convolution without padding loses its kernel width minus one positions. The check
        // before it keeps the length at 1 or more.
        len -= k[j] - 1;
        if (p[j] > len)
          throw ValueError(pyformat(msg::kTextStackShort, cls, "conv_pool_size", p[j], static_cast<std::int64_t>(j),
                                    c.text_features[i], len));
        // A pool size of 0 means no pooling, so the length carries over unchanged and nothing is
        // divided by zero.
        if (p[j] > 0) len /= p[j];
      }
    }
  }
  // Batches and chunks of no rows cannot be cut, and a fit of no epochs
  // would have no best epoch to reload: refused here, not at the first fit.
  for (const auto& [key, value] : std::vector<std::pair<const char*, std::int64_t>>{
           {"batch_size", c.batch_size}, {"chunk_size", c.chunk_size}, {"epochs", c.epochs}}) {
    if (value < 1) throw ValueError(pyformat(msg::kTextNotPositive, cls, key, value, "the network"));
  }
  return c;
}

namespace {

// The character network names itself "TxtCharCNN" and the first 6 hex
// digits of a fresh UUID; the others keep the base's "TF_" and a whole one.
std::string network_id(const std::string& network_class) {
  if (network_class == "CharCNNTextTransformer") return "TxtCharCNN" + logging::uuid4_text().substr(0, 6);
  return "TF_" + logging::uuid4_text();
}

}  // namespace

// An empty factory selects the real backend; a caller may pass its own to build networks another
// way. The identifier reads the class from config_, as the parameter has already been moved from.
// No network or tokenizer exists until fit() or load() makes them.
TextNetworkModel::TextNetworkModel(TextNetConfig config, TextNetFactory factory)
    : config_(std::move(config)),
      factory_(factory ? std::move(factory) : backend_factory()),
      id_(network_id(config_.network_class)) {
  // The network's directory exists from its construction on, its missing
  // parents too; one that exists already is left as it is.
  if (config_.tmp_dir.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(config_.tmp_dir, ec);
  if (ec) throw OSError(pyformat(msg::kTextDirectory, config_.network_class, config_.tmp_dir, ec.message()));
}

// The network goes first, then the GPU slots, then the checkpoint file. The release is wrapped
// because an exception leaving a destructor would end the process.
TextNetworkModel::~TextNetworkModel() {
  net_.reset();
  // A failed GPU release ends the clean-up there, reported on standard error
  // only: the checkpoint file stays.
  try {
    free_gpu();
  } catch (const std::exception& e) {
    std::fprintf(stderr, msg::kTextReleaseFailed, config_.network_class.c_str(), e.what());
    return;
  }
  if (checkpoint_path_.empty()) return;
  // A file already gone or that cannot be removed passes silently.
  std::error_code ec;
  std::filesystem::remove(checkpoint_path_, ec);
}

// Creates the file once per model; later fits find the path set and write over the same file.
void TextNetworkModel::make_checkpoint() {
  if (!checkpoint_path_.empty()) return;
  const std::filesystem::path dir = config_.tmp_dir.empty() ? std::filesystem::temp_directory_path()
                                                            : std::filesystem::path(config_.tmp_dir);
  std::error_code ec;
  // The error code is not looked at here, since a directory that is still absent makes the open
  // below fail, and that failure is raised with its reason.
  std::filesystem::create_directories(dir, ec);
  // The directory joined with "./cnn_text_model_" (the "./" kept), then the
  // identifier.
  const std::string path = (dir / ("./cnn_text_model_" + id_ + ".weights")).string();
  // O_EXCL makes the open fail if the name already exists, so the model never takes over another
  // file, and mode 0600 limits access to the owner.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw OSError(pyformat(msg::kTextCheckpoint, config_.network_class, path, std::strerror(errno)));
  ::close(fd);
  // Set only once the file exists, so the destructor removes nothing that this model did not
  // create.
  checkpoint_path_ = path;
}

// Configures the session for the fits that follow. The devices are hidden before any slots are
// asked for, and the visible list is settled only when it is known whether slots are held. Slots
// are taken only under the "global" locking type; otherwise acquired_gpus_ stays empty and the
// session gets no device ids.
void TextNetworkModel::set_tf_config(const core::ValueMap& kwargs, const std::optional<Shape>& train_shape,
                                     const std::optional<Shape>& valid_shape) {
  // Slots still held are released, not forgotten.
  if (acquired_gpus_) std::unique_ptr<GpuSlots>(std::move(acquired_gpus_))->release();
  logging::show_process_level();
  hide_gpus_for_session();
  const auto& cfg = config::config();
  if (cfg.contains("gpu_locking_type") && cfg.get("gpu_locking_type") == Value("global")) {
    // There is no GPU build of the network library here: no GPU is asked
    // for. A text network belongs to no experiment: its identifier is empty.
    acquired_gpus_ = acquire_gpu_slots(0, std::string(), train_shape, valid_shape);
    logging::print_debug(pyformat(messages::kAcquireGpus, Value(config_.network_class), Value(0),
                                  Value(acquired_gpus_->first_gpu_id())));
  }
  order_gpus_after_session(acquired_gpus_ != nullptr);
  std::optional<std::vector<std::int64_t>> ids;
  if (acquired_gpus_) ids = std::vector<std::int64_t>{acquired_gpus_->first_gpu_id()};
  // Asks for zero GPUs even when slots are held, so the device count names the CPU alone; the
  // slot's id only fills the visible device list.
  tf_config_ = runtime_config(session_threads(kwargs), 0, ids);
}

// Gives back the held slots, if there are any, and then always sends a release under this
// network's own identifier. fit() and the destructor may both call it, since the slots are moved
// out on the first call.
void TextNetworkModel::free_gpu() {
  if (acquired_gpus_) std::unique_ptr<GpuSlots>(std::move(acquired_gpus_))->release();
  gpu::release_gpus(gpu::ReleaseRequest{.experiment_id = id_});
}

// Returns an unfitted tokenizer of the type that matches the kind. The downcasts in graph_spec()
// and pretrained_embeddings() rest on this choice, so a new kind must keep all three in step.
std::unique_ptr<transformers::TextTokenizerBase> TextNetworkModel::new_tokenizer() const {
  if (config_.spec.kind == "charcnn")
    return std::make_unique<transformers::CharacterTokenizer>(config_.text_features, config_.spec.padding_lengths,
                                                              config_.spec.embedding_nwords);
  return std::make_unique<transformers::EmbeddingTokenizer>(config_.text_features, config_.spec.padding_lengths,
                                                            config_.spec.embedding_nwords);
}

// Describes the graph as it has to be built now, which can differ from the configuration:
// vocabulary sizes come from the fitted tokenizer or from pretrained matrices. Call it only after
// the tokenizer is fitted or loaded; for a character network without one, the configured cap would
// be used as the size.
net::TextNetSpec TextNetworkModel::graph_spec() const {
  net::TextNetSpec spec = config_.spec;
  // The character embeddings have a row per fitted character and padding.
  if (spec.kind == "charcnn" && tokenizer_)
    spec.embedding_nwords = static_cast<const transformers::CharacterTokenizer&>(*tokenizer_).get_max_features();
  // Embeddings started from pretrained vectors have their matrices' shapes.
  for (std::size_t i = 0; i < embedding_shapes_.size() && i < spec.embedding_nwords.size(); ++i) {
    spec.embedding_nwords[i] = embedding_shapes_[i].first;
    spec.embedding_sizes[i] = embedding_shapes_[i].second;
  }
  spec.pretrained_embeddings_trainable = config_.pretrained_embeddings_trainable;
  return spec;
}

// Fills `spec` with one starting matrix per text feature. It relies on a word tokenizer, which
// holds because text_net_config leaves the pretrained setting off for the character network.
void TextNetworkModel::pretrained_embeddings(net::TextNetSpec& spec) {
  const auto& tok = static_cast<const transformers::EmbeddingTokenizer&>(*tokenizer_);
  std::vector<std::pair<std::int64_t, std::int64_t>> shapes;
  std::vector<std::vector<float>> weights;
  for (std::size_t i = 0; i < config_.text_features.size(); ++i) {
    // The file is read for each text feature, the random rows drawn from
    // the process's generator as seeded for this build, feature after feature.
    transformers::PreTrainedEmbeddings emb(config_.pretrained_embeddings_file_path);
    const Eigen::MatrixXd& m = emb.get_embedding_matrix(tok.tokenizers()[i], config_.spec.embedding_nwords[i]);
    shapes.emplace_back(m.rows(), m.cols());
    std::vector<float> w(static_cast<std::size_t>(m.size()));
    // Copied cell by cell into row-major order, one token's vector after another, because an Eigen
    // matrix is laid out by columns unless declared otherwise.
    for (Eigen::Index r = 0; r < m.rows(); ++r)
      for (Eigen::Index c = 0; c < m.cols(); ++c) w[static_cast<std::size_t>(r * m.cols() + c)] = static_cast<float>(m(r, c));
    weights.push_back(std::move(w));
  }
  // Has to be set before graph_spec(), which reads the shapes from this member. They are also
  // saved with the model, so a loaded graph gets the same sizes without the vector file.
  embedding_shapes_ = std::move(shapes);
  spec = graph_spec();
  spec.initial_embeddings = std::move(weights);
}

// Rebuilds everything learned, trains for up to config_.epochs and, given evaluation rows, stops
// early and ends with the weights of the best epoch. Without evaluation rows all epochs run, no
// file is written and the last weights stay.
void TextNetworkModel::fit(const fk::Frame& X, const Eigen::MatrixXd& y, const std::optional<EvalSet>& eval_set) {
  const std::string& cls = config_.network_class;
  if (X.nrows() == 0) throw ValueError(pyformat(msg::kTextNoRows, cls, "fit"));
  if (static_cast<std::size_t>(y.rows()) != X.nrows())
    throw ValueError(pyformat(msg::kTextTargetRows, cls, static_cast<std::int64_t>(y.rows()),
                              static_cast<std::int64_t>(X.nrows())));
  // A network its creator did not configure configures itself and hands
  // its GPU slots back at the end of this fit.
  const bool locally_set_tf_config = !tf_config_;
  if (locally_set_tf_config)
    set_tf_config({}, Shape{static_cast<std::int64_t>(X.nrows()), static_cast<std::int64_t>(X.ncols())},
                  eval_set ? std::optional<Shape>(Shape{static_cast<std::int64_t>(eval_set->first.nrows()),
                                                        static_cast<std::int64_t>(eval_set->first.ncols())})
                           : std::nullopt);
  logging::show_process_level();
  // Every fit starts over: a new vocabulary from these texts, a new graph.
  net_.reset();
  tokenizer_ = new_tokenizer();
  tokenizer_->fit_generator(X);
  // Seeded after the tokenizer is fitted and before the pretrained matrices are built, so that
  // their random rows start from the same state on every fit.
  core::process_rng().seed(config_.spec.seed);
  // Shapes left from an earlier fit would otherwise override the sizes graph_spec() takes from the
  // configuration.
  embedding_shapes_.clear();
  net::TextNetSpec spec = graph_spec();
  if (config_.use_pretrained_embeddings) pretrained_embeddings(spec);
  net_ = factory_(spec, *tf_config_);
  TokenFeed train(config_, *tokenizer_, X, &y, true, true);
  std::optional<TokenFeed> valid;
  if (eval_set) {
    if (eval_set->first.nrows() == 0) throw ValueError(pyformat(msg::kTextNoRows, cls, "validate"));
    if (static_cast<std::size_t>(eval_set->second.rows()) != eval_set->first.nrows())
      throw ValueError(pyformat(msg::kTextTargetRows, cls, static_cast<std::int64_t>(eval_set->second.rows()),
                                static_cast<std::int64_t>(eval_set->first.nrows())));
    // The validation loss of an epoch is taken over one pass of the
    // evaluation rows, each row once: a training-mode feed would leave each
    // chunk's last partial batch out and count rows of the next pass twice.
    valid.emplace(config_, *tokenizer_, eval_set->first, &eval_set->second, false, false);
    // Made before training starts, so a directory that cannot be written to stops the fit before
    // its first epoch rather than after it.
    make_checkpoint();
  }
  val_loss_.clear();
  loss_.clear();
  double best = std::numeric_limits<double>::infinity();  // early stopping's best
  double best_saved = best;                                 // the checkpoint's
  // Epochs in a row without a lower validation loss. With a patience of 2 and losses 0.5, 0.6, 0.7
  // it reaches 1 and then 2, and training stops after the third epoch.
  std::int64_t wait = 0;
  bool saved = false;
  for (std::int64_t epoch = 0; epoch < config_.epochs; ++epoch) {
    // An epoch's loss is the mean of its batches' losses weighted by their rows.
    double sum = 0, rows = 0;
    for (std::int64_t s = 0; s < train.steps; ++s) {
      const net::TokenBatch b = train.next();
      // Weighted by rows so that a short batch counts less: losses 1.0 over 3 rows and 2.0 over 1
      // row give 1.25, not 1.5.
      sum += net_->train_batch(b) * static_cast<double>(b.rows);
      rows += static_cast<double>(b.rows);
    }
    loss_.push_back(rows > 0 ? sum / rows : 0.0);
    if (!valid) {
      logging::print_debug(pyformat(msg::kTextEpochLine, cls, epoch + 1, config_.epochs, loss_.back()));
      continue;
    }
    double vsum = 0, vrows = 0;
    for (std::int64_t s = 0; s < valid->steps; ++s) {
      const net::TokenBatch b = valid->next();
      vsum += net_->eval_loss(b) * static_cast<double>(b.rows);
      vrows += static_cast<double>(b.rows);
    }
    // An epoch without validation rows gives NaN, which compares as not lower: it saves nothing
    // and counts toward the patience.
    const double v = vrows > 0 ? vsum / vrows : std::numeric_limits<double>::quiet_NaN();
    val_loss_.push_back(v);
    logging::print_debug(pyformat(msg::kTextEpochValLine, cls, epoch + 1, config_.epochs, loss_.back(), v));
    // The checkpoint keeps the weights of the lowest loss so far (the
    // earlier epoch on a tie); a NaN loss never improves.
    if (v < best_saved) {
      best_saved = v;
      const std::string bytes = weights_bytes(net_->get_weights());
      std::ofstream out(checkpoint_path_, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // Flushed and tested right away, so a full disk raises here and not later, when the weights
      // are read back.
      if (!out.flush()) throw OSError(pyformat(msg::kTextCheckpointWrite, cls, checkpoint_path_));
      saved = true;
    }
    if (v < best) {
      best = v;
      wait = 0;
    } else if (++wait >= config_.patience) {
      break;
    }
  }
  // Without a single saved epoch, as when each validation loss was NaN, the file is still empty
  // and must not be read. The network then keeps its latest weights, and a warning says so.
  if (valid && !saved) {
    logging::loggerwarning(nullptr, pyformat(msg::kTextNoBestEpoch, cls));
  } else if (valid) {
    // Training ran on past the best epoch while the patience was used up, so the network's current
    // weights may be worse than the saved ones.
    std::ifstream in(checkpoint_path_, std::ios::binary);
    cereal::PortableBinaryInputArchive ar(in);
    net::WeightSet w;
    ar(w);
    net_->set_weights(w);
  }
  if (locally_set_tf_config) free_gpu();
}

// Returns one row per row of X, in the same order. This depends on the feed being built without
// shuffling, since `row` simply counts upward over the batches.
Eigen::MatrixXd TextNetworkModel::predict(const fk::Frame& X) const {
  const std::string& cls = config_.network_class;
  if (!net_ || !tokenizer_) throw RuntimeError(pyformat(msg::kTextNotFitted, cls));
  if (X.nrows() == 0) throw ValueError(pyformat(msg::kTextNoRows, cls, "predict"));
  TokenFeed feed(config_, *tokenizer_, X, nullptr, false, false);
  Eigen::MatrixXd out;
  Eigen::Index row = 0;
  for (std::int64_t s = 0; s < feed.steps; ++s) {
    const net::Tensor t = net_->predict(feed.next());
    // The number of output columns is known only from the first batch, so the matrix is sized
    // then, for all rows at once.
    if (out.size() == 0) out.resize(static_cast<Eigen::Index>(X.nrows()), static_cast<Eigen::Index>(t.shape.at(1)));
    for (std::int64_t r = 0; r < t.shape[0]; ++r, ++row)
      for (std::int64_t c = 0; c < t.shape[1]; ++c)
        out(row, static_cast<Eigen::Index>(c)) = t.data[static_cast<std::size_t>(r * t.shape[1] + c)];
  }
  return out;
}

// Writes the tokenizer and weights only when both exist; the `fitted` flag tells load() whether to
// expect them. Neither the session configuration nor the checkpoint path is stored.
std::string TextNetworkModel::save() const {
  std::ostringstream out;
  {
    cereal::PortableBinaryOutputArchive ar(out);
    const bool fitted = net_ && tokenizer_;
    ar(std::string(kStoredKind), kStoredFormat, config_, fitted);
    // Kept apart from config_ because bytes of format 1 end their settings at the flag; load()
    // reads this group only from format 2 on. A field added here needs a new format number.
    ar(config_.use_pretrained_embeddings, config_.pretrained_embeddings_file_path,
       config_.pretrained_embeddings_trainable, embedding_shapes_);
    if (fitted) ar(*tokenizer_, net_->get_weights());
  }
  return out.str();
}

// Reads in exactly the order save() wrote, as the archive holds no field names. An empty factory
// falls back to the real backend in the constructor.
std::unique_ptr<TextNetworkModel> TextNetworkModel::load(const std::string& stored, TextNetFactory factory) {
  std::istringstream in(stored);
  cereal::PortableBinaryInputArchive ar(in);
  std::string kind;
  std::uint32_t format = 0;
  ar(kind);
  if (kind != kStoredKind) throw ValueError("the stored bytes hold no text network of this build");
  TextNetConfig config;
  bool fitted = false;
  ar(format, config, fitted);
  if (format > kStoredFormat) throw ValueError("the stored text network is of a newer stored form");
  std::vector<std::pair<std::int64_t, std::int64_t>> shapes;
  if (format >= 2)
    ar(config.use_pretrained_embeddings, config.pretrained_embeddings_file_path,
       config.pretrained_embeddings_trainable, shapes);
  auto m = std::make_unique<TextNetworkModel>(std::move(config), std::move(factory));
  // Has to be in place before graph_spec() runs below, or a network with pretrained embeddings
  // would be built with the configured sizes and the stored weights would not match its shapes.
  m->embedding_shapes_ = std::move(shapes);
  if (fitted) {
    net::WeightSet w;
    m->tokenizer_ = m->new_tokenizer();
    // The tokenizer is filled before the graph is described because the character network takes
    // its vocabulary size from it. The starting matrices are not rebuilt, as the stored weights
    // replace them.
    ar(*m->tokenizer_, w);
    // A loaded model runs under the capped runtime and leaves tf_config_ unset, so a later fit()
    // still configures its own session.
    m->net_ = m->factory_(m->graph_spec(), text_network_runtime(m->config_));
    m->net_->set_weights(w);
  }
  return m;
}

// Must run before a transformer asks for a text network, as this call is what installs the two
// functions. Both return the model as the transformers' own interface type, so that code needs no
// knowledge of this class.
void register_text_networks() {
  transformers::set_text_network_library(transformers::TextNetworkLibrary{
      .make = [](const transformers::TextNetworkSettings& s) -> std::unique_ptr<transformers::TextNetwork> {
        // A library that does not load fails here, with the loader's text.
        (void)network_backend();
        return std::make_unique<TextNetworkModel>(text_net_config(s));
      },
      .load = [](const std::string& stored) -> std::unique_ptr<transformers::TextNetwork> {
        return TextNetworkModel::load(stored);
      }});
}

}  // namespace vennelcore::models
