/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * The library keeps no error text; failures travel as results and log lines. */
#ifndef VEKSDL_ERROR_H
#define VEKSDL_ERROR_H

#ifdef __cplusplus
extern "C" {
#endif

/** Null on every call, from any thread: see each function's result instead.
 * @return null */
const char *SDL_GetError(void);

#ifdef __cplusplus
}
#endif

#endif
