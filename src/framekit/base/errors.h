#pragma once
// Errors raised by framekit. The engine above maps each kind onto its own
// error kinds, so every failure of the library is one of these (or a plain
// std::bad_alloc).
#include <stdexcept>
#include <string>

namespace framekit {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value that the operation cannot take: unparsable text in a strict cast,
// a duplicate key, mismatched shapes.
class ValueError : public Error {
public:
    using Error::Error;
};

// An operation applied to a column whose type does not support it.
class TypeError : public Error {
public:
    using Error::Error;
};

// A column name that the frame does not have.
class KeyError : public Error {
public:
    using Error::Error;
};

// A row or column position outside the frame.
class IndexError : public Error {
public:
    using Error::Error;
};

// A file that cannot be read or written, or whose content is malformed.
class IOError : public Error {
public:
    using Error::Error;
};

// A line with fewer fields than the header, read without filling.
class ShortLineError : public IOError {
public:
    using IOError::IOError;
};

}  // namespace framekit
