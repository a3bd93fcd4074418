/* SPDX-License-Identifier: Apache-2.0 */
/* A small growable array of untyped pointers. The operations are static
 * inline: each module that uses them compiles its own private copy, and none
 * is exported. The array has no lock; its owner serialises access. */
#ifndef VEKSDL_CONTAINER_H
#define VEKSDL_CONTAINER_H

#include <assert.h>
#include <stddef.h>
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 for success, -1 for failure. */
typedef int vsdl_error;

typedef struct VSDL_Array {
    void **elements; /* capacity pointers from realloc; null when nothing was allocated */
    size_t capacity;
    size_t size;     /* pointers in use */
} VSDL_Array;

/* Grows the storage to new_capacity pointers; never shrinks. On failure the
 * array is left as it was. size is not changed. */
static inline vsdl_error VSDL_Array__grow(VSDL_Array *array, size_t new_capacity)
{
    assert(array);
    if (array->capacity >= new_capacity)
        return 0;
    if (new_capacity > (size_t)-1 / sizeof(void *))
        return -1;
    void **elements = (void **)realloc(array->elements, new_capacity * sizeof(void *));
    if (!elements)
        return -1;
    array->elements = elements;
    array->capacity = new_capacity;
    return 0;
}

/* Starts an empty array with room for capacity pointers; discards whatever
 * the record held before, so call it on a fresh record only. */
static inline vsdl_error VSDL_Array__init(VSDL_Array *array, size_t capacity)
{
    assert(array);
    array->elements = NULL;
    array->capacity = 0;
    array->size = 0;
    return VSDL_Array__grow(array, capacity) ? -1 : 0;
}

/* Empties the array; storage and capacity stay. */
static inline void VSDL_Array__clear(VSDL_Array *array)
{
    assert(array);
    array->size = 0;
}

#ifdef __cplusplus
}
#endif

#endif
