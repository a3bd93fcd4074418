/* SPDX-License-Identifier: Apache-2.0 */
/* A picture from an FFmpeg frame on a native window.
 *
 * The frame is what a decoder hands over: planar YUV 4:2:0 with padded rows.
 * The library's native-window output makes a picture for it, fills it (by
 * reference, as the layouts match) and draws it through EGL and OpenGL ES 2.
 *
 * On the device the window comes from the application's surface; on the host
 * the stand-in native window library makes an X11 window on $DISPLAY.
 * Usage: picture [seconds to keep the window open, default 0] */
#include <stdio.h>
#include <stdlib.h>

#include <libavutil/frame.h>

#include "native_window_host/control.h"
#include "veksdl/ohos/veksdl_vout_ohos_nativewindow.h"
#include "veksdl/veksdl_timer.h"

enum { kWidth = 320, kHeight = 180 };

/* Horizontal luma ramp over four chroma quadrants. */
static AVFrame *make_frame(void)
{
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return NULL;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    if (av_frame_get_buffer(frame, 64) < 0) {
        av_frame_free(&frame);
        return NULL;
    }
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            frame->data[0][y * frame->linesize[0] + x] = (uint8_t)(16 + 219 * x / kWidth);
    for (int y = 0; y < kHeight / 2; y++)
        for (int x = 0; x < kWidth / 2; x++) {
            frame->data[1][y * frame->linesize[1] + x] = x < kWidth / 4 ? 64 : 192;
            frame->data[2][y * frame->linesize[2] + x] = y < kHeight / 4 ? 64 : 192;
        }
    return frame;
}

/* 1 when the picture was drawn, as the display reports it. */
static int show(SDL_Vout *vout, AVFrame *frame)
{
    SDL_VoutOverlay *overlay = SDL_Vout_CreateOverlay(kWidth, kHeight, frame->format, vout);
    if (!overlay)
        return -1;
    int drawn = -1;
    if (SDL_VoutFillFrameYUVOverlay(overlay, frame) == 0)
        drawn = SDL_VoutDisplayYUVOverlay(vout, overlay);
    SDL_VoutFreeYUVOverlay(overlay);
    return drawn;
}

/* The host window is an X11 window: without a server on $DISPLAY there is
 * nothing to draw on, and that is what to tell the user. */
static void say_no_display(void)
{
    const char *display = getenv("DISPLAY");
    if (display)
        fprintf(stderr, "picture: no X display (DISPLAY=%s)\n", display);
    else
        fprintf(stderr, "picture: no X display (DISPLAY unset)\n");
}

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? atoi(argv[1]) : 0;
    OHNativeWindow *window = NativeWindowHost_CreateWindow(kWidth, kHeight, 1);
    if (!window) {
        say_no_display();
        return 1;
    }
    SDL_Vout *vout = SDL_VoutOhos_CreateForANativeWindow();
    AVFrame *frame = make_frame();
    int drawn = -1;
    if (vout && frame) {
        SDL_VoutSetOverlayFormat(vout, SDL_OVERLAY__ES2); /* I420 for this frame */
        SDL_VoutOhos_SetNativeWindow(vout, (EGLNativeWindowType)NativeWindowHost_EGLWindow(window));
        drawn = show(vout, frame);
        if (drawn == 1 && NativeWindowHost_WaitForUpdates(window, 1, 5000) != 0)
            drawn = 0;
    }
    printf("picture: %s\n", drawn == 1 ? "drawn on the window" : "not drawn");
    if (drawn == 1 && seconds > 0)
        SDL_Delay((Uint32)seconds * 1000);

    av_frame_free(&frame);
    SDL_VoutFree(vout); /* tears down its EGL context; the window is ours */
    NativeWindowHost_DestroyWindow(window);
    return drawn == 1 ? 0 : 1;
}
