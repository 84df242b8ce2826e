#pragma once
// The synthetic data of the booster benchmarks: one generator, files of raw
// float32 values, and the time since a start. Included by a benchmark after
// it defines `Task` (name, classes) and `kCols`, inside its own anonymous
// namespace, with `fs` naming std::filesystem and `NdArray` framekit's array.

struct SplitMix {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double normal() {
    return std::sqrt(-2.0 * std::log(1.0 - uniform())) * std::cos(6.283185307179586 * uniform());
  }
};

void write_f32(const fs::path& p, const std::vector<float>& v) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
}

std::vector<float> read_f32(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<float> v(fs::file_size(p) / sizeof(float));
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
  return v;
}

void generate(const fs::path& dir, const Task& t, size_t rows, std::uint64_t seed) {
  SplitMix rng{seed};
  auto make = [&](size_t n, std::vector<float>& X, std::vector<float>& y) {
    X.resize(n * kCols);
    y.resize(n);
    for (size_t i = 0; i < n; ++i) {
      double score = 0;
      for (size_t j = 0; j < kCols; ++j) {
        const double x = rng.normal();
        X[i * kCols + j] = rng.uniform() < 0.02 ? NAN : static_cast<float>(x);
        if (j < 10) score += (j % 2 ? -0.5 : 0.8) * x + (j == 3 ? 0.6 * x * x : 0.0);
      }
      score += rng.normal();
      if (t.classes == 2) {
        y[i] = score > 0.5 ? 1.0f : 0.0f;
      } else if (t.classes > 2) {
        const double q = std::erf(score / 3.0) * 0.5 + 0.5;  // roughly even classes
        y[i] = static_cast<float>(std::min(t.classes - 1, static_cast<int>(q * t.classes)));
      } else {
        y[i] = static_cast<float>(score);
      }
    }
  };
  std::vector<float> X, y;
  const std::string n = t.name;
  make(rows, X, y);
  write_f32(dir / (n + "_X.f32"), X);
  write_f32(dir / (n + "_y.f32"), y);
  make(rows / 10, X, y);
  write_f32(dir / (n + "_Xv.f32"), X);
  write_f32(dir / (n + "_yv.f32"), y);
  make(rows / 5, X, y);
  write_f32(dir / (n + "_Xt.f32"), X);
}

NdArray matrix(const std::vector<float>& v) {
  return NdArray::from_vector(v, v.size() / kCols, kCols);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void run(const fs::path& dir, const Task& t, int threads) {
  const std::string n = t.name;
  const auto X = XgbMatrix::from_array(matrix(read_f32(dir / (n + "_X.f32"))));
  const auto y_raw = read_f32(dir / (n + "_y.f32"));
  const auto Xv = XgbMatrix::from_array(matrix(read_f32(dir / (n + "_Xv.f32"))));
  const auto yv_raw = read_f32(dir / (n + "_yv.f32"));
