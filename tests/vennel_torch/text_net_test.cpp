// The text networks of the library: the default graphs' layers and shapes,
// refusals of specs that form no graph, seeded reproducibility, the
// kernel spread, training that lowers the loss on a toy set, and one
// forward pass and training step equal to python3-torch's on fixed weights.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <numeric>

#include "test_paths.h"
#include "vennelcore/models/networks/backend.h"

// Checks text networks by driving a backend through its public calls alone. Specs go through
// build_text to a fresh network, which is then judged by its summary, its weights or its results
// on token batches. The two spec builders pick fields by kind, so one test body can run over four
// architectures. Batches are views over arrays the test owns, which must outlive every call that
// uses them. Measurements of the starting state come before train_batch, because that call changes
// the weights.
extern "C" vennelcore::models::net::NetBackend* vennel_torch_backend();

namespace {

namespace net = vennelcore::models::net;

// Values shared by the kinds are set first, then the branches add what one kind needs. Any kind
// not named in the first two branches takes the character settings.
net::TextNetSpec default_spec(const std::string& kind) {
  net::TextNetSpec s;
  s.kind = kind;
  s.padding_lengths = {128};
  s.embedding_nwords = {131072};
  s.embedding_sizes = {256};
  s.spatial_dropouts = {0.2};
  if (kind == "cnn1d" || kind == "dpcnn") {
    s.conv_filters = {128};
    s.conv_kernels = {3};
  } else if (kind == "bigru") {
    s.gru_filters = {128};
  } else {
    // Replaces the word-level sizes set above: 256 positions over a vocabulary of 60, where the
    // other kinds read 128 positions over 131072 entries.
    s.padding_lengths = {256};
    s.embedding_nwords = {60};
    s.embedding_sizes = {48};
    s.char_filters = {{256, 256, 256, 256, 256}};
    s.char_kernels = {{7, 7, 3, 3, 7}};
    // One entry per convolution; 0 means no pooling follows it, so the summary lists maxpool
    // layers only after convolutions 0, 1 and 4.
    s.char_pools = {{3, 3, 0, 0, 3}};
  }
  s.filters = {128};
  s.activations = {"relu"};
  s.dropouts = {0.3};
  s.num_classes = 2;
  return s;
}

// Two short text columns, a small vocabulary.
net::TextNetSpec small_spec(const std::string& kind, std::int64_t classes) {
  net::TextNetSpec s;
  s.kind = kind;
  s.padding_lengths = {6, 4};
  s.embedding_nwords = {20, 20};
  s.embedding_sizes = {8, 8};
  s.spatial_dropouts = {};
  if (kind == "cnn1d" || kind == "dpcnn") {
    s.conv_filters = {5, 3};
    s.conv_kernels = {3, 2};
  } else if (kind == "bigru") {
    s.gru_filters = {4, 3};
  } else {
    s.char_filters = {{6, 4}, {5}};
    s.char_kernels = {{2, 2}, {3}};
    // Short columns leave little room. Column 0 goes from 6 positions to 5 by a kernel of 2, to 2
    // by pooling, then to 1 by the second kernel; column 1 goes from 4 to 2. A longer kernel or
    // another pooling could leave nothing to convolve.
    s.char_pools = {{2, 0}, {0}};
  }
  s.filters = {16};
  s.activations = {"relu"};
  s.dropouts = {};
  s.num_classes = classes;
  s.seed = 7;
  return s;
}

// Every network here is built with this configuration, which is RuntimeConfig's own defaults, so a
// setting added here reaches all the tests.
net::RuntimeConfig one_thread() { return net::RuntimeConfig{}; }

TEST(TextNet, DefaultGraphsListTheirLayersAndShapes) {
  auto& backend = *vennel_torch_backend();
  // Round brackets hold the output shape, square ones the weight shape. The unpadded convolution
  // leaves 128 - 3 + 1 = 126 positions, and its weights run filters x input channels x kernel. Two
  // classes need a single output unit.
  EXPECT_EQ(backend.build_text(default_spec("cnn1d"), one_thread())->summary(),
            (std::vector<std::string>{"input_0 (128)", "embedding_0 (128, 256) [131072x256]",
                                      "spatial_dropout_0 (128, 256)", "conv1d_0 (126, 128) [128x256x3]",
                                      "pooling_0 (128)", "dense_0 (128) [128x128]", "dropout_0 (128)",
                                      "output (1) [1x128]"}));
  // Both directions are joined, so 128 units give 256 channels, and the dense layer's weights
  // become 128x256.
  EXPECT_EQ(backend.build_text(default_spec("bigru"), one_thread())->summary(),
            (std::vector<std::string>{"input_0 (128)", "embedding_0 (128, 256) [131072x256]",
                                      "spatial_dropout_0 (128, 256)", "bigru_0 (128, 256)", "pooling_0 (256)",
                                      "dense_0 (128) [128x256]", "dropout_0 (128)", "output (1) [1x128]"}));
  // The pyramid: the region convolution, two blocks with one pooling
  // (128 positions to 63), batch normalisation after the dense layer.
  EXPECT_EQ(backend.build_text(default_spec("dpcnn"), one_thread())->summary(),
            (std::vector<std::string>{"input_0 (128)", "embedding_0 (128, 256) [131072x256]",
                                      "spatial_dropout_0 (128, 256)", "region_0 (128, 128) [128x256x1]",
                                      "block_0_0 (128, 128)", "pool_0_0 (63, 128)", "block_0_1 (63, 128)",
                                      "pooling_0 (128)", "dense_0 (128) [128x128]", "dense_0_bn (128)",
                                      "dropout_0 (128)", "output (1) [1x128]"}));
  // The character stack: 256 positions, valid convolutions and poolings
  // down to 5 positions of 256 filters, flattened.
  EXPECT_EQ(backend.build_text(default_spec("charcnn"), one_thread())->summary(),
            (std::vector<std::string>{
                "input_0 (256)", "embedding_0 (256, 48) [60x48]", "spatial_dropout_0 (256, 48)",
                "conv1d_0_0 (250, 256) [256x48x7]", "maxpool_0_0 (83, 256)", "conv1d_0_1 (77, 256) [256x256x7]",
                "maxpool_0_1 (25, 256)", "conv1d_0_2 (23, 256) [256x256x3]", "conv1d_0_3 (21, 256) [256x256x3]",
                "conv1d_0_4 (15, 256) [256x256x7]", "maxpool_0_4 (5, 256)", "flatten_0 (1280)",
                "dense_0 (128) [128x1280]", "dropout_0 (128)", "output (1) [1x128]"}));
  // Two columns are joined; five classes give five units.
  const auto two = backend.build_text(small_spec("cnn1d", 5), one_thread())->summary();
  // The width is the sum of both columns' filters, 5 + 3. Index 8 assumes four entries for each
  // column before it, so adding spatial dropout to the small spec would shift it.
  EXPECT_EQ(two[8], "concatenate (8)");
  EXPECT_EQ(two.back(), "output (5) [5x16]");
}

TEST(TextNet, RefusesSpecsThatFormNoGraph) {
  auto& backend = *vennel_torch_backend();
  // Passes only if the build throws std::invalid_argument with the given text in its message, so a
  // spec refused for a different reason still fails. The message wording is therefore part of what
  // is tested.
  const auto refused = [&](net::TextNetSpec s, const std::string& part) {
    try {
      backend.build_text(s, one_thread());
      ADD_FAILURE() << "accepted, expected: " << part;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
  };
  net::TextNetSpec s = small_spec("cnn1d", 1);
  s.padding_lengths = {2, 4};
  refused(s, "padding_lengths[0]=2 is below conv_kernels[0]=3");
  // The spec is rebuilt before each case; otherwise the previous broken field would remain and
  // could be the one reported.
  s = small_spec("cnn1d", 1);
  s.conv_filters = {5};
  refused(s, "conv_filters has 1 entries for 2 text features");
  s = small_spec("bigru", 1);
  s.activations = {"swish!"};
  refused(s, "activations[0]='swish!' is not a known activation");
  s = small_spec("bigru", 1);
  s.kind = "lstm";
  refused(s, "unknown text network kind 'lstm'");
  s = default_spec("dpcnn");
  s.num_blocks = 8;
  refused(s, "num_blocks=8 needs more than padding_lengths[0]=128 positions");
  s = small_spec("charcnn", 1);
  // Column 1 has 4 positions, so a first kernel of 5 cannot fit. The expected message calls this
  // field conv_kernels, indexed by column and then by layer.
  s.char_kernels[1] = {5};
  refused(s, "conv_kernels[1][0]=5 is longer than the 4 positions left");
}

TEST(TextNet, SeedFixesTheWeightsAndKernelsHaveTheGlorotSpread) {
  auto& backend = *vennel_torch_backend();
  for (const char* kind : {"cnn1d", "bigru", "dpcnn", "charcnn"}) {
    net::TextNetSpec s = small_spec(kind, 2);
    const net::WeightSet a = backend.build_text(s, one_thread())->get_weights();
    EXPECT_EQ(a, backend.build_text(s, one_thread())->get_weights()) << kind;
    // Only the seed changes, from 7 to 8, so any difference in the weights comes from it.
    s.seed = 8;
    EXPECT_NE(a, backend.build_text(s, one_thread())->get_weights()) << kind;
  }
  // The default embedding: uniform in +-sqrt(6 / (131072 + 256)), so a
  // variance of limit^2 / 3; its mean is 0.
  const net::WeightSet w = backend.build_text(default_spec("cnn1d"), one_thread())->get_weights();
  const std::vector<float>& e = w[0].data;
  ASSERT_EQ(e.size(), 131072u * 256u);
  const double limit = std::sqrt(6.0 / (131072 + 256));
  // Sums are kept in double: over 33,554,432 values a float total would lose the small addends and
  // blur the tight tolerances below.
  double sum = 0, sq = 0, top = 0;
  for (const float v : e) {
    sum += v;
    sq += static_cast<double>(v) * v;
    top = std::max(top, std::abs(static_cast<double>(v)));
  }
  const double n = static_cast<double>(e.size());
  EXPECT_NEAR(sum / n, 0.0, 1e-5);
  // The mean square stands in for the variance because the mean was just shown to be near 0. The
  // limit is about 0.00676.
  EXPECT_NEAR(sq / n / (limit * limit / 3), 1.0, 0.01);
  // The spread alone would also fit a normal distribution; the hard bound is what tells the
  // uniform one apart.
  EXPECT_LE(top, limit);
  // Biases start at zero (the convolution's is the second array).
  EXPECT_TRUE(std::all_of(w[2].data.begin(), w[2].data.end(), [](float v) { return v == 0; }));
}

// Rows whose class is told by a token: class 1 texts hold token 3.
struct ToySet {
  // Flat, row after row: 6 tokens a row in the first column and 4 in the second, matching the
  // small spec's padding lengths.
  std::vector<std::int32_t> a, b;
  std::vector<float> y;
  std::int64_t rows = 0;
  // The batch holds raw pointers into these vectors, so the set must stay alive and unchanged in
  // size while the batch is in use.
  net::TokenBatch batch() const { return {.tokens = {a.data(), b.data()}, .rows = rows, .y = y.data(), .ycols = 1}; }
};

ToySet toy_set() {
  ToySet t;
  t.rows = 32;
  for (std::int64_t r = 0; r < t.rows; ++r) {
    const bool one = r % 2 == 1;
    // The marker, 3 or 4, sits at position r % 6 and the filler runs from 5 to 13, so it can never
    // be mistaken for a marker. Row 1 becomes 6, 3, 8, 9, 10, 11.
    for (int p = 0; p < 6; ++p) t.a.push_back(p == r % 6 ? (one ? 3 : 4) : static_cast<std::int32_t>(5 + (r + p) % 9));
    // This column cannot settle the class alone, as it repeats every five rows: rows 0 and 5 both
    // hold 1, 2, 3, 4 but have opposite labels. Tokens stay within 1 to 15, below the vocabulary
    // of 20.
    for (int p = 0; p < 4; ++p) t.b.push_back(static_cast<std::int32_t>(1 + (r * 3 + p) % 15));
    t.y.push_back(one ? 1.0f : 0.0f);
  }
  return t;
}

TEST(TextNet, TrainingLowersTheLossAndPredictionsMatchTheTarget) {
  auto& backend = *vennel_torch_backend();
  const ToySet toy = toy_set();
  for (const char* kind : {"cnn1d", "bigru", "dpcnn", "charcnn"}) {
    auto n = backend.build_text(small_spec(kind, 2), one_thread());
    const net::TokenBatch b = toy.batch();
    const double before = n->eval_loss(b);
    EXPECT_NEAR(before, std::log(2.0), 0.2) << kind;  // sigmoid outputs start near 1/2
    for (int step = 0; step < 300; ++step) n->train_batch(b);
    EXPECT_LT(n->eval_loss(b), 0.1 * before) << kind;
    const net::Tensor p = n->predict(b);
    ASSERT_EQ(p.shape, (std::vector<std::int64_t>{32, 1}));
    for (std::int64_t r = 0; r < 32; ++r) EXPECT_EQ(p.data[r] > 0.5f, toy.y[r] > 0.5f) << kind << " row " << r;
    // The weights go back and forth unchanged.
    auto other = backend.build_text(small_spec(kind, 2), one_thread());
    // The second network starts from the seed's untrained weights, so equal predictions show that
    // the trained ones were really carried over.
    other->set_weights(n->get_weights());
    EXPECT_EQ(other->predict(b).data, p.data);
  }
}

// tests/tools/make_torch_text_fixtures.py: the convolutional network's
// output and loss on fixed weights and one batch, and its weights after one
// Adam step, for two classes, three classes and a regression.
TEST(TextNet, ForwardPassAndOneStepEqualTheTorchReference) {
  std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/networks/torch_text_step.json");
  ASSERT_TRUE(in) << "fixture missing";
  const nlohmann::json fixture = nlohmann::json::parse(in);
  auto& backend = *vennel_torch_backend();
  for (const auto& c : fixture.at("cases")) {
    const std::string name = c.at("name").get<std::string>();
    net::TextNetSpec s;
    s.kind = "cnn1d";
    s.padding_lengths = c.at("padding_lengths").get<std::vector<std::int64_t>>();
    s.embedding_nwords = c.at("embedding_nwords").get<std::vector<std::int64_t>>();
    s.embedding_sizes = c.at("embedding_sizes").get<std::vector<std::int64_t>>();
    s.conv_filters = c.at("conv_filters").get<std::vector<std::int64_t>>();
    s.conv_kernels = c.at("conv_kernels").get<std::vector<std::int64_t>>();
    s.filters = c.at("filters").get<std::vector<std::int64_t>>();
    s.activations = c.at("activations").get<std::vector<std::string>>();
    s.num_classes = c.at("num_classes").get<std::int64_t>();
    auto n = backend.build_text(s, one_thread());
    net::WeightSet w;
    for (const auto& t : c.at("weights"))
      w.push_back(net::Tensor{.shape = t.at("shape").get<std::vector<std::int64_t>>(),
                              .data = t.at("data").get<std::vector<float>>()});
    // Replaces the seeded start, so the arrays must come in the order get_weights uses.
    n->set_weights(w);
    const auto tokens = c.at("tokens").get<std::vector<std::vector<std::int32_t>>>();
    const auto y = c.at("y").get<std::vector<float>>();
    net::TokenBatch b;
    // The loop variable must be a reference: a copy would die at the end of each pass and leave
    // the batch with a dangling pointer.
    for (const auto& t : tokens) b.tokens.push_back(t.data());
    b.rows = c.at("rows").get<std::int64_t>();
    b.y = y.data();
    // Target columns follow from the data: as many values as rows gives 1, three times as many
    // gives 3.
    b.ycols = static_cast<std::int64_t>(y.size()) / b.rows;
    const auto expected = c.at("output").get<std::vector<float>>();
    const net::Tensor out = n->predict(b);
    ASSERT_EQ(out.data.size(), expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(out.data[i], expected[i], 1e-6) << name << " " << i;
    EXPECT_NEAR(n->eval_loss(b), c.at("loss").get<double>(), 1e-6) << name;
    // The returned loss is the one from before the update, hence the same expected value as
    // eval_loss. This must stay the only training call, since the weights below are those after
    // one step.
    EXPECT_NEAR(n->train_batch(b), c.at("loss").get<double>(), 1e-6) << name;
    const net::WeightSet after = n->get_weights();
    const auto& want = c.at("weights_after_step");
    ASSERT_EQ(after.size(), want.size()) << name;
    for (std::size_t k = 0; k < after.size(); ++k) {
      // These arrays are stored flat, without the shapes the starting weights carry, so only
      // length and values are compared.
      const auto v = want[k].get<std::vector<float>>();
      ASSERT_EQ(after[k].data.size(), v.size()) << name << " weight " << k;
      // ASSERT stops at the first wrong value instead of printing a failure for each one; it also
      // skips the remaining cases.
      for (std::size_t i = 0; i < v.size(); ++i)
        ASSERT_NEAR(after[k].data[i], v[i], 1e-5) << name << " weight " << k << " value " << i;
    }
  }
}

}  // namespace
