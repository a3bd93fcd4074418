/* SPDX-License-Identifier: Apache-2.0 */
/* Small allocation helpers shared by the modules. */
#ifndef VEKSDL_MISC_H
#define VEKSDL_MISC_H

#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Allocates size bytes and clears them; null when memory runs out. */
static inline void *mallocz(size_t size)
{
    void *mem = malloc(size);
    if (mem)
        memset(mem, 0, size);
    return mem;
}

/* Frees *mem and sets it to null; takes the address of any object pointer. */
static inline void freep(void *mem)
{
    void **pmem = (void **)mem;
    if (pmem && *pmem) {
        free(*pmem);
        *pmem = NULL;
    }
}

#ifdef __cplusplus
}
#endif

#endif
