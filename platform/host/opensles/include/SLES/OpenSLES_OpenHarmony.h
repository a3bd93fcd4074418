/* SPDX-License-Identifier: Apache-2.0 */
/* The OpenHarmony buffer-queue extension of OpenSL ES, as the host stand-in
 * provides it: the device's slots in the device's order. */
#ifndef OPENSLES_OPENHARMONY_H
#define OPENSLES_OPENHARMONY_H

#include "SLES/OpenSLES.h"

#ifdef __cplusplus
extern "C" {
#endif

extern SL_API const SLInterfaceID SL_IID_OH_BUFFERQUEUE;

struct SLOHBufferQueueItf_;
typedef const struct SLOHBufferQueueItf_ *const *SLOHBufferQueueItf;

/* Called once for each buffer that the queue has finished, with its size. */
typedef void(SLAPIENTRY *SlOHBufferQueueCallback)(SLOHBufferQueueItf caller, void *pContext, SLuint32 size);

typedef struct SLOHBufferQueueState_ {
    SLuint32 count; /* buffers queued and not yet finished */
    SLuint32 index; /* index of the buffer at the head, counted from the first enqueued */
} SLOHBufferQueueState;

struct SLOHBufferQueueItf_ {
    SLresult (*Enqueue)(SLOHBufferQueueItf self, const void *pBuffer, SLuint32 size);
    SLresult (*Clear)(SLOHBufferQueueItf self);
    SLresult (*GetState)(SLOHBufferQueueItf self, SLOHBufferQueueState *pState);
    /* Lends a buffer of the device's own to fill and enqueue. The host has
     * none to lend: it answers SL_RESULT_FEATURE_UNSUPPORTED with a null
     * buffer and a size of 0. */
    SLresult (*GetBuffer)(SLOHBufferQueueItf self, SLuint8 **pBuffer, SLuint32 *pSize);
    SLresult (*RegisterCallback)(SLOHBufferQueueItf self, SlOHBufferQueueCallback callback, void *pContext);
};

#ifdef __cplusplus
}
#endif

#endif
