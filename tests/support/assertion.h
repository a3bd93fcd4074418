/* SPDX-License-Identifier: Apache-2.0 */
// What a failed assert() prints, as a death test's pattern.
#pragma once

#include <string>

namespace vektest {

// The function and the expression of a failed assertion, in the order of
// the C library's message: glibc prints "file:line: function: Assertion
// `expression' failed.", musl (the device's) "Assertion failed: expression
// (file: function: line)".
inline std::string assertion_in(const std::string &function, const std::string &expression)
{
#ifdef __GLIBC__
    return function + ".*" + expression;
#else
    return expression + ".*" + function;
#endif
}

}  // namespace vektest
