#pragma once
// Object and data-file storage in one include.

#include "vennelcore/storage/arff.h"
#include "vennelcore/storage/containers.h"
#include "vennelcore/storage/context.h"
#include "vennelcore/storage/envelope.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/import.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/storage/precision.h"
#include "vennelcore/storage/raw.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/storage/value.h"
