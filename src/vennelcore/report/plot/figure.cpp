#include "vennelcore/report/plot/figure.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vennelcore/report/plot/canvas.h"
#include "vennelcore/report/plot/ticks.h"

namespace vennelcore::report {
namespace {

struct Layered {
  double zorder;
  size_t seq;
  Primitive prim;
};

Primitive path_prim(std::vector<Point> pts, Color stroke, double width, const std::string& role) {
  Primitive p;
  p.kind = PrimKind::path;
  p.points = std::move(pts);
  p.stroke = stroke;
  p.width = width;
  p.role = role;
  return p;
}

Primitive text_prim(Point at, const std::string& s, double size, Color color, HAlign h, VAlign v,
                    const std::string& role, double rotation = 0) {
  Primitive p;
  p.kind = PrimKind::text;
  p.points = {at};
  p.text = s;
  p.size = size;
  p.stroke = color;
  p.halign = h;
  p.valign = v;
  p.rotation = rotation;
  p.role = role;
  return p;
}

Box prim_box(const Primitive& p) {
  Box b = Box::none();
  switch (p.kind) {
    case PrimKind::path:
      for (const Point& q : p.points) b.add(q);
      if (!b.empty() && p.stroke.a > 0) {
        b.x0 -= p.width / 2;
        b.y0 -= p.width / 2;
        b.x1 += p.width / 2;
        b.y1 += p.width / 2;
      }
      break;
    case PrimKind::marker: {
      const double r = p.size / 2 + p.width / 2;
      b = {p.points[0].x - r, p.points[0].y - r, p.points[0].x + r, p.points[0].y + r};
      break;
    }
    case PrimKind::text:
      b = text_box(p);
      break;
  }
  if (!p.clip.empty() && !b.empty()) {
    b.x0 = std::max(b.x0, p.clip.x0);
    b.y0 = std::max(b.y0, p.clip.y0);
    b.x1 = std::min(b.x1, p.clip.x1);
    b.y1 = std::min(b.y1, p.clip.y1);
  }
  return b;
}

Color alpha_of(Color c, double alpha) {
  return c.with_alpha(c.a * alpha);
}

}  // namespace

Figure::Figure(double width_in, double height_in, double dpi, int rows, int cols, Style style)
    : width_in_(width_in),
      height_in_(height_in),
      dpi_(dpi),
      rows_(rows),
      cols_(cols),
      style_(std::move(style)),
      axes_(static_cast<size_t>(rows * cols)),
      hidden_(static_cast<size_t>(rows * cols), false),
      left_(style_.left),
      right_(style_.right),
      bottom_(style_.bottom),
      top_(style_.top),
      wspace_(style_.wspace),
      hspace_(style_.hspace) {}

int Figure::width_px() const {
  return static_cast<int>(std::lround(width_in_ * dpi_));
}
int Figure::height_px() const {
  return static_cast<int>(std::lround(height_in_ * dpi_));
}

Box Figure::cell_box(int i) const {
  const double W = width_in_ * dpi_, H = height_in_ * dpi_;
  const int r = i / cols_, c = i % cols_;
  const double L = left_ * W, R = right_ * W, T = (1 - top_) * H, B = (1 - bottom_) * H;
  const double cw = (R - L) / (cols_ + wspace_ * (cols_ - 1));
  const double ch = (B - T) / (rows_ + hspace_ * (rows_ - 1));
  const double x0 = L + c * cw * (1 + wspace_);
  const double y0 = T + r * ch * (1 + hspace_);
  return {x0, y0, x0 + cw, y0 + ch};
}

void Figure::tight_layout() {
  const double W = width_in_ * dpi_, H = height_in_ * dpi_;
  const double pad = px(style_.layout_pad * style_.font_size);
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<double> ol(static_cast<size_t>(cols_), 0), orr(static_cast<size_t>(cols_), 0);
    std::vector<double> ot(static_cast<size_t>(rows_), 0), ob(static_cast<size_t>(rows_), 0);
    for (int i = 0; i < naxes(); ++i) {
      if (hidden_[static_cast<size_t>(i)]) continue;
      const Box box = cell_box(i);
      std::vector<Primitive> prims;
      draw_axes(axes_[static_cast<size_t>(i)], box, prims);
      Box deco = box;
      for (const Primitive& p : prims)
        if (p.role != "legend" && p.role != "legendtext") deco.add(prim_box(p));
      const size_t r = static_cast<size_t>(i / cols_), c = static_cast<size_t>(i % cols_);
      ol[c] = std::max(ol[c], box.x0 - deco.x0);
      orr[c] = std::max(orr[c], deco.x1 - box.x1);
      ot[r] = std::max(ot[r], box.y0 - deco.y0);
      ob[r] = std::max(ob[r], deco.y1 - box.y1);
    }
    const double lpx = ol.front() + pad, rpx = orr.back() + pad, tpx = ot.front() + pad,
                 bpx = ob.back() + pad;
    double wgap = 0, hgap = 0;
    for (int c = 0; c + 1 < cols_; ++c)
      wgap = std::max(wgap, orr[static_cast<size_t>(c)] + ol[static_cast<size_t>(c + 1)] + pad);
    for (int r = 0; r + 1 < rows_; ++r)
      hgap = std::max(hgap, ob[static_cast<size_t>(r)] + ot[static_cast<size_t>(r + 1)] + pad);
    if (lpx + rpx + wgap * (cols_ - 1) >= W || tpx + bpx + hgap * (rows_ - 1) >= H)
      return;  // cannot fit: keep
    left_ = lpx / W;
    right_ = 1 - rpx / W;
    top_ = 1 - tpx / H;
    bottom_ = bpx / H;
    const double cw = (W - lpx - rpx - wgap * (cols_ - 1)) / cols_;
    const double ch = (H - tpx - bpx - hgap * (rows_ - 1)) / rows_;
    wspace_ = cols_ > 1 ? wgap / cw : 0;
    hspace_ = rows_ > 1 ? hgap / ch : 0;
  }
}

AxisView Figure::resolve(const Axes& ax, const Box& box, bool is_x) const {
  const Style& st = style_;
  const AxisSpec& spec = is_x ? ax.xaxis : ax.yaxis;
  AxisView v;
  // View limits.
  if (spec.limits) {
    v.lo = spec.limits->first;
    v.hi = spec.limits->second;
  } else {
    double lo, hi;
    std::vector<double> sticky;
    ax.data_limits(is_x, lo, hi, sticky);
    if (!spec.categories.empty() && is_x) {
      lo = std::min(lo, 0.0);
      hi = std::max(hi, static_cast<double>(spec.categories.size() - 1));
    }
    const double m = spec.margin.value_or(st.margin);
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
      lo = 0;
      hi = 1;
    } else if (hi == lo) {
      expand_view(lo, hi, m);
    } else {
      double nlo = lo - (hi - lo) * m, nhi = hi + (hi - lo) * m;
      for (double s : sticky) {
        if (lo >= s && nlo < s) nlo = s;
        if (hi <= s && nhi > s) nhi = s;
      }
      lo = nlo;
      hi = nhi;
    }
    v.lo = lo;
    v.hi = hi;
  }
  // Ticks.
  std::vector<double> pos;
  std::vector<std::string> labels;
  if (spec.ticks) {
    pos = *spec.ticks;
    labels = spec.labels ? *spec.labels : format_ticks(pos);
  } else if (!spec.categories.empty()) {
    for (size_t i = 0; i < spec.categories.size(); ++i) pos.push_back(static_cast<double>(i));
    labels = spec.categories;
  } else {
    const double len_pt = (is_x ? box.width() : box.height()) * 72.0 / dpi_;
    const double fs = spec.tick_label_size > 0 ? spec.tick_label_size : st.font_size;
    pos = nice_ticks(std::min(v.lo, v.hi), std::max(v.lo, v.hi), tick_bins(len_pt, fs, !is_x));
    labels = format_ticks(pos);
  }
  // Only ticks inside the view are drawn.
  const double a = std::min(v.lo, v.hi), b = std::max(v.lo, v.hi), eps = (b - a) * 1e-9;
  for (size_t i = 0; i < pos.size(); ++i)
    if (pos[i] >= a - eps && pos[i] <= b + eps) {
      v.ticks.push_back(pos[i]);
      v.labels.push_back(i < labels.size() ? labels[i] : "");
    }
  return v;
}

AxisView Figure::axis_view(int i, bool is_x) const {
  return resolve(axes_.at(static_cast<size_t>(i)), cell_box(i), is_x);
}

void Figure::draw_axes(const Axes& ax, const Box& box, std::vector<Primitive>& out) const {
  const Style& st = style_;
  std::vector<Layered> layers;
  auto put = [&](double z, Primitive p) { layers.push_back({z, layers.size(), std::move(p)}); };

  const AxisView xv = resolve(ax, box, true), yv = resolve(ax, box, false);
  const double xlo = xv.lo, xhi = xv.hi, ylo = yv.lo, yhi = yv.hi;
  auto X = [&](double x) { return box.x0 + (x - xlo) / (xhi - xlo) * box.width(); };
  auto Y = [&](double y) { return box.y1 - (y - ylo) / (yhi - ylo) * box.height(); };
  const Box clip = box;
  const std::vector<double>& xt = xv.ticks;
  const std::vector<double>& yt = yv.ticks;
  const std::vector<std::string>& xl = xv.labels;
  const std::vector<std::string>& yl = yv.labels;

  const bool on = !ax.axis_off;
  if (on) {
    Primitive face = path_prim({{box.x0, box.y0}, {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}},
                               colors::none, 0, "axes");
    face.closed = true;
    face.fill = st.axes_face;
    put(-1e9, face);
  }

  // Grid lines at the major ticks, below the lines and above the patches.
  if (on && ax.xaxis.grid)
    for (double t : xt)
      put(1.5, path_prim({{X(t), box.y0}, {X(t), box.y1}}, ax.xaxis.grid_color, px(st.grid_width), "grid"));
  if (on && ax.yaxis.grid)
    for (double t : yt)
      put(1.5, path_prim({{box.x0, Y(t)}, {box.x1, Y(t)}}, ax.yaxis.grid_color, px(st.grid_width), "grid"));

  // Artists.
  std::vector<Point> vertices;  // for the legend's placement
  std::vector<Box> boxes;
  for (const Axes::Artist& a : ax.artists()) {
    switch (a.kind) {
      case Axes::Artist::Kind::line: {
        const LineSpec& s = a.line;
        const Color c = alpha_of(s.color, s.alpha);
        if (s.line) {
          std::vector<Point> seg;
          auto flush = [&] {
            if (seg.size() >= 2) {
              Primitive p = path_prim(seg, c, px(s.width >= 0 ? s.width : st.line_width), "line");
              p.clip = clip;
              put(a.zorder, p);
            }
            seg.clear();
          };
          for (size_t i = 0; i < a.x.size(); ++i) {
            if (!std::isfinite(a.x[i]) || !std::isfinite(a.y[i])) {
              flush();
              continue;
            }
            seg.push_back({X(a.x[i]), Y(a.y[i])});
            vertices.push_back(seg.back());
          }
          flush();
        }
        if (s.marker) {
          for (size_t i = 0; i < a.x.size(); ++i) {
            if (!std::isfinite(a.x[i]) || !std::isfinite(a.y[i])) continue;
            Primitive p;
            p.kind = PrimKind::marker;
            p.shape = *s.marker;
            p.points = {{X(a.x[i]), Y(a.y[i])}};
            vertices.push_back(p.points[0]);
            p.size = px(s.marker_size >= 0 ? s.marker_size : st.marker_size);
            p.fill = alpha_of(s.face.value_or(s.color), s.alpha);
            p.stroke = c;
            p.width = px(st.marker_edge_width);
            p.role = "marker";
            p.clip = clip;
            put(a.zorder, p);
          }
        }
        break;
      }
      case Axes::Artist::Kind::scatter: {
        const ScatterSpec& s = a.scatter;
        const double d = px(std::sqrt(s.area >= 0 ? s.area : st.marker_size * st.marker_size));
        for (size_t i = 0; i < a.x.size(); ++i) {
          if (!std::isfinite(a.x[i]) || !std::isfinite(a.y[i])) continue;
          Primitive p;
          p.kind = PrimKind::marker;
          p.shape = s.marker;
          p.points = {{X(a.x[i]), Y(a.y[i])}};
          vertices.push_back(p.points[0]);
          p.size = d;
          p.fill = alpha_of(s.color, s.alpha);
          p.stroke = p.fill;
          p.width = px(1.0);
          p.role = "scatter";
          p.clip = clip;
          put(a.zorder, p);
        }
        break;
      }
      case Axes::Artist::Kind::rects:
        for (size_t i = 0; i < a.x.size(); ++i) {
          const double x0 = X(a.x[i]), x1 = X(a.w[i]), y0 = Y(a.y2[i]), y1 = Y(a.y[i]);
          Primitive p = path_prim({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, alpha_of(a.bar.edge, a.bar.alpha),
                                  a.bar.edge.a > 0 ? px(1.0) : 0, "bar");
          p.closed = true;
          p.fill = alpha_of(a.bar.color, a.bar.alpha);
          p.clip = clip;
          boxes.push_back({std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)});
          put(a.zorder, p);
        }
        break;
      case Axes::Artist::Kind::band: {
        std::vector<Point> pts;
        for (size_t i = 0; i < a.x.size(); ++i) pts.push_back({X(a.x[i]), Y(a.y[i])});
        for (size_t i = a.x.size(); i-- > 0;) pts.push_back({X(a.x[i]), Y(a.y2[i])});
        Primitive p = path_prim(pts, colors::none, 0, "band");
        p.closed = true;
        p.fill = alpha_of(a.bar.color, a.bar.alpha);
        p.clip = clip;
        put(a.zorder, p);
        break;
      }
      case Axes::Artist::Kind::errorbars:
        for (size_t i = 0; i < a.x.size() && i < a.y2.size(); ++i) {
          const double e = std::fabs(a.y2[i]);
          Primitive p = path_prim({{X(a.x[i]), Y(a.y[i] - e)}, {X(a.x[i]), Y(a.y[i] + e)}}, a.line.color,
                                  px(st.line_width), "errorbar");
          p.clip = clip;
          vertices.push_back({X(a.x[i]), Y(a.y[i])});
          put(a.zorder, p);
        }
        break;
      case Axes::Artist::Kind::text: {
        const TextSpec& s = a.text_spec;
        Point at = s.coords == Coords::axes
                       ? Point{box.x0 + a.x[0] * box.width(), box.y1 - a.y[0] * box.height()}
                       : Point{X(a.x[0]), Y(a.y[0])};
        put(a.zorder, text_prim(at, a.text, px(s.size > 0 ? s.size : st.font_size), s.color, s.halign,
                                s.valign, "text"));
        break;
      }
    }
  }

  // Frame.
  if (on && st.spines) {
    const Color ec = st.axes_edge;
    const double lw = px(st.axes_line_width);
    if (ax.spine_left) put(2.5, path_prim({{box.x0, box.y1}, {box.x0, box.y0}}, ec, lw, "spine"));
    if (ax.spine_right) put(2.5, path_prim({{box.x1, box.y1}, {box.x1, box.y0}}, ec, lw, "spine"));
    if (ax.spine_bottom) put(2.5, path_prim({{box.x0, box.y1}, {box.x1, box.y1}}, ec, lw, "spine"));
    if (ax.spine_top) put(2.5, path_prim({{box.x0, box.y0}, {box.x1, box.y0}}, ec, lw, "spine"));
  }

  // Ticks, tick labels and axis labels.
  const double gap = px((st.ticks ? st.tick_size : 0) + st.tick_pad);
  double label_bottom = box.y1 + gap, label_left = box.x0 - gap;
  if (on && ax.xaxis.visible) {
    const double fs = px(ax.xaxis.tick_label_size > 0 ? ax.xaxis.tick_label_size : st.font_size);
    for (size_t i = 0; i < xt.size(); ++i) {
      const double x = X(xt[i]);
      if (ax.xaxis.tick_marks && st.ticks)
        put(2.5,
            path_prim({{x, box.y1}, {x, box.y1 + px(st.tick_size)}},
                      st.axes_edge == colors::white ? st.text : st.axes_edge, px(st.tick_width), "tick"));
      if (ax.xaxis.tick_labels && !xl[i].empty()) {
        Primitive t = text_prim({x, box.y1 + gap}, xl[i], fs, st.text,
                                ax.xaxis.label_rotation != 0 ? HAlign::center : HAlign::center, VAlign::top,
                                "xticklabel", ax.xaxis.label_rotation);
        label_bottom = std::max(label_bottom, text_box(t).y1);
        put(2.5, t);
      }
    }
    if (!ax.xaxis.label.empty())
      put(2.5, text_prim({(box.x0 + box.x1) / 2, label_bottom + px(st.label_pad)}, ax.xaxis.label,
                         px(ax.xaxis.label_size > 0 ? ax.xaxis.label_size : st.font_size), st.text,
                         HAlign::center, VAlign::top, "xlabel"));
  }
  if (on && ax.yaxis.visible) {
    const double fs = px(ax.yaxis.tick_label_size > 0 ? ax.yaxis.tick_label_size : st.font_size);
    for (size_t i = 0; i < yt.size(); ++i) {
      const double y = Y(yt[i]);
      if (ax.yaxis.tick_marks && st.ticks)
        put(2.5,
            path_prim({{box.x0, y}, {box.x0 - px(st.tick_size), y}},
                      st.axes_edge == colors::white ? st.text : st.axes_edge, px(st.tick_width), "tick"));
      if (ax.yaxis.tick_labels && !yl[i].empty()) {
        Primitive t =
            text_prim({box.x0 - gap, y}, yl[i], fs, st.text, HAlign::right, VAlign::center, "yticklabel");
        label_left = std::min(label_left, text_box(t).x0);
        put(2.5, t);
      }
    }
    if (!ax.yaxis.label.empty())
      put(2.5, text_prim({label_left - px(st.label_pad), (box.y0 + box.y1) / 2}, ax.yaxis.label,
                         px(ax.yaxis.label_size > 0 ? ax.yaxis.label_size : st.font_size), st.text,
                         HAlign::right, VAlign::center, "ylabel", 90));
  }
  if (!ax.title.empty())
    put(2.5, text_prim({(box.x0 + box.x1) / 2, box.y0 - px(st.title_pad)}, ax.title,
                       px(ax.title_size > 0 ? ax.title_size : st.title_size), st.text, HAlign::center,
                       VAlign::baseline, "title"));

  // Legend.
  if (ax.legend_spec()) {
    const LegendSpec& lg = *ax.legend_spec();
    std::vector<LegendEntry> entries = lg.entries;
    if (entries.empty()) {
      for (const Axes::Artist& a : ax.artists()) {
        LegendEntry e;
        if (a.kind == Axes::Artist::Kind::line && !a.line.label.empty()) {
          e.label = a.line.label;
          e.line = a.line;
        } else if (a.kind == Axes::Artist::Kind::scatter && !a.scatter.label.empty()) {
          e.label = a.scatter.label;
          e.line.line = false;
          e.line.marker = a.scatter.marker;
          e.line.color = a.scatter.color;
          e.line.marker_size =
              std::sqrt(a.scatter.area >= 0 ? a.scatter.area : st.marker_size * st.marker_size);
        } else if (a.kind == Axes::Artist::Kind::rects && !a.bar.label.empty()) {
          e.label = a.bar.label;
          e.patch = true;
          e.patch_color = alpha_of(a.bar.color, a.bar.alpha);
        } else {
          continue;
        }
        entries.push_back(e);
      }
    }
    if (!entries.empty()) {
      const double fs = px(lg.font_size > 0 ? lg.font_size : st.legend_font_size);
      const double bp = 0.4 * fs, hl = 2.0 * fs, htp = 0.8 * fs, ls = 0.5 * fs, bap = 0.5 * fs;
      double tw = 0;
      std::vector<double> hs;
      for (const LegendEntry& e : entries) {
        const TextExtent ext = measure_text(e.label, fs);
        tw = std::max(tw, ext.width);
        hs.push_back(std::max(ext.height, 0.7 * fs));
      }
      const double W = 2 * bp + hl + htp + tw;
      double H = 2 * bp + ls * static_cast<double>(entries.size() - 1);
      for (double h : hs) H += h;
      const double cx = (box.x0 + box.x1) / 2 - W / 2, cy = (box.y0 + box.y1) / 2 - H / 2;
      const double L = box.x0 + bap, R = box.x1 - bap - W, T = box.y0 + bap, B = box.y1 - bap - H;
      auto at = [&](LegendLoc loc) -> Point {
        switch (loc) {
          case LegendLoc::upper_right:
            return {R, T};
          case LegendLoc::upper_left:
            return {L, T};
          case LegendLoc::lower_left:
            return {L, B};
          case LegendLoc::lower_right:
            return {R, B};
          case LegendLoc::right:
            return {R, cy};
          case LegendLoc::center_left:
            return {L, cy};
          case LegendLoc::center_right:
            return {R, cy};
          case LegendLoc::lower_center:
            return {cx, B};
          case LegendLoc::upper_center:
            return {cx, T};
          case LegendLoc::center:
            return {cx, cy};
          case LegendLoc::best:
            break;
        }
        return {R, T};
      };
      Point o = at(lg.loc);
      if (lg.loc == LegendLoc::best) {
        // The first of the places, in matplotlib's order, that covers the
        // fewest data points and bars.
        size_t best_bad = std::numeric_limits<size_t>::max();
        for (LegendLoc loc :
             {LegendLoc::upper_right, LegendLoc::upper_left, LegendLoc::lower_left, LegendLoc::lower_right,
              LegendLoc::right, LegendLoc::center_left, LegendLoc::center_right, LegendLoc::lower_center,
              LegendLoc::upper_center, LegendLoc::center}) {
          const Point q = at(loc);
          size_t bad = 0;
          for (const Point& v : vertices)
            if (v.x >= q.x && v.x <= q.x + W && v.y >= q.y && v.y <= q.y + H) ++bad;
          for (const Box& b : boxes)
            if (b.x1 > q.x && b.x0 < q.x + W && b.y1 > q.y && b.y0 < q.y + H) ++bad;
          if (bad < best_bad) {
            best_bad = bad;
            o = q;
          }
          if (bad == 0) break;
        }
      }
      Primitive frame = path_prim({{o.x, o.y}, {o.x + W, o.y}, {o.x + W, o.y + H}, {o.x, o.y + H}},
                                  colors::gray80, px(1.0), "legend");
      frame.closed = true;
      frame.fill =
          st.axes_face == colors::white ? colors::white.with_alpha(0.8) : st.axes_face.with_alpha(0.8);
      if (st.legend_frame) put(5, frame);
      double y = o.y + bp;
      for (size_t i = 0; i < entries.size(); ++i) {
        const LegendEntry& e = entries[i];
        const double mid = y + hs[i] / 2;
        const double hx = o.x + bp;
        if (e.patch) {
          Primitive p = path_prim({{hx, mid - 0.35 * fs},
                                   {hx + hl, mid - 0.35 * fs},
                                   {hx + hl, mid + 0.35 * fs},
                                   {hx, mid + 0.35 * fs}},
                                  colors::none, 0, "legend");
          p.closed = true;
          p.fill = e.patch_color;
          put(5, p);
        } else {
          const Color c = alpha_of(e.line.color, e.line.alpha);
          if (e.line.line)
            put(5, path_prim({{hx, mid}, {hx + hl, mid}}, c,
                             px(e.line.width >= 0 ? e.line.width : st.line_width), "legend"));
          if (e.line.marker) {
            Primitive m;
            m.kind = PrimKind::marker;
            m.shape = *e.line.marker;
            m.points = {{hx + hl / 2, mid}};
            m.size = px(e.line.marker_size >= 0 ? e.line.marker_size : st.marker_size) * lg.marker_scale;
            m.fill = alpha_of(e.line.face.value_or(e.line.color), e.line.alpha);
            m.stroke = c;
            m.width = px(st.marker_edge_width);
            m.role = "legend";
            put(5, m);
          }
        }
        put(5, text_prim({hx + hl + htp, mid}, e.label, fs, st.text, HAlign::left, VAlign::center,
                         "legendtext"));
        y += hs[i] + ls;
      }
    }
  }

  std::stable_sort(layers.begin(), layers.end(),
                   [](const Layered& a, const Layered& b) { return a.zorder < b.zorder; });
  for (Layered& l : layers) out.push_back(std::move(l.prim));
}

DisplayList Figure::draw() const {
  DisplayList list;
  list.width = width_in_ * dpi_;
  list.height = height_in_ * dpi_;
  Primitive bg = path_prim({{0, 0}, {list.width, 0}, {list.width, list.height}, {0, list.height}},
                           colors::none, 0, "figure");
  bg.closed = true;
  bg.fill = style_.face;
  list.items.push_back(bg);
  for (int i = 0; i < naxes(); ++i) {
    if (hidden_[static_cast<size_t>(i)]) continue;
    draw_axes(axes_[static_cast<size_t>(i)], cell_box(i), list.items);
  }
  return list;
}

Box Figure::content_box(const DisplayList& list) {
  Box b = Box::none();
  for (const Primitive& p : list.items)
    if (p.role != "figure") b.add(prim_box(p));
  return b;
}

namespace {

void shift(DisplayList& list, double dx, double dy, double w, double h) {
  list.width = w;
  list.height = h;
  for (Primitive& p : list.items) {
    for (Point& q : p.points) {
      q.x -= dx;
      q.y -= dy;
    }
    if (!p.clip.empty()) p.clip = {p.clip.x0 - dx, p.clip.y0 - dy, p.clip.x1 - dx, p.clip.y1 - dy};
  }
}

}  // namespace

DisplayList Figure::save_png(const std::filesystem::path& path, bool tight) const {
  DisplayList list = draw();
  if (!tight) {
    write_file_atomically(path, render_png(list, width_px(), height_px()));
    return list;
  }
  Box b = content_box(list);
  const double pad = style_.tight_pad_in * dpi_;
  b = {b.x0 - pad, b.y0 - pad, b.x1 + pad, b.y1 + pad};
  const int w = static_cast<int>(std::lround(b.width())), h = static_cast<int>(std::lround(b.height()));
  // The background reaches the crop.
  list.items[0].points = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}};
  shift(list, b.x0, b.y0, w, h);
  write_file_atomically(path, render_png(list, w, h));
  return list;
}

DisplayList Figure::save_pdf(const std::filesystem::path& path) const {
  DisplayList list = draw();
  write_file_atomically(path, render_pdf(list, dpi_));
  return list;
}

}  // namespace vennelcore::report
