#pragma once
// How much memory the system can still give this process, read before a
// recording is read or de-noised, so that a recording too large is refused
// with a message instead of the kernel ending the program halfway.
//
// The answer is the kernel's MemAvailable, less where a memory cgroup
// allows less: for cgroup v2 memory.max less memory.current, for v1
// memory.limit_in_bytes less memory.usage_in_bytes, the inactive file
// cache (which the kernel takes back first) counted as free, over the
// process's group and every group above it.
//
// Threads: any; reads a few small files.
#include <cstdint>
#include <optional>
#include <string>

namespace recording {

// root: where /proc and /sys are found ("/" but in tests). nullopt when
// nothing can be read.
std::optional<std::uint64_t> availableMemory(const std::string& root = "/");

// Bytes as "85.0 MB", "1.50 GB" (powers of 1000, the point whatever the
// locale).
std::string bytesText(double bytes);

} // namespace recording
