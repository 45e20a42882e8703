// After KeepFreedMemory, blocks of a few MiB come from heap pages already
// in memory, also after they were freed: no page faults.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "SysUtils.h"

namespace {

std::int64_t MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

} // namespace

TEST(KeepFreedMemory, LargeBlocksFaultNoPagesIn)
{
#if !defined(__GLIBC__)
    GTEST_SKIP() << "an allocator setting of glibc";
#endif
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer brings its own allocator";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer brings its own allocator";
#endif
#endif
    KeepFreedMemory();
    constexpr size_t kBytes = size_t{3} << 20;
    const std::int64_t nBefore = MinorFaults();
    for (int i = 0; i < 3; ++i) {
        auto* p = static_cast<unsigned char*>(std::malloc(kBytes));
        ASSERT_NE(p, nullptr);
        std::memset(p, i + 1, kBytes);
        const bool bWritten = p[kBytes - 1] == i + 1;
        std::free(p);
        ASSERT_TRUE(bWritten);
    }
    EXPECT_EQ(MinorFaults() - nBefore, 0);
}
