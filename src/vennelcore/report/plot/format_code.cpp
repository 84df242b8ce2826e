#include "vennelcore/report/plot/format_code.h"

namespace vennelcore::report {

LineSpec parse_format(const std::string& code) {
  LineSpec s;
  bool line = false, marker = false;
  for (char c : code) {
    switch (c) {
      case '-':
        line = true;
        break;
      case 'o':
        s.marker = MarkerShape::circle;
        marker = true;
        break;
      case 'D':
        s.marker = MarkerShape::diamond;
        marker = true;
        break;
      case 'x':
        s.marker = MarkerShape::cross;
        marker = true;
        break;
      case '*':
        s.marker = MarkerShape::star;
        marker = true;
        break;
      case 's':
        s.marker = MarkerShape::square;
        marker = true;
        break;
      case 'k':
        s.color = colors::black;
        break;
      case 'b':
        s.color = colors::blue;
        break;
      case 'w':
        s.color = colors::white;
        break;
      case 'y':
        s.color = colors::yellow;
        break;
      case 'g':
        s.color = colors::green;
        break;
      default:
        break;
    }
  }
  // A code of a colour alone, or nothing, draws a line.
  s.line = line || !marker;
  return s;
}

}  // namespace vennelcore::report
