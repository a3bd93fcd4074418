/* The abstract video output and picture (overlay) records, and the overlay
 * format codes. The wrappers check their arguments and forward to the slots. */
#ifndef VEKSDL_VOUT_H
#define VEKSDL_VOUT_H

#include "veksdl/veksdl_class.h"
#include "veksdl/veksdl_mutex.h"
#include "veksdl/veksdl_stdinc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* FFmpeg's headers carry no C++ guards: whichever header includes them first
 * decides the linkage of their functions. */
#include <libavutil/frame.h>

/* Four characters that lie in memory in reading order on little-endian. */
#define SDL_FOURCC(a, b, c, d) \
    ((Uint32)(Uint8)(a) | ((Uint32)(Uint8)(b) << 8) | ((Uint32)(Uint8)(c) << 16) | ((Uint32)(Uint8)(d) << 24))

/* Overlay format codes. Which of them can be drawn, by which renderer kind
 * and with which plane order is said in one place, the table in
 * veksdl/gles2/formats_internal.h: a new drawable code goes there. */
#define SDL_OVERLAY_YV12 SDL_FOURCC('Y', 'V', '1', '2') /* Y, V, U 4:2:0 */
#define SDL_OVERLAY_I420 SDL_FOURCC('I', '4', '2', '0') /* Y, U, V 4:2:0 */
#define SDL_OVERLAY_I4AL SDL_FOURCC('I', '4', 'A', 'L') /* Y, U, V 4:4:4, 10 bits in 16-bit LE words */
#define SDL_OVERLAY_RV16 SDL_FOURCC('R', 'V', '1', '6') /* RGB 5:6:5 LE */
#define SDL_OVERLAY_RV24 SDL_FOURCC('R', 'V', '2', '4') /* R, G, B */
#define SDL_OVERLAY_RV32 SDL_FOURCC('R', 'V', '3', '2') /* R, G, B, unused */
#define SDL_OVERLAY__AMC SDL_FOURCC('_', 'A', 'M', 'C') /* resets the EGL context of the native-window output */
#define SDL_OVERLAY__ES2 SDL_FOURCC('_', 'E', 'S', '2') /* request: I4AL for 10-bit 4:4:4 frames, I420 otherwise */

typedef struct SDL_Vout_Opaque SDL_Vout_Opaque;
typedef struct SDL_VoutOverlay_Opaque SDL_VoutOverlay_Opaque;
typedef struct SDL_Vout SDL_Vout;
typedef struct SDL_VoutOverlay SDL_VoutOverlay;

struct SDL_VoutOverlay {
    int w;
    int h;
    Uint32 format;
    int planes;
    Uint16 *pitches; /* 8 entries; the first planes are meaningful */
    Uint8 **pixels;  /* 8 entries; the first planes are meaningful */

    int is_private;

    int sar_num;
    int sar_den;

    SDL_Class *opaque_class;
    SDL_VoutOverlay_Opaque *opaque;

    void (*free_l)(SDL_VoutOverlay *overlay);
    int (*lock)(SDL_VoutOverlay *overlay);
    int (*unlock)(SDL_VoutOverlay *overlay);
    void (*unref)(SDL_VoutOverlay *overlay);

    int (*func_fill_frame)(SDL_VoutOverlay *overlay, const AVFrame *frame);
};

struct SDL_Vout {
    SDL_mutex *mutex;

    SDL_Class *opaque_class;
    SDL_Vout_Opaque *opaque;
    SDL_VoutOverlay *(*create_overlay)(int width, int height, int frame_format, SDL_Vout *vout);
    void (*free_l)(SDL_Vout *vout);
    int (*display_overlay)(SDL_Vout *vout, SDL_VoutOverlay *overlay);

    Uint32 overlay_format;
};

SDL_VoutOverlay *SDL_Vout_CreateOverlay(int width, int height, int frame_format, SDL_Vout *vout);
int SDL_VoutDisplayYUVOverlay(SDL_Vout *vout, SDL_VoutOverlay *overlay);
int SDL_VoutSetOverlayFormat(SDL_Vout *vout, Uint32 overlay_format);
void SDL_VoutFree(SDL_Vout *vout);
void SDL_VoutFreeP(SDL_Vout **pvout);

int SDL_VoutLockYUVOverlay(SDL_VoutOverlay *overlay);
int SDL_VoutUnlockYUVOverlay(SDL_VoutOverlay *overlay);
int SDL_VoutFillFrameYUVOverlay(SDL_VoutOverlay *overlay, const AVFrame *frame);
void SDL_VoutUnrefYUVOverlay(SDL_VoutOverlay *overlay);
void SDL_VoutFreeYUVOverlay(SDL_VoutOverlay *overlay);

#ifdef __cplusplus
}
#endif

#endif
