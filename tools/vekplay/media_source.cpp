#include "media_source.h"

#include <stdio.h>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/avutil.h>
}

namespace vekplay {

namespace {
constexpr int kNoPacket = 1;  // pending_result_: nothing read yet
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

bool MediaSource::open(const std::string &path, const DefaultSource &source, std::string *error)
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
    AVFormatContext *tone = input_[inputs_ - 1];
    if (!opened || !open_stream(input_[0], AVMEDIA_TYPE_VIDEO, -1, &video_, error) ||
        !open_stream(tone, AVMEDIA_TYPE_AUDIO, inputs_ == 2 ? 1 : -1, &audio_, error)) {
        close();
        return false;
    }
    if (inputs_ == 1 && input_[0]->duration != AV_NOPTS_VALUE && input_[0]->duration > 0)
        duration_ = (double)input_[0]->duration / AV_TIME_BASE;
    return true;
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
bool MediaSource::open_stream(AVFormatContext *context, AVMediaType type, int index_in_packets,
                              MediaStream *stream, std::string *error)
{
    const char *kind = av_get_media_type_string(type);
    const AVCodec *decoder = nullptr;
    const int index = av_find_best_stream(context, type, -1, -1, &decoder, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) {
        *error = name_ + " has no " + kind + " stream (vekplay plays media with both audio and video)";
        return false;
    }
    if (index < 0 || !decoder) {
        const int found = av_find_best_stream(context, type, -1, -1, nullptr, 0);
        const char *codec_name =
            found >= 0 ? avcodec_get_name(context->streams[found]->codecpar->codec_id) : "unknown";
        *error = "no decoder for the " + std::string(kind) + " stream (" + codec_name + ") of " + name_;
        return false;
    }
    AVCodecContext *codec = avcodec_alloc_context3(decoder);
    if (!codec) {
        *error = "out of memory";
        return false;
    }
    AVStream *st = context->streams[index];
    int ret = avcodec_parameters_to_context(codec, st->codecpar);
    if (ret >= 0) {
        codec->pkt_timebase = st->time_base;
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

int MediaSource::seek(double target)
{
    const int64_t ts = (int64_t)(target * AV_TIME_BASE);
    return avformat_seek_file(input_[0], -1, INT64_MIN, ts, INT64_MAX, 0);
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
