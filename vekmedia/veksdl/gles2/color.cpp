/* YUV to RGB matrices for offset-free Y, U and V, column-major for upload with
 * transpose GL_FALSE: column 0 multiplies Y, column 1 U, column 2 V; rows give
 * R, G, B. Only BT.709 is applied by the library's renderers. */
#include "veksdl/veksdl_gles2.h"

namespace {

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

}  // namespace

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
