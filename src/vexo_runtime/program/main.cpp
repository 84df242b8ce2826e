// vexo-runtime PIPELINE.vexo INPUT.csv OUTPUT.csv: scores the input file with
// the saved scoring pipeline. Any failure is one line on stderr naming what
// is wrong, a non-zero exit, and no output file.
#include <cstdio>
#include <exception>

#include "vexo_runtime/io.h"
#include "vexo_runtime/messages.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "%s\n", vexo_runtime::messages::kUsage);
    return 2;
  }
  try {
    vexo_runtime::score_files(argv[1], argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vexo-runtime: %s\n", e.what());
    return 1;
  }
  return 0;
}
