// A native module's use of the library from C++: the window comes from the
// application's surface as the SDK's OHNativeWindow *, and is handed over as
// it is (no define, no cast).
#include <native_window/external_window.h>

#include "veksdl/ohos/veksdl_aout_ohos_opensles.h"
#include "veksdl/ohos/veksdl_vout_ohos_nativewindow.h"
#include "veksdl/veksdl_version.h"

static_assert(VEKSDL_VERSION_ATLEAST(1, 0, 0), "the installed headers give the version");

extern "C" int consumer_show_on(OHNativeWindow *window)
{
    SDL_Vout *vout = SDL_VoutOhos_CreateForANativeWindow();
    if (!vout)
        return -1;
    SDL_VoutOhos_SetNativeWindow(vout, window);
    int32_t width = 0;
    int32_t height = 0;
    OH_NativeWindow_NativeWindowHandleOpt(window, GET_BUFFER_GEOMETRY, &height, &width);
    SDL_VoutOhos_SetNativeWindow(vout, nullptr);
    SDL_VoutFree(vout);
    SDL_Aout *aout = SDL_AoutOhos_CreateForOpenSLES();
    SDL_AoutFree(aout);
    return width > 0 && height > 0 ? 0 : 1;
}
