// SPDX-License-Identifier: Apache-2.0
/* A video output that accepts every picture and displays nothing: for
 * players that decode without a screen. It makes no pictures. */
#include "veksdl/dummy/veksdl_vout_dummy.h"

#include "veksdl/veksdl_mutex_internal.h"
#include "veksdl/veksdl_vout_internal.h"

namespace {

/* This output's private record, which nothing reads or writes. The
 * native-window output owns the program's one definition of
 * SDL_Vout_Opaque (one C++ program may hold only one), so the record here
 * has a name of its own and travels behind that pointer type. */
struct DummyVoutOpaque {
    char dummy;
};

void func_free_l(SDL_Vout *vout)
{
    if (!vout)
        return;
    SDL_Vout_FreeInternal(vout);
}

int func_display_overlay_l(SDL_Vout *, SDL_VoutOverlay *)
{
    return 0;
}

/* Any caller's thread. The picture is neither read, locked nor released. */
int func_display_overlay(SDL_Vout *vout, SDL_VoutOverlay *overlay)
{
    SDL_MutexGuard guard(vout->mutex);
    return func_display_overlay_l(vout, overlay);
}

}  // namespace

extern "C" SDL_Vout *SDL_VoutDummy_Create(void)
{
    SDL_Vout *vout = SDL_Vout_CreateInternal(sizeof(DummyVoutOpaque));
    if (!vout)
        return nullptr;

    vout->free_l = func_free_l;
    vout->display_overlay = func_display_overlay;
    return vout;
}
