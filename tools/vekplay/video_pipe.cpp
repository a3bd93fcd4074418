#include "video_pipe.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace vekplay {

namespace {

constexpr uint32_t kPacketWaitMillis = 100;
constexpr uint32_t kSlotWaitMillis = 100;
// A frame this late when it comes out of the decoder is not filled.
constexpr double kLateDropSeconds = 0.1;
constexpr uint64_t kUndecodableErrors = 32;
constexpr int kDecodeRateRangeMillis = 2000;

}  // namespace

VideoPipe::VideoPipe(const MediaStream &stream, PacketQueue *packets, AudioClock *clock, SDL_Vout *vout,
                     const std::atomic<int> *current_serial)
    : stream_(stream), packets_(packets), clock_(clock), vout_(vout), current_serial_(current_serial)
{
    const AVRational rate = stream_.stream->avg_frame_rate.num > 0 ? stream_.stream->avg_frame_rate
                                                                    : stream_.stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        frame_duration_ = av_q2d(av_inv_q(rate));
    if (stream_.stream->start_time != AV_NOPTS_VALUE)
        next_pts_ = (double)stream_.stream->start_time * stream_.time_base();
    SDL_SpeedSampler2Reset(&decode_speed_, kDecodeRateRangeMillis);
}

VideoPipe::~VideoPipe()
{
    stop();
}

bool VideoPipe::start(std::string *error)
{
    if (!pictures_.valid() || !state_mutex_.valid()) {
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
    return Stats{frames_decoded_.load(), dropped_late_.load(), fill_failures_.load(), decode_errors_.load()};
}

int64_t VideoPipe::decode_rate()
{
    Guard guard(state_mutex_);
    return SDL_SpeedSampler2GetSpeed(&decode_speed_);
}

void VideoPipe::fail(const std::string &why)
{
    Guard guard(state_mutex_);
    if (!failed_)
        failure_ = why;
    failed_ = true;
}

int VideoPipe::decode_thread(void *self)
{
    return static_cast<VideoPipe *>(self)->decode_loop();
}

int VideoPipe::decode_loop()
{
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int serial = 0;
    while (packet && frame && !abort_) {
        int got_serial = 0;
        const PacketQueue::Got got = packets_->get(packet, &got_serial, kPacketWaitMillis);
        if (got == PacketQueue::Got::Aborted)
            break;
        if (got == PacketQueue::Got::Timeout)
            continue;
        if (got_serial != serial) {
            avcodec_flush_buffers(stream_.codec);
            serial = got_serial;
        }
        if (got == PacketQueue::Got::End) {
            decode_packet(nullptr, frame, serial);
            avcodec_flush_buffers(stream_.codec);
            if (frames_decoded_ == 0 && decode_errors_ > 0)
                fail("the video stream could not be decoded");
            end_serial_ = serial;
            continue;
        }
        decode_packet(packet, frame, serial);
        av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return 0;
}

void VideoPipe::decode_packet(AVPacket *packet, AVFrame *frame, int serial)
{
    int ret = avcodec_send_packet(stream_.codec, packet);
    if (ret < 0 && ret != AVERROR(EAGAIN)) {
        if (decode_errors_.fetch_add(1) + 1 >= kUndecodableErrors && frames_decoded_ == 0)
            fail("the video stream could not be decoded");
        return;
    }
    while (!abort_) {
        ret = avcodec_receive_frame(stream_.codec, frame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0) {
            decode_errors_.fetch_add(1);
            break;
        }
        frames_decoded_.fetch_add(1);
        {
            Guard guard(state_mutex_);
            SDL_SpeedSampler2Add(&decode_speed_, 1);
        }
        queue_frame(frame, serial);
        av_frame_unref(frame);
    }
}

bool VideoPipe::too_late(double pts, double duration, int serial) const
{
    double clock = 0.0;
    int clock_serial = 0;
    if (!clock_->read(SDL_GetTickHR(), &clock, &clock_serial) || clock_serial != serial)
        return false;
    return pts + duration < clock - kLateDropSeconds;
}

// Makes the slot's picture fit the frame: same size and pixel format keep it.
bool VideoPipe::prepare_overlay(Picture *picture, const AVFrame *frame)
{
    if (picture->overlay && picture->width == frame->width && picture->height == frame->height &&
        picture->frame_format == frame->format)
        return true;
    SDL_VoutFreeYUVOverlay(picture->overlay);
    picture->overlay = SDL_Vout_CreateOverlay(frame->width, frame->height, frame->format, vout_);
    picture->width = frame->width;
    picture->height = frame->height;
    picture->frame_format = frame->format;
    if (!picture->overlay) {
        const char *name = av_get_pix_fmt_name((AVPixelFormat)frame->format);
        fail("the video output cannot make a picture of " + std::to_string(frame->width) + "x" +
             std::to_string(frame->height) + " for " + (name ? name : "an unknown pixel format"));
        return false;
    }
    return true;
}

void VideoPipe::queue_frame(AVFrame *frame, int serial)
{
    double pts = next_pts_;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        pts = (double)frame->best_effort_timestamp * stream_.time_base();
    const double duration = frame->pkt_duration > 0 ? (double)frame->pkt_duration * stream_.time_base()
                                                    : frame_duration_;
    next_pts_ = pts + duration;
    if (too_late(pts, duration, serial)) {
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
    picture->duration = duration;
    picture->serial = serial;
    pictures_.push();
}

}  // namespace vekplay
