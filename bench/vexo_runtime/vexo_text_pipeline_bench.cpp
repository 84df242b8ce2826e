// The text transformer's scoring pipeline against the transformer itself
// (driven by vexo_runtime/text_pipeline.sh, which runs the pipeline with the
// vexo-runtime program and measures its time and memory).
//
//   vexo_text_pipeline_bench DIR THREADS
//
// Reads DIR/docs.txt (one document a line, as `text_bench gen` writes it),
// fits the text transformer as compare_text.sh does (tf-idf of 1- to
// 3-grams, no max_features, SVD to 100 components), times its transform of
// the same documents, and writes DIR/text.vexo (the transformer's scoring
// pipeline), DIR/in.csv (the documents as the pipeline's input) and
// DIR/engine.csv (the transform's columns). Its last line is
// "engine_transform <seconds> <terms>".
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "framekit/base/thread_pool.h"
#include "framekit/csv/csv_writer.h"
#include "framekit/frame/frame.h"
#include "vennelcore/init.h"
#include "vennelcore/transformers/text/text_transformer.h"
#include "vennelcore/vexo/archive/save.h"
#include "vennelcore/vexo/base/writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string csv_field(const std::string& s) {
  std::string q = "\"";
  for (char ch : s) {
    if (ch == '"') q += '"';
    q += ch;
  }
  return q + '"';
}

int run(const fs::path& dir, int threads) {
  std::vector<std::string> docs;
  {
    std::ifstream in(dir / "docs.txt");
    for (std::string line; std::getline(in, line);) docs.push_back(line);
  }
  vennelcore::InitOptions o;
  o.use_redis = false;
  vennelcore::init(o);
  framekit::set_nthreads(threads);
  const framekit::Frame X({framekit::Column::from_strings(docs)}, {"text"});
  vennelcore::transformers::TextTransformerParams p;
  p.txt_cols = vennelcore::core::Value("text");
  p.max_features = std::nullopt;
  p.max_ngram = 3;
  p.dim_reduction = 100;
  vennelcore::transformers::TextTransformer t(p);
  t.fit(X);
  const auto t0 = Clock::now();
  const framekit::Frame out = t.transform(X);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();

  auto writer = std::make_shared<vennelcore::vexo::VexoWriter>();
  const vennelcore::vexo::VexoFrame iframe({vennelcore::vexo::VexoColumn("text", "str")});
  const vennelcore::vexo::VexoFrame oframe = t.write_to_vexo(*writer, iframe);
  writer->add_frame(iframe, "input");
  writer->add_frame(oframe, "output");
  vennelcore::vexo::save_pipeline_archive(*writer, dir / "text.vexo");
  {
    std::ofstream in(dir / "in.csv");
    in << "text\n";
    for (const std::string& d : docs) in << csv_field(d) << '\n';
  }
  framekit::write_csv(out, (dir / "engine.csv").string());
  std::printf("engine_transform %.4f %zu\n", secs, t.pipes().front().n_terms());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vexo_text_pipeline_bench DIR THREADS\n";
    return 2;
  }
  return run(argv[1], std::stoi(argv[2]));
}
