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

// The real call of a symbol that glibc versions, bound as the library binds
// it; musl (the device's C library) has one version of each.
template <typename Fn>
Fn real_versioned(const char *name, const char *version)
{
#ifdef __GLIBC__
    if (void *sym = dlvsym(RTLD_NEXT, name, version))
        return reinterpret_cast<Fn>(sym);
#else
    (void)version;
#endif
    return real<Fn>(name);
}

// The entry point a call of a function taking a time binds to: on 32-bit
// musl with 64-bit time_t (the device's armeabi-v7a) the headers rename the
// calls to the _time64 entry points, and an interposer's definition takes
// that name with them.
inline const char *time_entry(const char *name, const char *time64_name)
{
#if defined(_REDIR_TIME64) && _REDIR_TIME64
    (void)name;
    return time64_name;
#else
    (void)time64_name;
    return name;
#endif
}

}  // namespace interpose

// glibc declares its functions noexcept in C++ (__THROW), musl does not: an
// interposer's definition repeats the C library's declaration.
#ifdef __GLIBC__
#define VEK_LIBC_NOEXCEPT noexcept
#else
#define VEK_LIBC_NOEXCEPT
#endif

namespace interpose {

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
