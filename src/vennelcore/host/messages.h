#pragma once
// Fixed messages of host inspection and the start-up checks. printf-style
// ones are filled with pyformat, "{}" ones with fmt.

#include <string_view>

namespace vennelcore::host::messages {

// Facts.
inline constexpr std::string_view kVmFallback = "Couldn't get vm, using psutil: %s";
inline constexpr std::string_view kNoLscpu = "Unable to use lscpu:\n%s";
inline constexpr std::string_view kSocketFallback =
    "Falling back to 1 CPU socket due to error during detection:\n%s";
inline constexpr std::string_view kThreadsCapped =
    "max_cores = %d asks for more threads than the %d CPUs this process may run on (its affinity mask and CPU quota): using %d threads.";

// Start-up checks.
inline constexpr std::string_view kNotEnoughMemory =
    "Not enough system memory: Need at least {}, but detected {} (total virtual memory). Set TORVANE_MEMORY_LIMIT_GB environment variable or memory_limit_gb setting in config.toml to override.";
inline constexpr std::string_view kOvercommit =
    "Can only allow overcommit_memory setting of 0 or 1, not %d. Run: sudo bash -c 'echo \"0\" > /proc/sys/vm/overcommit_memory' ";
inline constexpr std::string_view kOvercommitUnreadable =
    "Can only allow overcommit_memory setting of 0 or 1, but /proc/sys/vm/overcommit_memory could not be read. Run: sudo bash -c 'echo \"0\" > /proc/sys/vm/overcommit_memory' ";
inline constexpr std::string_view kFsSize = "Size of file system containing temp dir: %s";
inline constexpr std::string_view kFsAvailable = "Available space on file system containing temp dir: %s";
inline constexpr std::string_view kNotEnoughDisk =
    "Not enough disk space: Need at least {}, but detected {}. Set TORVANE_DISK_LIMIT_GB environment variable or disk_limit_gb setting in config.toml to override.";
inline constexpr std::string_view kNoJava = "No java found in path.";
inline constexpr std::string_view kWrongJava =
    "Wrong version of Java found. Must be Oracle Java 1.7 or 1.8, but found:\n%s";
inline constexpr std::string_view kJavaTimeout = "java did not finish within 30 seconds";
inline constexpr std::string_view kNoVersionCheck =
    "The Java version check program %s is missing from this installation";

// GPU driver, persistence and OpenCL.
inline constexpr std::string_view kDriverMismatch = "Driver/library version mismatch";
inline constexpr std::string_view kRestartAdvice =
    "It appears that NVIDIA drivers were recently updated. Please restart the system.";
inline constexpr std::string_view kGpuStatusFailed =
    "     - GPU(s): FAILED                                        ";
inline constexpr std::string_view kPersistenceAdvice =
    "Please enable NVIDIA persistence mode: 'sudo nvidia-smi -pm 1'.";
inline constexpr std::string_view kOpenClStatusFailed =
    "     - OpenCL: FAILED                                        ";
inline constexpr std::string_view kNoClinfo =
    "No clinfo found in path. Please install it with 'apt-get install clinfo' or 'yum install opencl-headers' or similarly.";
inline constexpr std::string_view kNoPlatformLines = "Indices for platforms is 0";
inline constexpr std::string_view kWrongPlatforms =
    "Must have exactly one OpenCL platform 'NVIDIA CUDA', but got:\n%s\n\nPlease uninstall all but 'NVIDIA CUDA' platform.";
inline constexpr std::string_view kCommandFailed = "{} failed: {}";

// CUDA and cuDNN.
inline constexpr std::string_view kCudaDetected = "CUDA version detected: %s . Need: >= %s";
inline constexpr std::string_view kCudnnDetected = "CuDNN version detected: %s .  Need: >= %s";
inline constexpr std::string_view kCudaUnconfirmed = "Unable to confirm cuda version.";
inline constexpr std::string_view kCudaUnconfirmedWhy = "Unable to confirm cuda version: %s.";

// OpenBLAS.
inline constexpr std::string_view kNoOpenblas = "Could not locate an OpenBLAS shared library";
inline constexpr std::string_view kOpenblasNotInstalled =
    "VAZ not installed correctly, cannot find OpenBLAS library";
inline constexpr std::string_view kNoOpenblasPath = "Did not find path to libopenblas";
inline constexpr std::string_view kMissingSymbol = "undefined symbol: {}";

// Utilities.
inline constexpr std::string_view kMeasureit = "%r  args[0]=%r %2.2f ms";

}  // namespace vennelcore::host::messages
