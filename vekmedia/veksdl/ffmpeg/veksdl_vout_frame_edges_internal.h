/* SPDX-License-Identifier: Apache-2.0 */
/* Private to the pictures (C++ only): what lies around a frame's planes.
 * swscale reads ahead of the last pixel of a row (vector loads, and pairs of
 * pixels for shared chroma), so a frame goes to it only when its buffers
 * show room there, and with its edges repeated where swscale lets the bytes
 * beyond them into the picture. Keeps no state; any thread. */
#ifndef VEKSDL_VOUT_FRAME_EDGES_INTERNAL_H
#define VEKSDL_VOUT_FRAME_EDGES_INTERNAL_H

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

/* The rows plane holds of a frame `height` rows high. */
int vek_plane_rows(const AVPixFmtDescriptor *desc, int plane, int height);

/* Every plane of frame, from its first byte to room bytes past the end of
 * its last row, lies inside one of the frame's buffers. A frame without
 * buffers has no room anywhere. */
bool vek_frame_has_room(const AVFrame *frame, int room);

/* RGB whose pixels are whole bytes, packed or planar (palettes included):
 * the layouts vek_repeat_last_pixel handles. */
bool vek_has_whole_pixels(const AVPixFmtDescriptor *desc);

/* Repeats the last of `width` pixels of every row through the rest of the
 * row's line size, in each plane of a format vek_has_whole_pixels takes. */
void vek_repeat_last_pixel(AVFrame *frame, int width);

/* Copies the frame's pixels into *copy, made (or kept from the last call)
 * with rows of at least width + 2 pixels and room after every plane. *copy's
 * width is the one it was made with. 0, or a negative AVERROR. */
int vek_copy_frame(AVFrame **copy, const AVFrame *frame);

/* Copies the frame from column x and row y on (multiples of 16; 0, 0 for
 * all of it) into *copy (made, or kept from the last call) at width x
 * height, at least the size of that part: in every plane, the columns added
 * repeat each row's last pixel and the rows added the last row. 0, or a
 * negative AVERROR. */
int vek_extend_frame(AVFrame **copy, const AVFrame *frame, int x, int y, int width, int height);

/* Makes *frame (or keeps it from the last call) a frame of format with
 * rows of at least width rounded up to 16 pixels, `rows` rows, and room
 * after every plane. 0, or a negative AVERROR. */
int vek_obtain_roomy_frame(AVFrame **frame, AVPixelFormat format, int width, int rows);

#endif
