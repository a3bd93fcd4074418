// What a YUV sample should look like on screen, worked out from each
// standard's luma weights rather than from the library's matrices, so the
// tests check the library's tables instead of repeating them.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "veksdl/veksdl_vout_color_internal.h"

// 8-bit R, G, B for Y, U, V samples of `max` (255 for 8-bit, 1023 for 10-bit),
// as the shaders read them (chroma centred on max / 2, luma black at 16/255
// for limited range), clamped as the framebuffer stores them.
inline std::array<int, 3> yuv_to_rgb8(VEK_OverlayColor colour, double y, double u, double v, double max = 255.0)
{
    double kr = 0.2126, kb = 0.0722;
    if (colour.matrix == VEK_COLOR_MATRIX_BT601) {
        kr = 0.299;
        kb = 0.114;
    } else if (colour.matrix == VEK_COLOR_MATRIX_BT2020) {
        kr = 0.2627;
        kb = 0.0593;
    }
    const double kg = 1.0 - kr - kb;
    double Y = y / max, U = u / max - 0.5, V = v / max - 0.5;
    if (!colour.full_range) {
        Y = (Y - 16.0 / 255.0) * 255.0 / 219.0;
        U *= 255.0 / 224.0;
        V *= 255.0 / 224.0;
    }
    const double rgb[3] = {Y + 2.0 * (1.0 - kr) * V, Y - 2.0 * kb * (1.0 - kb) / kg * U - 2.0 * kr * (1.0 - kr) / kg * V,
                           Y + 2.0 * (1.0 - kb) * U};
    std::array<int, 3> out{};
    for (int i = 0; i < 3; ++i)
        out[i] = (int)std::lround(std::clamp(rgb[i], 0.0, 1.0) * 255.0);
    return out;
}

// The colour the library gives a picture that carries no tags of its own.
inline VEK_OverlayColor untagged_colour(int height)
{
    return vek_overlay_color_untagged(height);
}
