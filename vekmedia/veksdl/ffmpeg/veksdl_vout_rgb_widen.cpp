// SPDX-License-Identifier: Apache-2.0
/* Widening 16-bit packed RGB to 8 bits a component. A sample v of d bits
 * becomes v << (8 - d) | v >> (2d - 8): 0 stays 0, 2^d - 1 becomes 255, and
 * the steps in between are as even as 8 bits allow. libyuv's RGB565ToARGB,
 * ARGB1555ToARGB and ARGB4444ToARGB widen exactly so; the words are first
 * put into the layout they read where the frame's is another (byte order,
 * R and B exchanged, unused bits that they would take as alpha). Into
 * rgb565 the widened samples are cut back to 5, 6 and 5 bits, which is done
 * on the words in one pass. */
#include "veksdl/ffmpeg/veksdl_vout_rgb_widen_internal.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <utility>

namespace {

/* Where R, G and B lie in the 16-bit word, read in the format's byte order. */
struct LowDepthRgb {
    AVPixelFormat format;
    bool big_endian;
    int shift[3]; /* R, G, B */
    int depth[3];
};

constexpr LowDepthRgb kLowDepthRgb[] = {
    {AV_PIX_FMT_RGB565LE, false, {11, 5, 0}, {5, 6, 5}}, {AV_PIX_FMT_RGB565BE, true, {11, 5, 0}, {5, 6, 5}},
    {AV_PIX_FMT_BGR565LE, false, {0, 5, 11}, {5, 6, 5}}, {AV_PIX_FMT_BGR565BE, true, {0, 5, 11}, {5, 6, 5}},
    {AV_PIX_FMT_RGB555LE, false, {10, 5, 0}, {5, 5, 5}}, {AV_PIX_FMT_RGB555BE, true, {10, 5, 0}, {5, 5, 5}},
    {AV_PIX_FMT_BGR555LE, false, {0, 5, 10}, {5, 5, 5}}, {AV_PIX_FMT_BGR555BE, true, {0, 5, 10}, {5, 5, 5}},
    {AV_PIX_FMT_RGB444LE, false, {8, 4, 0}, {4, 4, 4}},  {AV_PIX_FMT_RGB444BE, true, {8, 4, 0}, {4, 4, 4}},
    {AV_PIX_FMT_BGR444LE, false, {0, 4, 8}, {4, 4, 4}},  {AV_PIX_FMT_BGR444BE, true, {0, 4, 8}, {4, 4, 4}},
};

const LowDepthRgb *find_low_depth_rgb(int format)
{
    for (const LowDepthRgb &row : kLowDepthRgb)
        if (row.format == format)
            return &row;
    return nullptr;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are read and written in the host's byte order");

/* Eight words at a time; GCC and Clang make SSE2 or NEON of it. */
typedef uint16_t Words __attribute__((vector_size(16)));
constexpr int kWordsPerVector = (int)(sizeof(Words) / sizeof(uint16_t));

/* A word-wise rewrite of a row: the source's byte order undone, then each
 * component moved and resized, then constant bits set. */
struct WordMap {
    bool swap_bytes;
    int from_shift[3];
    int from_depth[3];
    int to_shift[3];
    int to_depth[3];
    uint16_t set_bits;
};

/* x moved left by N bits, or right by -N. */
template <int N, typename T>
inline T shift_by(T x)
{
    if constexpr (N > 0)
        return (T)(x << N);
    else if constexpr (N < 0)
        return (T)(x >> -N);
    else
        return x;
}

/* Sample c of the word, of its depth in the source, resized to its depth in
 * the result (high bits repeated below, or kept when it shrinks) and put in
 * its place there. Everything but the word is a constant, so that the
 * compiler folds each shift and mask; each part is masked where it lands,
 * which spares a shift. */
template <typename Map, int C, typename T>
inline T component(T word)
{
    constexpr int shift = Map::value.from_shift[C], from = Map::value.from_depth[C];
    constexpr int to = Map::value.to_depth[C], place = Map::value.to_shift[C];
    constexpr unsigned mask = (1u << from) - 1;
    if constexpr (to <= from) {
        constexpr uint16_t kept = (uint16_t)((mask >> (from - to)) << place);
        return (T)(shift_by<place - shift - (from - to)>(word) & kept);
    } else {
        constexpr uint16_t high = (uint16_t)((mask << (to - from)) << place);
        constexpr uint16_t low = (uint16_t)((mask >> (2 * from - to)) << place);
        return (T)((T)(shift_by<place + to - from - shift>(word) & high) |
                   (T)(shift_by<place - shift - (2 * from - to)>(word) & low));
    }
}

template <typename Map, typename T>
inline T map_word(T word)
{
    if constexpr (Map::value.swap_bytes)
        word = (T)((T)(word << 8) | (T)(word >> 8));
    constexpr uint16_t set_bits = Map::value.set_bits;
    return (T)(component<Map, 0>(word) | component<Map, 1>(word) | component<Map, 2>(word) | set_bits);
}

template <typename Map>
void map_row(const uint8_t *src, uint8_t *dst, int width)
{
    int x = 0;
    /* Two vectors a step keep both of the machine's shift units busy. */
    for (; x + 2 * kWordsPerVector <= width; x += 2 * kWordsPerVector) {
        Words words[2];
        memcpy(words, src + 2 * x, sizeof words);
        words[0] = map_word<Map>(words[0]);
        words[1] = map_word<Map>(words[1]);
        memcpy(dst + 2 * x, words, sizeof words);
    }
    for (; x + kWordsPerVector <= width; x += kWordsPerVector) {
        Words words;
        memcpy(&words, src + 2 * x, sizeof words);
        words = map_word<Map>(words);
        memcpy(dst + 2 * x, &words, sizeof words);
    }
    for (; x < width; ++x) {
        uint16_t word;
        memcpy(&word, src + 2 * x, sizeof word);
        word = map_word<Map>(word);
        memcpy(dst + 2 * x, &word, sizeof word);
    }
}

using MapRows = void (*)(const uint8_t *src, int src_linesize, uint8_t *dst, int dst_linesize, int width,
                         int height);

template <typename Map>
void map_rows(const uint8_t *src, int src_linesize, uint8_t *dst, int dst_linesize, int width, int height)
{
    for (int y = 0; y < height; ++y)
        map_row<Map>(src + (ptrdiff_t)y * src_linesize, dst + (ptrdiff_t)y * dst_linesize, width);
}

void copy_rows(const uint8_t *src, int src_linesize, uint8_t *dst, int dst_linesize, int width, int height)
{
    for (int y = 0; y < height; ++y)
        memcpy(dst + (ptrdiff_t)y * dst_linesize, src + (ptrdiff_t)y * src_linesize, (size_t)width * 2);
}

/* Into rgb565le: every sample resized in the word itself. */
constexpr WordMap map_to_rgb565(const LowDepthRgb &src)
{
    return {src.big_endian, {src.shift[0], src.shift[1], src.shift[2]}, {src.depth[0], src.depth[1], src.depth[2]},
            {11, 5, 0}, {5, 6, 5}, 0};
}

/* The libyuv reader for the format's depths, which widens to B, G, R, A in
 * memory from the low component up. */
using ToArgb = int (*)(const uint8_t *, int, uint8_t *, int, int, int);

ToArgb libyuv_reader(const LowDepthRgb &src)
{
    if (src.depth[1] == 6)
        return libyuv::RGB565ToARGB;
    return src.depth[1] == 5 ? libyuv::ARGB1555ToARGB : libyuv::ARGB4444ToARGB;
}

/* The frame's words in the layout the reader takes: little-endian, the
 * component wanted first in memory lowest, and the bits it reads as alpha
 * all set when `opaque`. */
constexpr WordMap map_for_reader(const LowDepthRgb &src, bool r_lowest, bool opaque)
{
    const int first = r_lowest ? 0 : 2, last = 2 - first;
    const int d = src.depth[1];
    WordMap map = {src.big_endian,
                   {src.shift[0], src.shift[1], src.shift[2]},
                   {src.depth[0], src.depth[1], src.depth[2]},
                   {},
                   {src.depth[0], src.depth[1], src.depth[2]},
                   0};
    map.to_shift[first] = 0;
    map.to_shift[1] = src.depth[first];
    map.to_shift[last] = src.depth[first] + d;
    const int used = src.depth[0] + d + src.depth[2];
    if (opaque && used < 16)
        map.set_bits = (uint16_t)(0xffffu << used);
    return map;
}

constexpr bool same_words(const WordMap &map)
{
    if (map.swap_bytes || map.set_bits)
        return false;
    for (int c = 0; c < 3; ++c)
        if (map.from_shift[c] != map.to_shift[c])
            return false;
    return true;
}

/* What a word pass is for: into an rgb565le picture, or ahead of the
 * reader for rgb0 or for rgb24. R lies lowest in memory after the reader
 * for rgb0, where the widened pixels are the picture's; for rgb24 the
 * packing puts it first either way, so the frame's order stays. */
enum class Pass { ToRgb565, ForRgb0, ForRgb24 };

constexpr bool r_lowest_for(const LowDepthRgb &src, Pass pass)
{
    return pass == Pass::ForRgb0 || src.shift[0] < src.shift[2];
}

constexpr WordMap map_of(const LowDepthRgb &src, Pass pass)
{
    return pass == Pass::ToRgb565 ? map_to_rgb565(src)
                                  : map_for_reader(src, r_lowest_for(src, pass), pass == Pass::ForRgb0);
}

template <int Index, Pass P>
struct MapOf {
    static constexpr WordMap value = map_of(kLowDepthRgb[Index], P);
};

/* The pass for the format and purpose: a copy where the words stay as they
 * are, null where the reader takes the frame's own rows. */
template <int Index, Pass P>
constexpr MapRows pass_for()
{
    if (!same_words(MapOf<Index, P>::value))
        return map_rows<MapOf<Index, P>>;
    return P == Pass::ToRgb565 ? copy_rows : nullptr;
}

template <Pass P, size_t... I>
constexpr std::array<MapRows, sizeof...(I)> passes(std::index_sequence<I...>)
{
    return {pass_for<(int)I, P>()...};
}

constexpr size_t kFormats = sizeof kLowDepthRgb / sizeof kLowDepthRgb[0];
constexpr std::array<MapRows, kFormats> kPasses[] = {
    passes<Pass::ToRgb565>(std::make_index_sequence<kFormats>()),
    passes<Pass::ForRgb0>(std::make_index_sequence<kFormats>()),
    passes<Pass::ForRgb24>(std::make_index_sequence<kFormats>()),
};

MapRows pass_of(const LowDepthRgb &src, Pass pass)
{
    return kPasses[(int)pass][(size_t)(&src - kLowDepthRgb)];
}

/* Rows per band: the band's widened rows stay in the cache between the
 * passes over them. */
constexpr size_t kBandBytes = 32 * 1024;

int band_rows(int width)
{
    return (int)std::max<size_t>(1, kBandBytes / ((size_t)width * 4));
}

/* Band after band: the words, rearranged into scratch where the reader
 * needs it, widened by libyuv, and for rgb24 packed from the widened band. */
void widen_by_libyuv(const LowDepthRgb &packed, AVPixelFormat dst_format, uint8_t *dst, int dst_linesize,
                     const uint8_t *src, int src_linesize, int width, int height, uint8_t *scratch)
{
    const bool into_rgb0 = dst_format == AV_PIX_FMT_RGB0;
    const Pass pass = into_rgb0 ? Pass::ForRgb0 : Pass::ForRgb24;
    const bool r_lowest = r_lowest_for(packed, pass);
    const MapRows rearrange = pass_of(packed, pass);
    const ToArgb reader = libyuv_reader(packed);
    const int rows = band_rows(width);
    uint8_t *const widened = scratch;
    uint8_t *const words = scratch + (size_t)rows * (size_t)width * 4;
    for (int y = 0; y < height; y += rows) {
        const int n = std::min(rows, height - y);
        const uint8_t *in = src + (ptrdiff_t)y * src_linesize;
        int in_linesize = src_linesize;
        if (rearrange) {
            rearrange(in, src_linesize, words, width * 2, width, n);
            in = words;
            in_linesize = width * 2;
        }
        uint8_t *out = dst + (ptrdiff_t)y * dst_linesize;
        if (into_rgb0) {
            reader(in, in_linesize, out, dst_linesize, width, n);
            continue;
        }
        reader(in, in_linesize, widened, width * 4, width, n);
        /* B, G, R in memory is libyuv's RGB24; R, G, B its RAW. */
        if (r_lowest)
            libyuv::ARGBToRGB24(widened, width * 4, out, dst_linesize, width, n);
        else
            libyuv::ARGBToRAW(widened, width * 4, out, dst_linesize, width, n);
    }
}

}  // namespace

bool vek_is_low_depth_rgb(int format)
{
    return find_low_depth_rgb(format) != nullptr;
}

size_t vek_widen_rgb_scratch_bytes(AVPixelFormat dst_format, int width)
{
    if (width <= 0 || dst_format == AV_PIX_FMT_RGB565LE)
        return 0;
    return (size_t)band_rows(width) * (size_t)width * 6;
}

int vek_widen_rgb(int width, int height, AVPixelFormat dst_format, uint8_t *dst, int dst_linesize,
                  AVPixelFormat src_format, const uint8_t *src, int src_linesize, uint8_t *scratch)
{
    const LowDepthRgb *packed = find_low_depth_rgb(src_format);
    const bool handled =
        dst_format == AV_PIX_FMT_RGB24 || dst_format == AV_PIX_FMT_RGB0 || dst_format == AV_PIX_FMT_RGB565LE;
    if (!packed || !handled || !src || !dst || width <= 0 || height <= 0)
        return -1;
    if (dst_format == AV_PIX_FMT_RGB565LE) {
        pass_of(*packed, Pass::ToRgb565)(src, src_linesize, dst, dst_linesize, width, height);
        return 0;
    }
    if (!scratch)
        return -1;
    widen_by_libyuv(*packed, dst_format, dst, dst_linesize, src, src_linesize, width, height, scratch);
    return 0;
}
