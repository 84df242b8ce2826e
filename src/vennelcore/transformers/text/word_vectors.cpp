#include "vennelcore/transformers/text/word_vectors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "framekit/csv/csv_values.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/text/smart_text_clean.h"
#include "vennelcore/transformers/text/text_embeddings.h"

namespace vennelcore::transformers {
namespace {

std::vector<std::string> dirs_or_data(const std::vector<std::string>& allowed_dirs) {
  if (!allowed_dirs.empty()) return allowed_dirs;
  return {config::config().get_string("data_directory")};
}

// The double that the shortest decimal text of a float32 reads back as.
double through_text(float f) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0;
  if (ec != std::errc() || std::from_chars(buf, end, d).ec != std::errc()) return static_cast<double>(f);
  return d;
}

// The LCG of the reference word2vec code, 48 bits.
struct Lcg {
  std::uint64_t state;
  std::uint64_t next() {
    state = (state * 25214903917ULL + 11ULL) & 0xFFFFFFFFFFFFULL;
    return state;
  }
};

}  // namespace

bool word2vec_file_usable(const std::string& path, const std::vector<std::string>& allowed_dirs) {
  namespace fs = std::filesystem;
  bool inside = false;
  for (const std::string& dir : dirs_or_data(allowed_dirs)) inside = inside || (!path.empty() && storage::is_within(path, dir));
  if (!inside) throw ValueError(pyformat(kWord2vecOutside, path));
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

WordVectorMap load_word2vec_file(const std::string& path, std::int64_t size, const std::vector<std::string>& allowed_dirs) {
  if (!word2vec_file_usable(path, allowed_dirs)) throw FileNotFoundError(pyformat(kWord2vecMissing, path));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw OSError(pyformat(kWord2vecUnreadable, path));

  WordVectorMap map;
  std::string line;
  std::int64_t lineno = 0;
  const auto fail = [&](std::string_view what) {
    throw ValueError(pyformat(kWord2vecBadLine, path, lineno, std::string(what)));
  };
  while (read_text_line(in, line)) {
    ++lineno;
    if (!framekit::csv::valid_utf8(line)) fail(kEmbeddingsNotUtf8);
    if (lineno == 1) continue;  // the header, never read
    std::vector<std::string_view> fields;
    const std::string_view body(line);
    std::size_t start = 0;
    for (std::size_t at = body.find(' '); at != std::string_view::npos; at = body.find(' ', start)) {
      fields.push_back(body.substr(start, at - start));
      start = at + 1;
    }
    fields.push_back(body.substr(start));
    std::vector<double> vec(fields.size() - 1);
    for (std::size_t k = 1; k < fields.size(); ++k) {
      if (!parse_py_float(fields[k], vec[k - 1])) fail(pyformat(kEmbeddingsNotNumber, std::string(fields[k])));
    }
    if (static_cast<std::int64_t>(vec.size()) != size) {
      throw ValueError(pyformat(kWord2vecSize, size, static_cast<std::int64_t>(vec.size())));
    }
    map.insert_or_assign(std::string(fields.front()), std::move(vec));
  }
  if (in.bad()) throw OSError(pyformat(kWord2vecUnreadable, path));
  return map;
}

Eigen::MatrixXd word_vector_features(const std::vector<std::string>& texts, const WordVectorMap& map,
                                     std::int64_t size) {
  const auto n = static_cast<Eigen::Index>(texts.size());
  const auto d = static_cast<Eigen::Index>(size);
  Eigen::MatrixXd out = Eigen::MatrixXd::Zero(n, 2 * d);
  for (Eigen::Index g = 0; g < n; ++g) {
    double count = 0.0;
    for (const std::string& w : split_tokens(texts[static_cast<std::size_t>(g)])) {
      const auto it = map.find(w);
      if (it == map.end()) continue;
      count += 1.0;
      for (Eigen::Index k = 0; k < d && k < static_cast<Eigen::Index>(it->second.size()); ++k) {
        out(g, k) += it->second[static_cast<std::size_t>(k)];
      }
    }
    for (Eigen::Index k = 0; k < d; ++k) out(g, d + k) = out(g, k) / count;
  }
  return out;
}

WordVectorMap train_word2vec(const std::vector<std::vector<std::string>>& sentences, const Word2VecParams& p) {
  // The vocabulary: words by descending count, ties in order of first use.
  std::unordered_map<std::string, std::size_t> first;
  std::vector<std::string> words;
  std::vector<std::int64_t> counts;
  for (const auto& s : sentences) {
    for (const std::string& w : s) {
      const auto [it, inserted] = first.try_emplace(w, words.size());
      if (inserted) {
        words.push_back(w);
        counts.push_back(0);
      }
      ++counts[it->second];
    }
  }
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (counts[i] >= p.min_count) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });
  const std::size_t V = order.size();
  WordVectorMap out;
  if (V == 0) return out;
  std::unordered_map<std::string_view, std::int64_t> index;
  std::vector<double> freq(V);
  double total = 0;
  for (std::size_t v = 0; v < V; ++v) {
    index.emplace(words[order[v]], static_cast<std::int64_t>(v));
    freq[v] = static_cast<double>(counts[order[v]]);
    total += freq[v];
  }
  // Down-sampling of frequent words: the chance to keep one, on 32 bits.
  std::vector<std::uint64_t> keep(V, 0xFFFFFFFFULL);
  if (p.sample > 0) {
    const double threshold = p.sample * total;
    for (std::size_t v = 0; v < V; ++v) {
      const double prob = std::min(1.0, (std::sqrt(freq[v] / threshold) + 1.0) * (threshold / freq[v]));
      keep[v] = static_cast<std::uint64_t>(std::llround(prob * 4294967296.0));
    }
  }
  // Negative draws in proportion to count^0.75.
  constexpr double kDomain = 2147483647.0;
  std::vector<std::uint64_t> cum(V);
  double pow_total = 0;
  for (double f : freq) pow_total += std::pow(f, 0.75);
  double running = 0;
  for (std::size_t v = 0; v < V; ++v) {
    running += std::pow(freq[v], 0.75);
    cum[v] = static_cast<std::uint64_t>(std::llround(running / pow_total * kDomain));
  }

  const auto D = static_cast<std::size_t>(p.size);
  Lcg rng{p.seed};
  std::vector<float> syn0(V * D), syn1(V * D, 0.0f);
  for (float& x : syn0) x = (static_cast<float>(rng.next() & 0xFFFF) / 65536.0f - 0.5f) / static_cast<float>(D);

  std::vector<float> neu1(D), neu1e(D);
  std::vector<std::int64_t> sent;
  const double all_words = total * p.epochs;
  double done = 0;
  const auto window = static_cast<std::uint64_t>(std::max<std::int64_t>(p.window, 1));
  for (int epoch = 0; epoch < p.epochs; ++epoch) {
    for (const auto& s : sentences) {
      const double progress = all_words > 0 ? done / all_words : 0;
      const auto alpha = static_cast<float>(std::max(p.min_alpha, p.alpha - (p.alpha - p.min_alpha) * progress));
      sent.clear();
      for (const std::string& w : s) {
        const auto it = index.find(w);
        if (it == index.end()) continue;
        done += 1;
        if (keep[static_cast<std::size_t>(it->second)] < (rng.next() & 0xFFFFFFFFULL)) continue;
        sent.push_back(it->second);
      }
      const auto len = static_cast<std::int64_t>(sent.size());
      for (std::int64_t i = 0; i < len; ++i) {
        const auto b = static_cast<std::int64_t>(rng.next() % window);
        const std::int64_t lo = std::max<std::int64_t>(0, i - static_cast<std::int64_t>(window) + b);
        const std::int64_t hi = std::min(len, i + static_cast<std::int64_t>(window) + 1 - b);
        std::fill(neu1.begin(), neu1.end(), 0.0f);
        int count = 0;
        for (std::int64_t j = lo; j < hi; ++j) {
          if (j == i) continue;
          const float* in = &syn0[static_cast<std::size_t>(sent[static_cast<std::size_t>(j)]) * D];
          for (std::size_t k = 0; k < D; ++k) neu1[k] += in[k];
          ++count;
        }
        if (count == 0) continue;
        for (float& x : neu1) x /= static_cast<float>(count);
        std::fill(neu1e.begin(), neu1e.end(), 0.0f);
        const std::int64_t word = sent[static_cast<std::size_t>(i)];
        for (int d = 0; d <= p.negative; ++d) {
          std::int64_t target = word;
          float label = 1.0f;
          if (d > 0) {
            const std::uint64_t r = (rng.next() >> 16) % cum.back();
            target = static_cast<std::int64_t>(std::lower_bound(cum.begin(), cum.end(), r) - cum.begin());
            if (target == word) continue;
            label = 0.0f;
          }
          float* out_v = &syn1[static_cast<std::size_t>(target) * D];
          float f = 0;
          for (std::size_t k = 0; k < D; ++k) f += neu1[k] * out_v[k];
          const float g = (label - 1.0f / (1.0f + std::exp(-f))) * alpha;
          for (std::size_t k = 0; k < D; ++k) neu1e[k] += g * out_v[k];
          for (std::size_t k = 0; k < D; ++k) out_v[k] += g * neu1[k];
        }
        for (std::int64_t j = lo; j < hi; ++j) {
          if (j == i) continue;
          float* in = &syn0[static_cast<std::size_t>(sent[static_cast<std::size_t>(j)]) * D];
          for (std::size_t k = 0; k < D; ++k) in[k] += neu1e[k];
        }
      }
    }
  }
  out.reserve(V);
  for (std::size_t v = 0; v < V; ++v) {
    std::vector<double> vec(D);
    for (std::size_t k = 0; k < D; ++k) vec[k] = through_text(syn0[v * D + k]);
    out.emplace(words[order[v]], std::move(vec));
  }
  return out;
}

}  // namespace vennelcore::transformers
