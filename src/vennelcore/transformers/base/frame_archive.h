#pragma once
// Object-file form of frames and columns, for transformers that keep fitted
// tables: per column its storage type, row count and raw buffers (the
// machine's own byte order; object files are read on the machine family that
// wrote them). A loaded column is checked against its declared size.
#include <cstdint>

#include <cereal/archives/portable_binary.hpp>

#include "framekit/frame/column.h"
#include "framekit/frame/frame.h"

namespace framekit {

void save(cereal::PortableBinaryOutputArchive& ar, const Column& c);
void load(cereal::PortableBinaryInputArchive& ar, Column& c);
void save(cereal::PortableBinaryOutputArchive& ar, const Frame& f);
void load(cereal::PortableBinaryInputArchive& ar, Frame& f);

}  // namespace framekit
