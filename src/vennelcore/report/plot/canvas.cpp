#include "vennelcore/report/plot/canvas.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "framekit/base/temp_file.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/report/plot/messages.h"

namespace vennelcore::report {
namespace {

// The one font face of the figures, loaded on first use and kept for the
// process: a read-only resource, not drawing state.
struct Font {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  cairo_font_face_t* cairo_face = nullptr;
};

cairo_font_face_t* font_face() {
  static std::once_flag once;
  static Font font;
  static std::string failure;
  std::call_once(once, [] {
    const std::string path(msg::kFontPath);
    if (FT_Init_FreeType(&font.library) != 0) {
      failure = "FreeType did not start";
      return;
    }
    if (!std::filesystem::exists(path)) {
      failure = "no such file";
      return;
    }
    if (FT_New_Face(font.library, path.c_str(), 0, &font.face) != 0) {
      failure = "FreeType cannot read it";
      return;
    }
    font.cairo_face = cairo_ft_font_face_create_for_ft_face(font.face, 0);
  });
  if (!font.cairo_face)
    throw FileNotFoundError(core::pyformat(msg::kFontMissing, std::string(msg::kFontPath), failure));
  return font.cairo_face;
}

void set_font(cairo_t* cr, double size_px) {
  cairo_set_font_face(cr, font_face());
  cairo_set_font_size(cr, size_px);
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, opts);
  cairo_font_options_destroy(opts);
}

// A scratch context for measuring.
cairo_t* measure_context() {
  thread_local std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1), &cairo_surface_destroy);
  thread_local std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()),
                                                                     &cairo_destroy);
  return cr.get();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

double advance(cairo_t* cr, const std::string& s) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  return e.x_advance;
}

}  // namespace

TextExtent measure_text(const std::string& text, double size_px) {
  cairo_t* cr = measure_context();
  set_font(cr, size_px);
  // matplotlib sizes a line by the ink of "lp": its ascent above the
  // baseline and its descent below.
  cairo_text_extents_t lp;
  cairo_text_extents(cr, "lp", &lp);
  const double ascent = -lp.y_bearing;
  const double descent = lp.height + lp.y_bearing;
  const std::vector<std::string> lines = split_lines(text);
  TextExtent ext;
  for (const std::string& l : lines) ext.width = std::max(ext.width, advance(cr, l));
  ext.line_step = 1.2 * size_px;
  ext.first_ascent = ascent;
  ext.descent = descent;
  ext.height = ascent + descent + ext.line_step * static_cast<double>(lines.size() - 1);
  return ext;
}

namespace {

// Where the unrotated text box's top-left corner goes (the box is then
// turned about it), and the box the drawn text covers. Alignment applies to
// the turned box, as matplotlib's default rotation mode does.
struct Placement {
  Point origin;
  Box box;
};

Placement place(const Primitive& p, const TextExtent& e) {
  const double a = p.rotation * M_PI / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  Box rel = Box::none();
  for (const Point& q : {Point{0, 0}, Point{e.width, 0}, Point{0, e.height}, Point{e.width, e.height}})
    rel.add(Point{q.x * c + q.y * s, -q.x * s + q.y * c});
  const Point anchor = p.points[0];
  double x0 = anchor.x;
  if (p.halign == HAlign::center) x0 -= rel.width() / 2;
  if (p.halign == HAlign::right) x0 -= rel.width();
  double y0 = anchor.y;
  switch (p.valign) {
    case VAlign::top:
      break;
    case VAlign::bottom:
      y0 -= rel.height();
      break;
    case VAlign::center:
      y0 -= rel.height() / 2;
      break;
    case VAlign::baseline:
      y0 -= p.rotation == 0 ? e.height - e.descent : rel.height();
      break;
  }
  Placement pl;
  pl.origin = {x0 - rel.x0, y0 - rel.y0};
  pl.box = {x0, y0, x0 + rel.width(), y0 + rel.height()};
  return pl;
}

}  // namespace

Box text_box(const Primitive& p) {
  if (p.text.empty()) return Box::none();
  return place(p, measure_text(p.text, p.size)).box;
}

void Box::add(const Box& o) {
  if (o.empty()) return;
  if (empty()) {
    *this = o;
    return;
  }
  x0 = std::min(x0, o.x0);
  y0 = std::min(y0, o.y0);
  x1 = std::max(x1, o.x1);
  y1 = std::max(y1, o.y1);
}

void Box::add(Point p) {
  add(Box{p.x, p.y, p.x, p.y});
}

namespace {

void set_color(cairo_t* cr, const Color& c) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void marker_path(cairo_t* cr, const Primitive& p) {
  const double x = p.points[0].x, y = p.points[0].y, r = p.size / 2;
  switch (p.shape) {
    case MarkerShape::circle:
      cairo_new_sub_path(cr);
      cairo_arc(cr, x, y, r, 0, 2 * M_PI);
      break;
    case MarkerShape::square:
      cairo_rectangle(cr, x - r, y - r, 2 * r, 2 * r);
      break;
    case MarkerShape::diamond: {
      const double d = r * std::sqrt(2.0);  // a unit square turned by 45 degrees
      cairo_move_to(cr, x, y - d);
      cairo_line_to(cr, x + d, y);
      cairo_line_to(cr, x, y + d);
      cairo_line_to(cr, x - d, y);
      cairo_close_path(cr);
      break;
    }
    case MarkerShape::cross:
      cairo_move_to(cr, x - r, y - r);
      cairo_line_to(cr, x + r, y + r);
      cairo_move_to(cr, x - r, y + r);
      cairo_line_to(cr, x + r, y - r);
      break;
    case MarkerShape::star: {
      for (int i = 0; i < 10; ++i) {
        const double rr = (i % 2 == 0) ? r : r * 0.381966;
        const double a = -M_PI / 2 + i * M_PI / 5;
        if (i == 0)
          cairo_move_to(cr, x + rr * std::cos(a), y + rr * std::sin(a));
        else
          cairo_line_to(cr, x + rr * std::cos(a), y + rr * std::sin(a));
      }
      cairo_close_path(cr);
      break;
    }
  }
}

void draw_text(cairo_t* cr, const Primitive& p) {
  if (p.text.empty()) return;
  const TextExtent e = measure_text(p.text, p.size);
  const Placement pl = place(p, e);
  set_font(cr, p.size);
  set_color(cr, p.stroke);
  cairo_save(cr);
  cairo_translate(cr, pl.origin.x, pl.origin.y);
  cairo_rotate(cr, -p.rotation * M_PI / 180.0);
  const std::vector<std::string> lines = split_lines(p.text);
  for (size_t i = 0; i < lines.size(); ++i) {
    double lx = 0;
    const double w = advance(cr, lines[i]);
    if (p.halign == HAlign::center) lx = (e.width - w) / 2;
    if (p.halign == HAlign::right) lx = e.width - w;
    cairo_move_to(cr, lx, e.first_ascent + e.line_step * static_cast<double>(i));
    cairo_show_text(cr, lines[i].c_str());
  }
  cairo_restore(cr);
}

void fill_and_stroke_marker(cairo_t* cr, const Primitive& p) {
  cairo_new_path(cr);
  marker_path(cr, p);
  if (p.fill.a > 0 && p.shape != MarkerShape::cross) {
    set_color(cr, p.fill);
    cairo_fill_preserve(cr);
  }
  if (p.stroke.a > 0 && p.width > 0) {
    set_color(cr, p.stroke);
    cairo_set_line_width(cr, p.width);
    cairo_stroke_preserve(cr);
  }
  cairo_new_path(cr);
}

// Markers of one look drawn many times (a scatter of thousands of points)
// are rendered once into a small image and stamped at each point, snapped to
// whole pixels, as raster back ends do.
class MarkerStamps {
 public:
  ~MarkerStamps() {
    for (auto& e : stamps_) cairo_surface_destroy(e.surface);
  }
  // The stamp of `p`'s look, and its half size in pixels.
  cairo_surface_t* get(const Primitive& p, int& half) {
    for (const Entry& e : stamps_)
      if (e.shape == p.shape && e.size == p.size && e.width == p.width && e.fill == p.fill &&
          e.stroke == p.stroke) {
        half = e.half;
        return e.surface;
      }
    Entry e{p.shape, p.size, p.width, p.fill, p.stroke, static_cast<int>(std::ceil(p.size / 2 + p.width)) + 1,
            nullptr};
    e.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2 * e.half, 2 * e.half);
    cairo_t* sc = cairo_create(e.surface);
    Primitive at = p;
    at.points = {{static_cast<double>(e.half), static_cast<double>(e.half)}};
    fill_and_stroke_marker(sc, at);
    cairo_destroy(sc);
    stamps_.push_back(e);
    half = e.half;
    return e.surface;
  }

 private:
  struct Entry {
    MarkerShape shape;
    double size, width;
    Color fill, stroke;
    int half;
    cairo_surface_t* surface;
  };
  std::vector<Entry> stamps_;
};

bool same_box(const Box& a, const Box& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

void replay(cairo_t* cr, const DisplayList& list, bool raster) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  MarkerStamps stamps;
  // Consecutive primitives of one clip share one clip set-up.
  bool clipped = false;
  Box current = Box::none();
  for (const Primitive& p : list.items) {
    if (p.clip.empty() ? clipped : (!clipped || !same_box(p.clip, current))) {
      if (clipped) cairo_restore(cr);
      clipped = !p.clip.empty();
      current = p.clip;
      if (clipped) {
        cairo_save(cr);
        cairo_rectangle(cr, p.clip.x0, p.clip.y0, p.clip.width(), p.clip.height());
        cairo_clip(cr);
      }
    }
    switch (p.kind) {
      case PrimKind::path:
        if (p.points.empty()) break;
        cairo_new_path(cr);
        cairo_move_to(cr, p.points[0].x, p.points[0].y);
        for (size_t i = 1; i < p.points.size(); ++i) cairo_line_to(cr, p.points[i].x, p.points[i].y);
        if (p.closed) cairo_close_path(cr);
        if (p.fill.a > 0) {
          set_color(cr, p.fill);
          cairo_fill_preserve(cr);
        }
        if (p.stroke.a > 0 && p.width > 0) {
          set_color(cr, p.stroke);
          cairo_set_line_width(cr, p.width);
          cairo_stroke_preserve(cr);
        }
        cairo_new_path(cr);
        break;
      case PrimKind::marker:
        if (raster) {
          int half = 0;
          cairo_surface_t* stamp = stamps.get(p, half);
          cairo_set_source_surface(cr, stamp, std::round(p.points[0].x) - half,
                                   std::round(p.points[0].y) - half);
          cairo_paint(cr);
        } else {
          fill_and_stroke_marker(cr, p);
        }
        break;
      case PrimKind::text:
        draw_text(cr, p);
        break;
    }
  }
  if (clipped) cairo_restore(cr);
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string render_png(const DisplayList& list, int width, int height, double origin_x, double origin_y) {
  if (width > kMaxCanvas || height > kMaxCanvas || width <= 0 || height <= 0)
    throw ValueError(core::pyformat(msg::kCanvasTooLarge, static_cast<std::int64_t>(width),
                                    static_cast<std::int64_t>(height)));
  font_face();
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), &cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), &cairo_destroy);
  cairo_translate(cr.get(), -origin_x, -origin_y);
  replay(cr.get(), list, true);
  cairo_surface_flush(surface.get());
  std::string bytes;
  if (cairo_surface_write_to_png_stream(surface.get(), append_bytes, &bytes) != CAIRO_STATUS_SUCCESS)
    throw OSError(core::pyformat(msg::kCannotWriteFigure, std::string("(PNG)"), std::string("cairo failed")));
  return bytes;
}

std::string render_pdf(const DisplayList& list, double dpi) {
  font_face();
  std::string bytes;
  const double scale = 72.0 / dpi;
  {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_pdf_surface_create_for_stream(append_bytes, &bytes, list.width * scale, list.height * scale),
        &cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), &cairo_destroy);
    cairo_scale(cr.get(), scale, scale);
    replay(cr.get(), list, false);
    cairo_show_page(cr.get());
    cr.reset();
    cairo_surface_finish(surface.get());
  }
  return bytes;
}

void write_file_atomically(const std::filesystem::path& path, const std::string& bytes) {
  framekit::TempFile tmp;
  int err = tmp.create(path);
  if (err == 0) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(tmp.fd(), bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += static_cast<size_t>(n);
    }
    if (err == 0) err = tmp.commit(false);
  }
  if (err != 0)
    throw OSError(core::pyformat(msg::kCannotWriteFigure, path.string(), std::string(std::strerror(err))));
}

}  // namespace vennelcore::report
