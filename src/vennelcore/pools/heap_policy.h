#pragma once
// How a worker's heap gives memory back to the host. A task frees and
// allocates the same large blocks again and again (a fit's gradients and
// histograms, a transformer's columns); with the C library's defaults every
// such block above 128 KiB goes back to the kernel when freed and comes back
// as fresh pages, each faulted in and zeroed again. Processes instead keep
// freed blocks up to the limits below while they work, and hand everything
// free back once they sit parked with nothing to do.

namespace vennelcore::pools {

// Blocks below this size come from the heap and are reused after a free;
// larger ones are mapped and unmapped one by one (the C library's own upper
// bound for its adaptive threshold).
inline constexpr long kHeapMapThresholdBytes = 32L << 20;
// Free memory at the top of a heap that is kept rather than handed back.
inline constexpr long kHeapKeepFreeBytes = 64L << 20;
// Heaps (arenas) threads may take their blocks from. The C library's default
// (eight a core) lets every short-lived helper thread of a pass (the
// checkpoint's serialisers, side-by-side file reads) leave an arena behind,
// each keeping up to the free memory above: on a 10,000-column search that
// was over a quarter of the program's resident memory. Two heaps keep threads from
// queueing on one lock and the memory in few places.
inline constexpr int kHeapArenas = 2;
// How long a parked worker waits for its next pool before it hands its free
// heap back: pools of a search follow one another within milliseconds.
inline constexpr double kParkedTrimDelaySeconds = 0.5;

// Sets the limits above for this process (the program and every worker at
// start-up, before it starts threads).
void keep_freed_heap();
// Hands every free page of every heap back to the host.
void return_freed_heap();

}  // namespace vennelcore::pools
