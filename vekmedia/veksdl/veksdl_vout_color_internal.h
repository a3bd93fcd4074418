/* Private to the library (C++ only): how a picture's samples are to be turned
 * into RGB. The fill records it from the frame's colour tags (or from what a
 * conversion produced); the GL renderers read it when they draw. Pictures the
 * FFmpeg fill did not make get the rule for untagged video. */
#ifndef VEKSDL_VOUT_COLOR_INTERNAL_H
#define VEKSDL_VOUT_COLOR_INTERNAL_H

#include "veksdl/veksdl_vout.h"

enum VEK_ColorMatrix {
    VEK_COLOR_MATRIX_BT601 = 0,
    VEK_COLOR_MATRIX_BT709 = 1,
    VEK_COLOR_MATRIX_BT2020 = 2, /* non-constant luminance */
};

struct VEK_OverlayColor {
    VEK_ColorMatrix matrix;
    bool full_range; /* false: limited (video) range */
};

/* Untagged video: below 720 lines BT.601, otherwise BT.709; limited range. */
inline VEK_OverlayColor vek_overlay_color_untagged(int height)
{
    return {height < 720 ? VEK_COLOR_MATRIX_BT601 : VEK_COLOR_MATRIX_BT709, false};
}

/* The colour of the picture's current content; never fails. */
VEK_OverlayColor vek_overlay_color(const SDL_VoutOverlay *overlay);

#endif
