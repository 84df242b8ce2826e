#pragma once
// The experiment layer's batch work in worker processes: its tasks in the
// pools' registry, and runners that hand type-detection and schema batches
// to a small job pool.

namespace vennelcore::experiment {

// Registers the tasks "_possible_type_detector_subprocess" and
// "column_schema_maker_subprocess" (again: no change). Every program that
// serves as a worker calls it before it runs worker mode.
void register_experiment_tasks();

// Registers the tasks and installs the pool runners of type detection and
// schema capture (their batches then run in a small job pool's workers).
void install_pool_runners();

}  // namespace vennelcore::experiment
