// SPDX-License-Identifier: Apache-2.0
/* YUV to RGB matrices for offset-free Y, U and V, column-major for upload with
 * transpose GL_FALSE: column 0 multiplies Y, column 1 U, column 2 V; rows give
 * R, G, B. The two exported ones are the limited-range BT.709 and BT.601
 * matrices; the YUV renderers pick one of six per picture by its colour.
 *
 * The shaders always take 16/255 off Y, the limited range's black. A
 * full-range picture has its black at 0, so its matrix (Y taken as it is) is
 * followed by an offset that gives the 16/255 back: the first column of every
 * full-range matrix is 1, so that offset is 16/255 on each of R, G, B. */
#include "veksdl/gles2/internal.h"

namespace {

constexpr GLfloat kFullRangeBlack = 16.0f / 255.0f;

const GLfloat g_bt709[] = {
    1.164f, 1.164f, 1.164f,
    0.0f, -0.213f, 2.112f,
    1.793f, -0.533f, 0.0f,
};

const GLfloat g_bt601[] = {
    1.164f, 1.164f, 1.164f,
    0.0f, -0.392f, 2.017f,
    1.596f, -0.813f, 0.0f,
};

/* BT.2020 non-constant luminance, limited range. */
const GLfloat g_bt2020[] = {
    1.164f, 1.164f, 1.164f,
    0.0f, -0.187f, 2.142f,
    1.679f, -0.650f, 0.0f,
};

/* Full range: Y and U, V over the whole 0..255. */
const GLfloat g_bt601_full[] = {
    1.0f, 1.0f, 1.0f,
    0.0f, -0.344f, 1.772f,
    1.402f, -0.714f, 0.0f,
};

const GLfloat g_bt709_full[] = {
    1.0f, 1.0f, 1.0f,
    0.0f, -0.187f, 1.856f,
    1.575f, -0.468f, 0.0f,
};

const GLfloat g_bt2020_full[] = {
    1.0f, 1.0f, 1.0f,
    0.0f, -0.165f, 1.881f,
    1.475f, -0.571f, 0.0f,
};

/* Indexed by VEK_ColorMatrix, then limited (0) or full (1). */
const VEK_GLES2_ColorConversion kConversions[3][2] = {
    {{g_bt601, {0.0f, 0.0f, 0.0f}}, {g_bt601_full, {kFullRangeBlack, kFullRangeBlack, kFullRangeBlack}}},
    {{g_bt709, {0.0f, 0.0f, 0.0f}}, {g_bt709_full, {kFullRangeBlack, kFullRangeBlack, kFullRangeBlack}}},
    {{g_bt2020, {0.0f, 0.0f, 0.0f}}, {g_bt2020_full, {kFullRangeBlack, kFullRangeBlack, kFullRangeBlack}}},
};

}  // namespace

const VEK_GLES2_ColorConversion &gles2_color_conversion(VEK_OverlayColor color)
{
    const int matrix = color.matrix >= VEK_COLOR_MATRIX_BT601 && color.matrix <= VEK_COLOR_MATRIX_BT2020
                           ? (int)color.matrix
                           : (int)VEK_COLOR_MATRIX_BT709;
    return kConversions[matrix][color.full_range ? 1 : 0];
}

extern "C" {

const GLfloat *VEK_GLES2_getColorMatrix_bt709(void)
{
    return g_bt709;
}

const GLfloat *VEK_GLES2_getColorMatrix_bt601(void)
{
    return g_bt601;
}

}  // extern "C"
