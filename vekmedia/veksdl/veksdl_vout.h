/* SPDX-License-Identifier: Apache-2.0 */
/** @file
 * The abstract video output and picture (overlay) records, and the overlay
 * format codes.
 *
 * An output comes from a factory (SDL_VoutOhos_CreateForANativeWindow,
 * SDL_VoutDummy_Create), a picture from SDL_Vout_CreateOverlay; whoever
 * creates one owns it and releases it (SDL_VoutFree, SDL_VoutFreeYUVOverlay).
 * An output does not own the pictures it made: free them before or after it,
 * but stop using a picture before freeing it. The wrappers below check their
 * arguments and forward to the slots; they take no lock and log nothing.
 * Null arguments are accepted and answered as noted. */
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

/* Overlay format codes. A new code needs two rows: one in kVekGles2Formats
 * (veksdl/veksdl_vout_formats_internal.h: the renderer kind that draws it,
 * its plane count and plane order) and one in kOverlayFormats
 * (veksdl/ffmpeg/veksdl_vout_overlay_ffmpeg.cpp: the picture's own buffer
 * format, its row alignment and the frame formats shown by reference). */
#define SDL_OVERLAY_YV12 SDL_FOURCC('Y', 'V', '1', '2') /* Y, V, U 4:2:0 */
#define SDL_OVERLAY_I420 SDL_FOURCC('I', '4', '2', '0') /* Y, U, V 4:2:0 */
#define SDL_OVERLAY_I4AL SDL_FOURCC('I', '4', 'A', 'L') /* Y, U, V 4:4:4, 10 bits in 16-bit LE words */
#define SDL_OVERLAY_NV12 SDL_FOURCC('N', 'V', '1', '2') /* Y, then U and V interleaved, 4:2:0 (since 1.2.0) */
#define SDL_OVERLAY_NV21 SDL_FOURCC('N', 'V', '2', '1') /* Y, then V and U interleaved, 4:2:0 (since 1.2.0) */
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
    Uint8 **pixels;  /* 8 entries; the first planes are meaningful; all null
                      * while the picture has nothing to show */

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

/** A new picture of width x height pixels for the output's overlay format,
 * to be filled from frames of the FFmpeg pixel format frame_format (an
 * AVPixelFormat value). The caller owns it (SDL_VoutFreeYUVOverlay). Any
 * thread (the native-window output serialises it with display and window
 * changes).
 * @param width the width in pixels
 * @param height the height in pixels
 * @param frame_format the AVPixelFormat of the frames that will fill it
 * @param vout the video output that makes it
 * @return the picture, or null for a null output, an output without
 *         pictures, a format the output cannot make, or no memory. */
SDL_VoutOverlay *SDL_Vout_CreateOverlay(int width, int height, int frame_format, SDL_Vout *vout);
/** Shows the picture on the output, typically from the player's display
 * thread; the native-window output draws it on its window before returning.
 * The output keeps no reference: the picture may be refilled afterwards.
 * @param vout the video output
 * @param overlay the picture to show
 * @return 1 drawn (and presented), 0 offered but not drawn (a drawing
 *         failure; the next call tries again), -1 refused before drawing (no
 *         window; a picture without size, or without planes: never filled,
 *         or its last fill refused); -1 for a null output or picture. */
int SDL_VoutDisplayYUVOverlay(SDL_Vout *vout, SDL_VoutOverlay *overlay);
/** Sets the format code of the pictures the output will make (a code above,
 * or SDL_OVERLAY__ES2); not validated. Takes no lock: call it before making
 * pictures, not beside other calls on the output.
 * @param vout the video output
 * @param overlay_format an overlay format code, or SDL_OVERLAY__ES2
 * @return 0, or -1 for a null output. */
int SDL_VoutSetOverlayFormat(SDL_Vout *vout, Uint32 overlay_format);
/** Releases the output (the native-window one tears down its EGL objects
 * first). Takes no lock: stop displaying, making pictures and setting
 * windows first. Pictures it made stay valid. Null is ignored.
 * @param vout the video output to release, or null */
void SDL_VoutFree(SDL_Vout *vout);
/** SDL_VoutFree(*pvout), then *pvout = null; null pvout is ignored.
 * @param pvout address of the pointer to the output; set to null */
void SDL_VoutFreeP(SDL_Vout **pvout);

/** Takes the picture's own lock, for a picture two threads use (bracket a
 * fill or a display with it); nothing in the library takes it by itself.
 * @param overlay the picture to lock
 * @return 0 or the thread library's error number; -1 for a null picture or
 *         one without a lock. */
int SDL_VoutLockYUVOverlay(SDL_VoutOverlay *overlay);
/** Releases the lock taken by SDL_VoutLockYUVOverlay.
 * @param overlay the picture to unlock
 * @return 0 or the thread library's error number; -1 for a null picture or
 *         one without a lock. */
int SDL_VoutUnlockYUVOverlay(SDL_VoutOverlay *overlay);
/** Fills the picture from a decoded frame of the picture's size: by
 * reference to the frame's buffers when the layouts match, otherwise by
 * conversion into the picture's own buffer. The caller keeps its frame and
 * may unref or reuse it at once; the picture holds what it needs. Runs
 * unlocked: lock the picture when another thread may use it.
 *
 * Only the frame's planes are read, its rows at their line sizes: a frame
 * whose buffers do not show room after its planes (one described by
 * av_image_fill_arrays with alignment 1 over a caller's buffer, one without
 * buffers) is copied before a converter that reads ahead sees it. Every
 * pixel of the picture's rows is written, an odd width's last column keeps
 * its own colour, and 16-bit RGB reaches RGB pictures with its samples
 * widened exactly (high bits repeated below; for RV16 cut back to 5, 6 and
 * 5 bits, so rgb565 stays as it is).
 *
 * A frame-backed picture also records how its samples become RGB, which the
 * native-window output draws by: the frame's matrix (BT.601, BT.709,
 * BT.2020) and range tags, untagged video by its height (BT.601 below 720
 * lines, BT.709 from 720) in limited range; yuvj formats in full range,
 * grey in full range unless tagged limited; an RGB frame converted into a YUV picture becomes full-range YUV in the
 * untagged matrix for its height.
 * @param overlay the picture to fill
 * @param frame the decoded frame, of the picture's size (the caller keeps it)
 * @return 0 on success; -1 on failure (the picture then has nothing to
 *         show, all its pixels entries null, until a later fill succeeds;
 *         the frame it held is released): a null picture (not logged); a
 *         null frame, a frame of another size, of an unknown or unreadable
 *         format, with a plane or palette missing or a row shorter than its
 *         width needs, a frame shown by reference whose rows are flipped or
 *         longer than 65535 bytes, a failed conversion, or no memory (each
 *         logged). */
int SDL_VoutFillFrameYUVOverlay(SDL_VoutOverlay *overlay, const AVFrame *frame);
/** Forwards to the picture's unref slot; the frame-backed pictures have
 * none, so this does nothing for them (their reference goes with the next
 * fill or the release).
 * @param overlay the picture; null is ignored */
void SDL_VoutUnrefYUVOverlay(SDL_VoutOverlay *overlay);
/** Releases the picture and the frame reference it holds; it must not be in
 * use. Null is ignored.
 * @param overlay the picture to release, or null */
void SDL_VoutFreeYUVOverlay(SDL_VoutOverlay *overlay);

#ifdef __cplusplus
}
#endif

#endif
