// SPDX-License-Identifier: Apache-2.0
#include "video_pipe.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace vekplay {

namespace {

// Turns decoded frames into timed pictures for the video output. On the decoding thread, on_frame
// passes each frame through the Rotator if there is one; queue_frame then works out its time,
// drops it if late, waits for a slot, fits the slot's overlay to the frame, fills it and pushes
// it. Failure text, the format description and the speed sampler are shared with other threads
// under state_mutex_, while counters and flags that cross threads are atomic.
constexpr uint32_t kSlotWaitMillis = 100;
// A frame this late when it comes out of the decoder is not filled.
constexpr double kLateDropSeconds = 0.1;
constexpr int kDecodeRateRangeMillis = 2000;

// The first character sits in the lowest byte: 0x30323449 reads as "I420".
std::string fourcc_text(Uint32 code)
{
    const char text[] = {(char)(code & 0xff), (char)((code >> 8) & 0xff), (char)((code >> 16) & 0xff),
                         (char)(code >> 24), 0};
    return text;
}

}  // namespace

Uint32 picture_format_for(int frame_format, const char **why)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)frame_format);
    if (desc && (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))) {
        *why = "an RGB source keeps its colours";
        return SDL_OVERLAY_RV32;
    }
    // Hardware decoders' layout: drawn as it comes, with no conversion.
    if (frame_format == AV_PIX_FMT_NV12 || frame_format == AV_PIX_FMT_NV21) {
        *why = "a semi-planar source is drawn as it comes";
        return frame_format == AV_PIX_FMT_NV12 ? SDL_OVERLAY_NV12 : SDL_OVERLAY_NV21;
    }
    // Grey has one component: nothing to keep in the chroma. A source with
    // full chroma in either direction would lose half of it or more in I420.
    if (desc && desc->nb_components >= 3 && (desc->log2_chroma_w == 0 || desc->log2_chroma_h == 0)) {
        if (desc->log2_chroma_w == 0 && desc->log2_chroma_h == 0)
            *why = "a 4:4:4 source keeps its full chroma";
        else if (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 0)
            *why = "a 4:2:2 source keeps every row of its chroma";
        else
            *why = "a source with full chroma one way keeps it";
        return SDL_OVERLAY_I4AL;
    }
    *why = desc && desc->log2_chroma_w == 1 && desc->log2_chroma_h == 1 ? "a 4:2:0 source"
                                                                        : "the nearest the output draws";
    return SDL_OVERLAY_I420;
}

VideoPipe::VideoPipe(const MediaStream &stream, PacketQueue *packets, MediaClock *clock, SDL_Vout *vout,
                     const std::atomic<int> *current_serial)
    : StreamDecoder(stream.codec, packets),
      stream_(stream),
      clock_(clock),
      vout_(vout),
      current_serial_(current_serial)
{
    const AVRational rate = stream_.stream->avg_frame_rate.num > 0 ? stream_.stream->avg_frame_rate
                                                                    : stream_.stream->r_frame_rate;
    // The duration is the inverse of the rate: 30000/1001 gives about 0.0334 seconds. Without a
    // usable rate the default of 0.04 stays.
    if (rate.num > 0 && rate.den > 0)
        frame_duration_ = av_q2d(av_inv_q(rate));
    // The time given to a first frame that carries no timestamp of its own.
    next_pts_ = stream_.start_seconds(0.0);
    SDL_SpeedSampler2Reset(&decode_speed_, kDecodeRateRangeMillis);
    const int degrees = display_rotation(stream_.stream);
    const bool mirrored = display_mirrored(stream_.stream);
    // An upright, unmirrored stream gets no rotator, as rotation_chain has no chain for it;
    // on_frame then queues frames directly.
    if (degrees != 0 || mirrored)
        rotator_.reset(new Rotator(degrees, mirrored, stream_.stream->time_base));
}

VideoPipe::~VideoPipe()
{
    // The thread must be joined first: it writes to turned_ and calls this class's hooks.
    stop();
    av_frame_free(&turned_);
}

bool VideoPipe::start(std::string *error)
{
    if (!pictures_.valid() || !state_mutex_.valid() || (rotator_ && !(turned_ = av_frame_alloc()))) {
        *error = "out of memory for the picture queue";
        return false;
    }
    if (!thread_.start(decode_thread, this, "vekplay_vdec")) {
        *error = "cannot start the video decoding thread";
        return false;
    }
    return true;
}

void VideoPipe::stop()
{
    // The flag ends both the decoding loop and the wait for a slot in queue_frame. Overlays are
    // freed only after the join, since the thread may still be filling one.
    abort_ = true;
    pictures_.abort();
    thread_.join();
    pictures_.free_overlays();
}

bool VideoPipe::failed(std::string *why) const
{
    Guard guard(state_mutex_);
    if (failed_ && why)
        *why = failure_;
    return failed_;
}

VideoPipe::Stats VideoPipe::stats() const
{
    return Stats{frames_decoded(), dropped_late_.load(), fill_failures_.load(), decode_errors()};
}

int64_t VideoPipe::decode_rate()
{
    Guard guard(state_mutex_);
    return SDL_SpeedSampler2GetSpeed(&decode_speed_);
}

void VideoPipe::fail(const std::string &why)
{
    Guard guard(state_mutex_);
    // The first reason is kept, as later failures may only follow from it.
    if (!failed_)
        failure_ = why;
    failed_ = true;
}

int VideoPipe::decode_thread(void *self)
{
    VideoPipe *pipe = static_cast<VideoPipe *>(self);
    return pipe->decode_loop(pipe->abort_);
}

void VideoPipe::on_frame(AVFrame *frame, int serial)
{
    {
        Guard guard(state_mutex_);
        SDL_SpeedSampler2Add(&decode_speed_, 1);
    }
    // Before any turn, which turns the pixels' shape with the picture.
    frame->sample_aspect_ratio = stream_.sample_aspect_ratio(frame);
    if (!rotator_) {
        queue_frame(frame, serial);
        return;
    }
    if (!rotator_->push(frame)) {
        fail("the video frames cannot be turned upright");
        return;
    }
    while (rotator_->pull(turned_))
        queue_frame(turned_, serial);
}

void VideoPipe::on_end(int serial)
{
    // A short stream can end before reaching the error limit in decode_packet: with five bad
    // packets and no frame, the failure is reported here.
    if (frames_decoded() == 0 && decode_errors() > 0)
        on_undecodable();
    end_serial_ = serial;
}

// After a seek the frames before it say nothing of how to time the next.
void VideoPipe::on_serial(int)
{
    untimed_run_ = 0.0;
    paced_until_ = -1.0;
}

void VideoPipe::on_undecodable()
{
    fail("the video stream could not be decoded");
}

bool VideoPipe::too_late(double pts, double duration, int serial) const
{
    double clock = 0.0;
    int clock_serial = 0;
    // Times from different serials cannot be compared, so without a clock reading for this serial
    // the frame is kept.
    if (!clock_->read(SDL_GetTickHR(), &clock, &clock_serial) || clock_serial != serial)
        return false;
    // A frame at 10.0 lasting 0.04 ends at 10.04: it is dropped when the clock reads 10.15 (limit
    // 10.05) and kept at 10.12 (limit 10.02).
    return pts + duration < clock - kLateDropSeconds;
}

// Frames without a time go up one after the other, as do the timed ones
// that follow them for as long as the untimed run lasted: where the
// untimed frames really were, and so how the clock stands to the frames
// after them, is uncertain by that much.
bool VideoPipe::is_paced(bool timed, double pts, double duration)
{
    if (!timed) {
        untimed_run_ += duration;
        return true;
    }
    if (untimed_run_ > 0.0) {
        paced_until_ = pts + untimed_run_;
        untimed_run_ = 0.0;
    }
    return pts < paced_until_;
}

std::string VideoPipe::picture_format() const
{
    Guard guard(state_mutex_);
    return picture_format_;
}

// Makes the slot's picture fit the frame: same size and pixel format keep it.
// Only this thread makes pictures, so the output's format request is ours
// to set for each.
bool VideoPipe::prepare_overlay(Picture *picture, const AVFrame *frame)
{
    if (picture->overlay && picture->width == frame->width && picture->height == frame->height &&
        picture->frame_format == frame->format)
        return true;
    SDL_VoutFreeYUVOverlay(picture->overlay);
    const char *why = "";
    const Uint32 format = picture_format_for(frame->format, &why);
    SDL_VoutSetOverlayFormat(vout_, format);
    picture->overlay = SDL_Vout_CreateOverlay(frame->width, frame->height, frame->format, vout_);
    // Recorded even if no overlay was made; the null overlay alone makes the next call try again.
    picture->width = frame->width;
    picture->height = frame->height;
    picture->frame_format = frame->format;
    if (!picture->overlay) {
        const char *name = av_get_pix_fmt_name((AVPixelFormat)frame->format);
        fail("the video output cannot make a picture of " + std::to_string(frame->width) + "x" +
             std::to_string(frame->height) + " for " + (name ? name : "an unknown pixel format"));
        return false;
    }
    Guard guard(state_mutex_);
    if (picture_format_.empty())
        picture_format_ = fourcc_text(format) + ": " + why;
    return true;
}

void VideoPipe::queue_frame(AVFrame *frame, int serial)
{
    // FFmpeg's best guess of the frame's time; without one the frame is
    // shown a frame's duration after the one before, whatever the clock says.
    const bool timed = frame->best_effort_timestamp != AV_NOPTS_VALUE;
    const double pts = timed ? (double)frame->best_effort_timestamp * stream_.time_base() : next_pts_;
    const double duration = frame->pkt_duration > 0 ? (double)frame->pkt_duration * stream_.time_base()
                                                    : frame_duration_;
    next_pts_ = pts + duration;
    // A cover picture is never late: it is all there is to show.
    const bool paced = is_paced(timed, pts, duration) || stream_.still;
    if (!paced && too_late(pts, duration, serial)) {
        dropped_late_.fetch_add(1);
        return;
    }

    Picture *picture = nullptr;
    while (!picture) {
        if (abort_ || current_serial_->load() != serial)
            return;
        picture = pictures_.writable(kSlotWaitMillis);
    }
    if (!prepare_overlay(picture, frame))
        return;
    picture->overlay->sar_num = frame->sample_aspect_ratio.num;
    picture->overlay->sar_den = frame->sample_aspect_ratio.den;
    SDL_VoutLockYUVOverlay(picture->overlay);
    const int filled = SDL_VoutFillFrameYUVOverlay(picture->overlay, frame);
    SDL_VoutUnlockYUVOverlay(picture->overlay);
    if (filled < 0) {
        fill_failures_.fetch_add(1);
        return;
    }
    picture->pts = pts;
    picture->timed = timed;
    picture->paced = paced;
    picture->duration = duration;
    picture->serial = serial;
    pictures_.push();
}

}  // namespace vekplay
