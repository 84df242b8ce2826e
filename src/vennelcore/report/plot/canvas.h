#pragma once
// The cairo side of the figures: text measured and drawn with FreeType and
// the DejaVu Sans file loaded by its installed path (no fontconfig, so the
// output does not depend on the machine's font set-up), and a display list
// replayed onto an image or PDF surface.
#include <filesystem>
#include <string>

#include "vennelcore/report/plot/display_list.h"

namespace vennelcore::report {

// The extent of a (possibly multi-line) text at `size_px`: its advance
// width, the height of its lines stacked at matplotlib's 1.2 line spacing,
// and the depth below the last line's baseline.
struct TextExtent {
  double width = 0;
  double height = 0;
  double descent = 0;
  double line_step = 0;     // baseline to baseline
  double first_ascent = 0;  // top of the box to the first baseline
};
TextExtent measure_text(const std::string& text, double size_px);

// The box a text primitive covers, rotation included.
Box text_box(const Primitive& p);

// The canvas limit of cairo's image surfaces, in pixels on either side.
inline constexpr int kMaxCanvas = 32767;

// Replays the list onto a `width` x `height` pixel image, shifted by
// (-`origin_x`, -`origin_y`), and returns the PNG bytes.
std::string render_png(const DisplayList& list, int width, int height, double origin_x = 0,
                       double origin_y = 0);
// The same onto a PDF page of the list's size at `dpi`.
std::string render_pdf(const DisplayList& list, double dpi);

// Writes `bytes` to `path` through a temporary and a rename, so a reader never
// sees half a file.
void write_file_atomically(const std::filesystem::path& path, const std::string& bytes);

}  // namespace vennelcore::report
