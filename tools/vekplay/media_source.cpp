// SPDX-License-Identifier: Apache-2.0
#include "media_source.h"

#include <math.h>
#include <string.h>
#include <stdio.h>

#include <vector>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/avutil.h>
#include <libavutil/display.h>
}

namespace vekplay {

namespace {
constexpr int kNoPacket = 1;  // pending_result_: nothing read yet
}

double MediaStream::start_seconds(double otherwise) const
{
    return stream && stream->start_time != AV_NOPTS_VALUE ? (double)stream->start_time * time_base() : otherwise;
}

AVRational MediaStream::sample_aspect_ratio(AVFrame *frame) const
{
    return av_guess_sample_aspect_ratio(format, stream, frame);
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEKPLAY_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(VEKPLAY_TSAN)
// ThreadSanitizer cannot see how FFmpeg's frame threads hand frames over
// (atomics inside a library it has not instrumented) and would report each
// frame: its builds decode on one thread, so what it reports is ours.
constexpr int kVideoDecodeThreads = 1;
#else
// As many decoding threads as FFmpeg finds cores (one by default): a large
// picture decoded on one core falls behind on a busy machine.
constexpr int kVideoDecodeThreads = 0;
#endif

bool display_mirrored(const AVStream *stream)
{
    const int32_t *m = (const int32_t *)av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    // A negative determinant of the 2x2 part turns the picture inside out.
    return m && (double)m[0] * m[4] - (double)m[1] * m[3] < 0;
}

int display_rotation(const AVStream *stream)
{
    const uint8_t *side = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!side)
        return 0;
    int32_t matrix[9];
    memcpy(matrix, side, sizeof(matrix));
    // Mirrored = flipped left to right, then turned: flipping the first row
    // back leaves the turn alone.
    if (display_mirrored(stream)) {
        matrix[0] = -matrix[0];
        matrix[1] = -matrix[1];
    }
    // The matrix turns counter-clockwise; the quarter turn nearest to it.
    const double degrees = -av_display_rotation_get(matrix);
    if (isnan(degrees))
        return 0;
    const long quarters = lround(degrees / 90.0);
    return (int)(((quarters % 4) + 4) % 4) * 90;
}

std::string av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof(text));
    return text;
}

std::string default_pattern_graph(const DefaultSource &source)
{
    char graph[128];
    snprintf(graph, sizeof(graph), "testsrc2=size=%dx%d:rate=%d:duration=%.3f", source.width, source.height,
             source.frame_rate, source.seconds);
    return graph;
}

std::string default_tone_graph(const DefaultSource &source)
{
    char graph[128];
    snprintf(graph, sizeof(graph), "sine=frequency=%d:sample_rate=%d:duration=%.3f", source.tone_hz,
             source.sample_rate, source.seconds);
    return graph;
}

MediaSource::~MediaSource()
{
    close();
}

void MediaSource::close()
{
    avcodec_free_context(&audio_.codec);
    avcodec_free_context(&video_.codec);
    for (int i = 0; i < 2; ++i) {
        av_packet_free(&pending_[i]);
        avformat_close_input(&input_[i]);
    }
    inputs_ = 0;
    audio_ = MediaStream{};
    video_ = MediaStream{};
}

bool MediaSource::open(const std::string &path, const DefaultSource &source, int audio_track, std::string *error)
{
    close();
    bool opened = false;
    if (path.empty()) {
        avdevice_register_all();
        const AVInputFormat *lavfi = av_find_input_format("lavfi");
        name_ = "default source (test pattern and tone)";
        if (!lavfi)
            *error = "this FFmpeg has no lavfi input, so the default source is not available";
        else
            opened = open_input(default_pattern_graph(source), lavfi, &input_[0], error) &&
                     open_input(default_tone_graph(source), lavfi, &input_[1], error) &&
                     (pending_[0] = av_packet_alloc()) && (pending_[1] = av_packet_alloc());
        if (lavfi && !opened && error->empty())
            *error = "out of memory";
        inputs_ = 2;
        pending_result_[0] = pending_result_[1] = kNoPacket;
        duration_ = source.seconds;
    } else {
        name_ = path;
        opened = open_input(path, nullptr, &input_[0], error);
        inputs_ = 1;
    }
    if (!opened || !open_streams(audio_track, error)) {
        close();
        return false;
    }
    if (inputs_ == 1)
        duration_ = file_duration(input_[0]);
    return true;
}

// A duration the container states (Matroska's, an MP4's movie header) runs
// from the container's time 0, so a file whose first timestamp is late
// states where it ends; one FFmpeg estimates from the timestamps runs from
// the first.
double MediaSource::file_duration(const AVFormatContext *context)
{
    if (context->duration == AV_NOPTS_VALUE || context->duration <= 0)
        return -1.0;
    const double stated = (double)context->duration / AV_TIME_BASE;
    const double start = context->start_time == AV_NOPTS_VALUE ? 0.0 : (double)context->start_time / AV_TIME_BASE;
    if (context->duration_estimation_method == AVFMT_DURATION_FROM_STREAM && start > 0 && stated > start)
        return stated - start;
    return stated;
}

// The pictures come from the first input, the sound from the last.
bool MediaSource::open_streams(int audio_track, std::string *error)
{
    AVFormatContext *pictures = input_[0];
    AVFormatContext *sound = input_[inputs_ - 1];
    bool still = false;
    const int video = find_video(pictures, &still);
    const int audio = find_audio(sound, audio_track, &audio_, error);
    if (audio == AVERROR(EINVAL))
        return false;
    if (video < 0 && audio < 0) {
        *error = name_ + " has neither an audio nor a video stream";
        return false;
    }
    video_.still = still;
    return (video < 0 || open_stream(pictures, video, -1, &video_, error)) &&
           (audio < 0 || open_stream(sound, audio, inputs_ == 2 ? 1 : -1, &audio_, error));
}

// The best video stream that is a moving picture, else the first cover
// picture (*still set): its index, or a negative value when there is none.
int MediaSource::find_video(AVFormatContext *context, bool *still) const
{
    const auto is_cover = [](const AVStream *st) {
        return (st->disposition & AV_DISPOSITION_ATTACHED_PIC) && st->attached_pic.size > 0;
    };
    const int best = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (best >= 0 && !(context->streams[best]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return best;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *st = context->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return (int)i;
    }
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && is_cover(context->streams[i])) {
            *still = true;
            return (int)i;
        }
    }
    return -1;
}

// The audio stream to play: the track asked for (from 1) or FFmpeg's best.
// Its index; a negative value when the file has none; AVERROR(EINVAL), with
// *error, when the track asked for is not there.
int MediaSource::find_audio(AVFormatContext *context, int track, MediaStream *stream, std::string *error) const
{
    std::vector<int> tracks;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            tracks.push_back((int)i);
    stream->tracks = (int)tracks.size();
    if (track > (int)tracks.size()) {
        *error = name_ + " has " + std::to_string(tracks.size()) + " audio track(s), so there is no track " +
                 std::to_string(track);
        return AVERROR(EINVAL);
    }
    const int index = track > 0 ? tracks[(size_t)track - 1]
                                : av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i] == index)
            stream->track = (int)i + 1;
    return index >= 0 ? index : -1;
}

bool MediaSource::open_input(const std::string &url, const AVInputFormat *input_format, AVFormatContext **context,
                             std::string *error)
{
    int ret = avformat_open_input(context, url.c_str(), input_format, nullptr);
    if (ret == AVERROR_INVALIDDATA) {
        *error = name_ + " is not a media file FFmpeg can read";
        return false;
    }
    if (ret < 0) {
        *error = "cannot open " + name_ + ": " + av_error_text(ret);
        return false;
    }
    ret = avformat_find_stream_info(*context, nullptr);
    if (ret < 0) {
        *error = "cannot read the streams of " + name_ + ": " + av_error_text(ret);
        avformat_close_input(context);
        return false;
    }
    return true;
}

// index_in_packets < 0: the stream's own index.
bool MediaSource::open_stream(AVFormatContext *context, int index, int index_in_packets, MediaStream *stream,
                              std::string *error)
{
    AVStream *st = context->streams[index];
    const char *kind = av_get_media_type_string(st->codecpar->codec_type);
    const AVCodec *decoder = avcodec_find_decoder(st->codecpar->codec_id);
    if (!decoder) {
        *error = "no decoder for the " + std::string(kind) + " stream (" + avcodec_get_name(st->codecpar->codec_id) +
                 ") of " + name_;
        return false;
    }
    AVCodecContext *codec = avcodec_alloc_context3(decoder);
    if (!codec) {
        *error = "out of memory";
        return false;
    }
    int ret = avcodec_parameters_to_context(codec, st->codecpar);
    if (ret >= 0) {
        codec->pkt_timebase = st->time_base;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            codec->thread_count = kVideoDecodeThreads;
        ret = avcodec_open2(codec, decoder, nullptr);
    }
    if (ret < 0) {
        *error = "cannot open the " + std::string(decoder->name) + " decoder for the " + kind + " stream of " +
                 name_ + ": " + av_error_text(ret);
        avcodec_free_context(&codec);
        return false;
    }
    stream->index = index_in_packets >= 0 ? index_in_packets : index;
    stream->stream = st;
    stream->format = context;
    stream->codec = codec;
    return true;
}

int MediaSource::read(AVPacket *packet)
{
    return inputs_ == 2 ? read_default(packet) : av_read_frame(input_[0], packet);
}

// The earlier of the two inputs' next packets, its stream index made that
// of the default source's stream.
int MediaSource::read_default(AVPacket *packet)
{
    const MediaStream *streams[2] = {&video_, &audio_};
    double next[2] = {0.0, 0.0};
    for (int i = 0; i < 2; ++i) {
        if (pending_result_[i] == kNoPacket)
            pending_result_[i] = av_read_frame(input_[i], pending_[i]);
        if (pending_result_[i] == 0)
            next[i] = pending_[i]->pts == AV_NOPTS_VALUE ? 0.0 : pending_[i]->pts * streams[i]->time_base();
    }
    int pick = -1;
    for (int i = 0; i < 2; ++i)
        if (pending_result_[i] == 0 && (pick < 0 || next[i] < next[pick]))
            pick = i;
    if (pick < 0)
        return pending_result_[0] != AVERROR_EOF ? pending_result_[0] : pending_result_[1];
    av_packet_move_ref(packet, pending_[pick]);
    packet->stream_index = streams[pick]->index;
    pending_result_[pick] = kNoPacket;
    return 0;
}

bool MediaSource::at_end(int error) const
{
    if (error == AVERROR_EOF)
        return true;
    for (int i = 0; i < inputs_; ++i)
        if (input_[i]->pb && avio_feof(input_[i]->pb))
            return true;
    return false;
}

int MediaSource::seek(double target, bool forward, double from)
{
    const int64_t ts = (int64_t)(target * AV_TIME_BASE);
    if (!forward)
        return avformat_seek_file(input_[0], -1, INT64_MIN, ts, ts, 0);
    const int ret = avformat_seek_file(input_[0], -1, ts, ts, INT64_MAX, 0);
    const int64_t after = (int64_t)(from * AV_TIME_BASE) + 1;
    if (ret >= 0 || after >= ts)
        return ret;
    return avformat_seek_file(input_[0], -1, after, ts, ts, 0);
}

double MediaSource::start_time() const
{
    if (inputs_ != 1 || input_[0]->start_time == AV_NOPTS_VALUE)
        return 0.0;
    return (double)input_[0]->start_time / AV_TIME_BASE;
}

bool MediaSource::seekable() const
{
    return inputs_ == 1 && input_[0]->pb && (input_[0]->pb->seekable & AVIO_SEEKABLE_NORMAL);
}

}  // namespace vekplay
