// What a piece of work costs in memory, measured without a clock: the
// growth of the process's peak resident memory while it runs.
#pragma once

#include <functional>

// Growth of the process's peak resident memory while work runs, in KiB, or
// -1 when the peak cannot be reset. Pages only allocated cost nothing until
// they are written: what counts is what the work touches.
long PeakGrowthKiB(const std::function<void()> &work);

// The address sanitizer marks every allocation in its shadow memory, one
// byte for eight: up to 128 MB more for a picture buffer of 1 GiB, touched
// by the allocation itself rather than by the work measured.
#if defined(__SANITIZE_ADDRESS__)
constexpr long ShadowKiB = 128 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long ShadowKiB = 128 * 1024;
#else
constexpr long ShadowKiB = 0;
#endif
#else
constexpr long ShadowKiB = 0;
#endif

// What loading a short file may add to the peak, whatever size its header
// claims: far below any picture of that size.
constexpr long ResidentGrowthLimitKiB = 64 * 1024 + ShadowKiB;
