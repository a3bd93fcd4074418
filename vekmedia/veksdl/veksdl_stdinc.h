/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * Fixed-width integer names used across the interface, and the environment
 * query. */
#ifndef VEKSDL_STDINC_H
#define VEKSDL_STDINC_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t Uint8;
typedef uint16_t Uint16;
typedef uint32_t Uint32;
typedef uint64_t Uint64;

/** The library reads no environment: null for every name, also one that is
 * set in the process environment. Any thread.
 * @param name the name of a variable (not read)
 * @return null */
char *SDL_getenv(const char *name);

#ifdef __cplusplus
}
#endif

#endif
