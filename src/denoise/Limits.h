#pragma once
// The ranges the core accepts, for callers that check or list them before
// asking the core.
namespace denoise {

constexpr int kMinLevels = 1;
constexpr int kMaxLevels = 16;  // the deepest level every engine accepts
constexpr int kMinBlockPow = 1;
constexpr int kMaxBlockPow = 22;
constexpr int kMaxThreads = 4096;
constexpr int kDefaultCrossfade = 128;  // the Overlap command's default
// The fixed rule sets factors for levels 1 ... kFixedLevels; deeper levels pass.
constexpr int kFixedLevels = 5;

} // namespace denoise
