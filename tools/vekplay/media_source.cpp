#include "media_source.h"

#include <stdio.h>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/avutil.h>
}

namespace vekplay {

std::string av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof(text));
    return text;
}

std::string default_source_graph(const DefaultSource &source)
{
    char graph[256];
    snprintf(graph, sizeof(graph),
             "testsrc2=size=%dx%d:rate=%d:duration=%.3f[out0];"
             "sine=frequency=%d:sample_rate=%d:duration=%.3f[out1]",
             source.width, source.height, source.frame_rate, source.seconds, source.tone_hz, source.sample_rate,
             source.seconds);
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
    avformat_close_input(&format_);
    audio_ = MediaStream{};
    video_ = MediaStream{};
}

bool MediaSource::open(const std::string &path, const DefaultSource &source, std::string *error)
{
    close();
    if (!open_input(path, source, error))
        return false;
    if (!open_stream(AVMEDIA_TYPE_VIDEO, &video_, error) || !open_stream(AVMEDIA_TYPE_AUDIO, &audio_, error)) {
        close();
        return false;
    }
    if (default_source_)
        duration_ = source.seconds;
    else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
        duration_ = (double)format_->duration / AV_TIME_BASE;
    return true;
}

bool MediaSource::open_input(const std::string &path, const DefaultSource &source, std::string *error)
{
    default_source_ = path.empty();
    const AVInputFormat *input_format = nullptr;
    std::string url = path;
    if (default_source_) {
        avdevice_register_all();
        input_format = av_find_input_format("lavfi");
        if (!input_format) {
            *error = "this FFmpeg has no lavfi input, so the default source is not available";
            return false;
        }
        url = default_source_graph(source);
        name_ = "default source (test pattern and tone)";
    } else {
        name_ = path;
    }
    int ret = avformat_open_input(&format_, url.c_str(), input_format, nullptr);
    if (ret == AVERROR_INVALIDDATA) {
        *error = name_ + " is not a media file FFmpeg can read";
        return false;
    }
    if (ret < 0) {
        *error = "cannot open " + name_ + ": " + av_error_text(ret);
        return false;
    }
    ret = avformat_find_stream_info(format_, nullptr);
    if (ret < 0) {
        *error = "cannot read the streams of " + name_ + ": " + av_error_text(ret);
        avformat_close_input(&format_);
        return false;
    }
    return true;
}

bool MediaSource::open_stream(AVMediaType type, MediaStream *stream, std::string *error)
{
    const char *kind = av_get_media_type_string(type);
    const AVCodec *decoder = nullptr;
    const int index = av_find_best_stream(format_, type, -1, -1, &decoder, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) {
        *error = name_ + " has no " + kind + " stream (vekplay plays media with both audio and video)";
        return false;
    }
    if (index < 0 || !decoder) {
        const int found = av_find_best_stream(format_, type, -1, -1, nullptr, 0);
        const char *codec_name =
            found >= 0 ? avcodec_get_name(format_->streams[found]->codecpar->codec_id) : "unknown";
        *error = "no decoder for the " + std::string(kind) + " stream (" + codec_name + ") of " + name_;
        return false;
    }
    AVCodecContext *codec = avcodec_alloc_context3(decoder);
    if (!codec) {
        *error = "out of memory";
        return false;
    }
    AVStream *st = format_->streams[index];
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
    stream->index = index;
    stream->stream = st;
    stream->codec = codec;
    return true;
}

double MediaSource::start_time() const
{
    if (!format_ || format_->start_time == AV_NOPTS_VALUE)
        return 0.0;
    return (double)format_->start_time / AV_TIME_BASE;
}

bool MediaSource::seekable() const
{
    return format_ && !default_source_ && format_->pb && (format_->pb->seekable & AVIO_SEEKABLE_NORMAL);
}

}  // namespace vekplay
