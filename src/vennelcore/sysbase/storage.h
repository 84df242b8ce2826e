#pragma once
// Object and data-file storage in one include.

#include "vennelcore/sysbase/serialization.h"
#include "vennelcore/sysbase/storage_arff.h"
#include "vennelcore/sysbase/storage_containers.h"
#include "vennelcore/sysbase/storage_context.h"
#include "vennelcore/sysbase/storage_envelope.h"
#include "vennelcore/sysbase/storage_files.h"
#include "vennelcore/sysbase/storage_frame_helpers.h"
#include "vennelcore/sysbase/storage_frames.h"
#include "vennelcore/sysbase/storage_import.h"
#include "vennelcore/sysbase/storage_object.h"
#include "vennelcore/sysbase/storage_paths.h"
#include "vennelcore/sysbase/storage_precision.h"
#include "vennelcore/sysbase/storage_raw.h"
#include "vennelcore/sysbase/storage_remove.h"
#include "vennelcore/sysbase/storage_value.h"
