#include "vennelcore/report/plot/display_list.h"

#include <cstdio>

namespace vennelcore::report {
namespace {

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  if (s == "-0.00") s = "0.00";
  return s;
}

std::string color(const Color& c) {
  if (c.a == 0) return "none";
  char buf[48];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x/%.2f", static_cast<int>(c.r * 255 + 0.5),
                static_cast<int>(c.g * 255 + 0.5), static_cast<int>(c.b * 255 + 0.5), c.a);
  return buf;
}

const char* shape_name(MarkerShape s) {
  switch (s) {
    case MarkerShape::circle:
      return "o";
    case MarkerShape::diamond:
      return "D";
    case MarkerShape::cross:
      return "x";
    case MarkerShape::star:
      return "*";
    case MarkerShape::square:
      return "s";
  }
  return "?";
}

}  // namespace

std::string DisplayList::dump() const {
  std::string out = "canvas " + num(width) + " " + num(height) + "\n";
  for (const Primitive& p : items) {
    out += p.role;
    switch (p.kind) {
      case PrimKind::path:
        out += p.closed ? " polygon" : " path";
        out += " fill=" + color(p.fill) + " stroke=" + color(p.stroke) + " w=" + num(p.width);
        for (const Point& q : p.points) out += " " + num(q.x) + "," + num(q.y);
        break;
      case PrimKind::marker:
        out += std::string(" marker ") + shape_name(p.shape) + " size=" + num(p.size) +
               " fill=" + color(p.fill) + " stroke=" + color(p.stroke) + " at " + num(p.points[0].x) + "," +
               num(p.points[0].y);
        break;
      case PrimKind::text: {
        std::string t;
        for (char c : p.text) t += c == '\n' ? std::string("\\n") : std::string(1, c);
        out += " text \"" + t + "\" size=" + num(p.size) + " rot=" + num(p.rotation) + " at " +
               num(p.points[0].x) + "," + num(p.points[0].y) +
               " align=" + std::to_string(static_cast<int>(p.halign)) +
               std::to_string(static_cast<int>(p.valign));
        break;
      }
    }
    out += "\n";
  }
  return out;
}

std::vector<const Primitive*> DisplayList::with_role(const std::string& role) const {
  std::vector<const Primitive*> out;
  for (const Primitive& p : items)
    if (p.role == role) out.push_back(&p);
  return out;
}

}  // namespace vennelcore::report
