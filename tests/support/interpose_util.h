/* SPDX-License-Identifier: Apache-2.0 */
// Building blocks for interposers defined in test binaries.
#pragma once

#include <dlfcn.h>

#include <atomic>

namespace interpose {

// The next definition of name after the test binary: the real call.
template <typename Fn>
Fn real(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Takes one from an armed failure count; true while any were left.
inline bool take_one(std::atomic<int> &counter)
{
    int n = counter.load();
    while (n > 0)
        if (counter.compare_exchange_weak(n, n - 1))
            return true;
    return false;
}

}  // namespace interpose
