#pragma once
// The pipeline's records, generated from the engine's protobuf definitions;
// the runtime's one include of them.
#include "vennelcore/vexo/pipeline.pb.h"
