#pragma once
// Choosing the separator of delimited text from its first lines (internal
// to the CSV reader).

namespace framekit::csv {

// Tries ',' '\t' ';' '|' and ' ' on up to 100 lines from p, quotes respected,
// and returns the one whose field count (above one) is the same on most
// lines; a blank wins only where it is clearly more regular than the others,
// since blanks also occur inside values. Returns '\n' when no candidate splits
// the lines: the input is one column.
char sniff_separator(const char* p, const char* end);

}  // namespace framekit::csv
