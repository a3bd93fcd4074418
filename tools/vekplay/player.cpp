// SPDX-License-Identifier: Apache-2.0
#include "player.h"

#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "png_snapshot.h"
#include "veksdl/ohos/veksdl_vout_ohos_nativewindow.h"

namespace vekplay {

namespace {

volatile sig_atomic_t g_quit_requested = 0;

// Shells report a process ended by signal n as 128 + n.
constexpr int kSignalStatusBase = 128;
constexpr uint64_t kProgressMillis = 1000;
constexpr uint32_t kDemuxIdleMillis = 10;
constexpr uint32_t kPictureWaitMillis = 10;
constexpr double kPrebufferSeconds = 0.2;
constexpr double kSeekStepSeconds = 10.0;
constexpr double kLongSeekStepSeconds = 60.0;
constexpr float kVolumeStep = 0.1f;
constexpr float kMinVolume = 0.1f;
constexpr float kMaxVolume = 1.0f;
// The demuxer stops reading while every stream has this much queued, or
// while the queues hold this many bytes in all.
constexpr size_t kEnoughPackets = 25;
constexpr double kEnoughSeconds = 1.0;
constexpr size_t kMaxQueuedBytes = 64u << 20;
constexpr uint64_t kMaxDisplayFailuresInARow = 30;
// A playing clock that stands still this long means the sound stopped.
constexpr uint64_t kClockStallMillis = 5000;
constexpr int kMaxWindowWidth = 1920;
constexpr int kMaxWindowHeight = 1080;
// The still window of a file with sound only.
constexpr int kStillWidth = 640;
constexpr int kStillHeight = 360;

double packet_seconds(const AVPacket *packet, const MediaStream &stream)
{
    return packet->duration > 0 ? (double)packet->duration * stream.time_base() : 0.0;
}

// The window shows the picture upright at its display aspect ratio, within
// limits, every row and column of it.
void window_size_for(const MediaStream &video, int *width, int *height)
{
    const AVCodecParameters *par = video.stream->codecpar;
    const bool sideways = display_rotation(video.stream) % 180 != 0;
    double w = sideways ? par->height : par->width;
    double h = sideways ? par->width : par->height;
    const AVRational sar = video.sample_aspect_ratio(nullptr);
    if (sar.num > 0 && sar.den > 0) {
        if (sideways)
            h = h * sar.num / sar.den;
        else
            w = w * sar.num / sar.den;
    }
    double scale = 1.0;
    if (w * scale > kMaxWindowWidth)
        scale = kMaxWindowWidth / w;
    if (h * scale > kMaxWindowHeight)
        scale = kMaxWindowHeight / h;
    *width = (int)lround(w * scale);
    *height = (int)lround(h * scale);
    if (*width < 2)
        *width = 2;
    if (*height < 2)
        *height = 2;
}

// "h264 160x120 yuv420p": the stream list and the summary name a stream alike.
std::string video_text(const AVCodecParameters *par)
{
    const char *pix = av_get_pix_fmt_name((AVPixelFormat)par->format);
    char text[128];
    snprintf(text, sizeof(text), "%s %dx%d %s", avcodec_get_name(par->codec_id), par->width, par->height,
             pix ? pix : "?");
    return text;
}

// "flac 44100 Hz 1 ch"
std::string audio_text(const AVCodecParameters *par)
{
    char text[96];
    snprintf(text, sizeof(text), "%s %d Hz %d ch", avcodec_get_name(par->codec_id), par->sample_rate,
             par->ch_layout.nb_channels);
    return text;
}

bool make_folder(const std::string &path, std::string *error)
{
    if (mkdir(path.c_str(), 0755) == 0)
        return true;
    struct stat info;
    if (errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return true;
    if (errno == EEXIST)
        *error = "--out " + path + " is not a folder, so " + path + "/vekplay.wav and the snapshots cannot go there";
    else
        *error = "cannot make the folder " + path + ": " + strerror(errno);
    return false;
}

}  // namespace

void Player::request_quit(int sig)
{
    g_quit_requested = sig;
}

Player::Player(const Options &options, Host *host) : options_(options), host_(host), volume_(options.volume) {}

Player::~Player()
{
    teardown();
}

int Player::run()
{
    std::string error;
    const bool ok = setup(&error) && loop(&error);
    teardown();
    if (!ok) {
        fprintf(stderr, "vekplay: %s\n", error.c_str());
        if (stats_.shown > 0 || played_seconds() > 0)
            print_summary();
        return 1;
    }
    print_summary();
    return interrupted_by_ ? kSignalStatusBase + interrupted_by_ : 0;
}

bool Player::setup(std::string *error)
{
    if (!audio_packets_.valid() || !video_packets_.valid() || !seek_mutex_.valid()) {
        *error = "cannot create the player's locks";
        return false;
    }
    if (!source_.open(options_.path, options_.source, options_.audio_track, error))
        return false;
    stats_.position = source_.start_time();
    // Without sound the pictures keep time by the system clock.
    clock_.reset(new MediaClock(source_.audio().present() ? MediaClock::kMaxExtrapolationMillis
                                                          : MediaClock::kUnbounded));
    if (!clock_->valid()) {
        *error = "cannot create the player's locks";
        return false;
    }
    print_streams();
    // Sound alone needs a window only for the keys, which nobody presses
    // on a headless run.
    if ((source_.video().present() || !options_.headless) && !open_display(error))
        return false;
    // The folder of the snapshots and of the WAV, which is also where the
    // sound goes should the ALSA device be gone when the output opens.
    if (!make_folder(options_.out_dir, error) || !open_pipes(error))
        return false;
    user_paused_ = options_.start_paused;
    if (user_paused_)
        printf("paused\n");
    if (options_.start >= 0)
        request_seek_to(source_.start_time() + options_.start, false);
    if (!demux_.start(demux_thread, this, "vekplay_demux")) {
        *error = "cannot start the demuxing thread";
        return false;
    }
    SDL_SpeedSamplerReset(&display_speed_);
    return start_snapshots(error);
}

bool Player::open_pipes(std::string *error)
{
    if (source_.audio().present()) {
        SinkRequest sink;
        sink.wanted = options_.sink;
        sink.alsa_device = options_.alsa_device;
        sink.out_dir = options_.out_dir;
        sink.headless = options_.headless;
        if (!host_->choose_sink(sink, &sound_, error))
            return false;
        // The sound starts with the media: a later first sample is preceded
        // by silence, so the pictures before it keep their time.
        audio_.reset(new AudioPipe(source_.audio(), &audio_packets_, clock_.get(), source_.start_time(),
                                   host_->sink_delay_seconds(), options_.ohaudio));
        if (!audio_->open(error))
            return false;
        audio_->set_volume(volume_);
    }
    if (source_.video().present()) {
        video_.reset(new VideoPipe(source_.video(), &video_packets_, clock_.get(), vout_, &serial_));
        if (!video_->start(error))
            return false;
    }
    return true;
}

bool Player::open_display(std::string *error)
{
    int width = kStillWidth;
    int height = kStillHeight;
    if (source_.video().present())
        window_size_for(source_.video(), &width, &height);
    if (!host_->open_window(width, height, options_.headless, error))
        return false;
    window_open_ = true;
    vout_ = SDL_VoutOhos_CreateForANativeWindow();
    if (!vout_) {
        *error = "cannot create the video output";
        return false;
    }
    SDL_VoutSetOverlayFormat(vout_, SDL_OVERLAY__ES2);
    SDL_VoutOhos_SetNativeWindow(vout_, host_->native_window());
    if (!source_.video().present())
        show_still();
    return true;
}

// The window of a file without pictures: black, drawn once.
void Player::show_still()
{
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return;
    frame->width = kStillWidth;
    frame->height = kStillHeight;
    frame->format = AV_PIX_FMT_YUV420P;
    SDL_VoutOverlay *overlay = nullptr;
    if (av_frame_get_buffer(frame, 0) == 0) {
        memset(frame->data[0], 16, (size_t)frame->linesize[0] * kStillHeight);
        memset(frame->data[1], 128, (size_t)frame->linesize[1] * (kStillHeight / 2));
        memset(frame->data[2], 128, (size_t)frame->linesize[2] * (kStillHeight / 2));
        overlay = SDL_Vout_CreateOverlay(kStillWidth, kStillHeight, frame->format, vout_);
    }
    if (overlay && SDL_VoutFillFrameYUVOverlay(overlay, frame) == 0 &&
        SDL_VoutDisplayYUVOverlay(vout_, overlay) == 1)
        host_->first_picture_drawn();
    SDL_VoutFreeYUVOverlay(overlay);
    av_frame_free(&frame);
}

bool Player::start_snapshots(std::string *error)
{
    snapshot_interval_ = options_.snapshot_interval >= 0 ? options_.snapshot_interval
                                                         : (options_.headless ? 1.0 : 0.0);
    // Snapshots are of pictures: none of a still window.
    // A cover picture, up for the whole play, has its first snapshot at once.
    next_snapshot_ = snapshot_interval_ > 0 && video_ ? (source_.video().still ? 0.0 : snapshot_interval_) : -1.0;
    if (next_snapshot_ < 0)
        return true;
    Host *host = host_;
    const auto read_window = [host](std::vector<uint8_t> *rgb, int *width, int *height) {
        return host->read_rgb(rgb, width, height);
    };
    if (!snapshot_writer_.start(read_window)) {
        *error = "cannot start the snapshot thread";
        return false;
    }
    return true;
}

void Player::print_streams() const
{
    if (const AVStream *st = source_.video().stream) {
        printf("video: stream %d, %s", st->index, video_text(st->codecpar).c_str());
        const int degrees = display_rotation(st);
        if (source_.video().still)
            printf(", cover picture");
        if (display_mirrored(st))
            printf(", mirrored");
        if (degrees != 0)
            printf(", turned %d degrees", degrees);
        printf("\n");
    }
    if (const AVStream *st = source_.audio().stream)
        printf("audio: stream %d, %s, track %d of %d\n", st->index, audio_text(st->codecpar).c_str(),
               source_.audio().track, source_.audio().tracks);
    fflush(stdout);
}

void Player::teardown()
{
    // Silence first: nothing more reaches the speaker (or the WAV), and
    // the time played stops where the playing did.
    set_playing(false);
    snapshot_writer_.stop();
    stop_demux_ = true;
    audio_packets_.abort();
    video_packets_.abort();
    demux_.join();
    if (video_)
        video_->stop();
    if (audio_)
        audio_->close();
    if (vout_) {
        // Tears the EGL objects down on this thread while the window lives.
        SDL_VoutOhos_SetNativeWindow(vout_, EGLNativeWindowType{});
        SDL_VoutFreeP(&vout_);
    }
    if (window_open_)
        host_->close_window();
    window_open_ = false;
}

// ---- the display loop, on the calling thread

bool Player::loop(std::string *error)
{
    const uint64_t start = SDL_GetTickHR();
    next_progress_tick_ = start + kProgressMillis;
    clock_watch_.moved_tick = start;
    for (;;) {
        if (g_quit_requested) {
            ended_ = "interrupted";
            interrupted_by_ = g_quit_requested;
            return true;
        }
        for (Key key : host_->poll_keys()) {
            handle_key(key);
            if (key == Key::Quit) {
                ended_ = "quit";
                return true;
            }
        }
        if (failure(error))
            return false;
        const uint64_t now = SDL_GetTickHR();
        watch_clock(now);
        if (end_now(finished(now)))
            return true;
        resume_when_buffered();
        display_step(now);
        report_progress(SDL_GetTickHR());
    }
}

// Whether the playing ends here, for what finished() answered; at the end
// of the media while loops remain, it starts again instead.
bool Player::end_now(Ending ending)
{
    switch (ending) {
    case Ending::None:
        return false;
    case Ending::Media:
        return !play_again();
    case Ending::Again:
        printf("the seek back to the start failed, so it plays no more\n");
        fflush(stdout);
        return true;
    case Ending::Duration:
        ended_ = "duration reached";
        return true;
    case Ending::Paused:
        // Nobody can resume a headless run: the first picture is all.
        take_snapshot();
        ended_ = "paused on the first picture";
        return true;
    }
    return true;
}

void Player::handle_key(Key key)
{
    switch (key) {
    case Key::Pause:
        toggle_pause();
        break;
    case Key::StepFrame:
        // Paused, the display loop shows one more picture and stays paused.
        if (!user_paused_)
            toggle_pause();
        step_frame_ = true;
        break;
    case Key::SeekBack:
    case Key::SeekForward:
        request_seek(key == Key::SeekBack ? -kSeekStepSeconds : kSeekStepSeconds);
        break;
    case Key::SeekBackLong:
    case Key::SeekForwardLong:
        request_seek(key == Key::SeekBackLong ? -kLongSeekStepSeconds : kLongSeekStepSeconds);
        break;
    case Key::VolumeUp:
    case Key::VolumeDown:
        change_volume(key == Key::VolumeUp ? kVolumeStep : -kVolumeStep);
        break;
    case Key::Mute:
        muted_ = !muted_;
        apply_volume();
        printf("%s\n", muted_ ? "muted" : "unmuted");
        break;
    case Key::FullScreen:
        printf("%s\n", host_->toggle_full_screen() ? "full screen" : "windowed");
        break;
    case Key::Quit:
        break;
    }
    fflush(stdout);
}

void Player::toggle_pause()
{
    user_paused_ = !user_paused_;
    if (user_paused_ || !audio_)
        set_playing(!user_paused_ && shown_serial_ == serial_.load());
    printf("%s\n", user_paused_ ? "paused" : "playing");
}

void Player::change_volume(float step)
{
    volume_ += step;
    volume_ = volume_ < kMinVolume ? kMinVolume : volume_ > kMaxVolume ? kMaxVolume : volume_;
    // Stored in tenths so repeated steps land on round values.
    volume_ = roundf(volume_ * 10.0f) / 10.0f;
    apply_volume();
    printf("volume %.1f%s\n", volume_, muted_ ? " (muted)" : "");
}

void Player::apply_volume()
{
    if (audio_)
        audio_->set_volume(muted_ ? 0.0f : volume_);
}

// Starts or stops the master clock, the audio output with it, and the
// count of time played.
void Player::set_playing(bool on)
{
    if (on == playing_)
        return;
    const uint64_t now = SDL_GetTickHR();
    if (audio_)
        audio_->pause(!on);
    if (on) {
        clock_->resume(now);
        playing_since_ = now;
    } else {
        clock_->pause(now);
        played_millis_ += now - playing_since_;
    }
    playing_ = on;
}

// Seconds from the media's start, within its length: a timestamp before
// the start reads as the start, a clock run on past the end as the end.
double Player::media_time(double timestamp) const
{
    const double seconds = timestamp - source_.start_time();
    if (source_.duration() >= 0 && seconds > source_.duration())
        return source_.duration();
    return seconds > 0.0 ? seconds : 0.0;
}

double Player::played_seconds() const
{
    const uint64_t millis = played_millis_ + (playing_ ? SDL_GetTickHR() - playing_since_ : 0);
    return (double)millis / 1000.0;
}

// The clock for the pictures of the current serial; false while it has no
// time for them yet.
bool Player::clock_now(uint64_t now, double *clock) const
{
    int clock_serial = 0;
    return clock_->read(now, clock, &clock_serial) && clock_serial == serial_.load();
}

void Player::display_step(uint64_t now)
{
    const int serial = serial_.load();
    // Until a picture of the serial is up (a seek may find none), and all
    // along with a cover picture, the position is what is heard.
    double heard = 0.0;
    if ((!video_ || source_.video().still || shown_serial_ != serial) && clock_now(now, &heard))
        stats_.position = heard;
    if (!video_ || (user_paused_ && shown_serial_ == serial && !step_frame_)) {
        SDL_Delay(kPictureWaitMillis);
        return;
    }
    PictureQueue &pictures = video_->pictures();
    Picture *picture = pictures.peek();
    if (!picture) {
        // A cover picture stays up: snapshots of it as the sound plays.
        if (source_.video().still && shown_serial_ == serial)
            take_snapshot_when_due();
        pictures.wait_readable(kPictureWaitMillis);
        return;
    }
    if (picture->serial != serial) {
        pictures.pop();
        return;
    }
    if (source_.video().still) {
        show_untimed(picture, serial, now);
        take_snapshot_when_due();
        return;
    }
    double clock = 0.0;
    // Paused, the first picture of a seek goes up at once: the clock that
    // would time it stands still.
    if (user_paused_ && shown_serial_ == serial)
        show_step(picture, serial, now);
    else if (user_paused_)
        show_untimed(picture, serial, now);
    else if (!picture->timed && shown_serial_ == serial)
        show_untimed_when_due(picture, serial, now);
    else if (!clock_now(now, &clock))
        show_untimed(picture, serial, now);
    else if (paced_and_late(picture, serial, now, &clock))
        show_untimed_when_due(picture, serial, now);
    else
        show_when_due(picture, serial, clock);
}

// A paced picture that the clock has passed goes up at the frames' pace.
// Pictures alone keep time by the first timed one after untimed ones.
bool Player::paced_and_late(const Picture *picture, int serial, uint64_t now, double *clock)
{
    if (!audio_ && !last_shown_timed_ && picture->timed) {
        clock_->update(picture->pts, now, serial);
        *clock = picture->pts;
    }
    return picture->paced && picture->pts < *clock - kDueToleranceSeconds;
}

// One frame forward while paused. Without sound the paused clock moves to
// it; with sound the pictures wait for the sound to catch up on resuming.
void Player::show_step(Picture *picture, int serial, uint64_t now)
{
    step_frame_ = false;
    if (show(picture)) {
        shown_serial_ = serial;
        if (!audio_)
            clock_->update(picture->pts, now, serial);
        printf("frame at %.2f s\n", media_time(picture->pts));
        fflush(stdout);
    }
    video_->pictures().pop();
}

// Nothing to time the picture against yet: the first of a serial goes up at
// once, and without sound the clock starts from it.
void Player::show_untimed(Picture *picture, int serial, uint64_t now)
{
    if (shown_serial_ == serial) {
        SDL_Delay(kPictureWaitMillis / 2);
        return;
    }
    show(picture);
    shown_serial_ = serial;
    if (!audio_) {
        clock_->update(picture->pts, now, serial);
        set_playing(!user_paused_);
    }
    video_->pictures().pop();
}

// A picture without a time of its own (or one timed against a clock that
// is uncertain, paced) goes up a frame's duration after the one before.
void Player::show_untimed_when_due(Picture *picture, int serial, uint64_t now)
{
    if (now < untimed_due_tick_) {
        SDL_Delay((Uint32)(untimed_due_tick_ - now));
        return;
    }
    if (show(picture)) {
        shown_serial_ = serial;
        take_snapshot_when_due();
    }
    video_->pictures().pop();
}

void Player::show_when_due(Picture *picture, int serial, double clock)
{
    PictureQueue &pictures = video_->pictures();
    const Picture *next = pictures.peek_next();
    const bool has_next = next && next->serial == serial;
    const FrameDecision decision = decide_frame(picture->pts, has_next, has_next ? next->pts : 0.0, clock);
    switch (decision.action) {
    case FrameAction::Wait:
        SDL_Delay((Uint32)ceil(decision.wait_seconds * 1000.0));
        return;
    case FrameAction::Drop:
        ++stats_.dropped;
        pictures.pop();
        return;
    case FrameAction::Show:
        break;
    }
    const double offset = picture->pts - clock;
    if (show(picture)) {
        stats_.offsets.add(offset);
        stats_.second_offsets.add(offset);
        measure_at_sink(picture->pts);
        shown_serial_ = serial;
        take_snapshot_when_due();
    }
    pictures.pop();
}

bool Player::show(Picture *picture)
{
    SDL_VoutLockYUVOverlay(picture->overlay);
    const int drawn = SDL_VoutDisplayYUVOverlay(vout_, picture->overlay);
    SDL_VoutUnlockYUVOverlay(picture->overlay);
    stats_.position = picture->pts;
    last_shown_timed_ = picture->timed;
    untimed_due_tick_ = SDL_GetTickHR() + (uint64_t)lround(picture->duration * 1000.0);
    if (drawn != 1) {
        ++stats_.display_failures;
        ++failures_in_a_row_;
        return false;
    }
    failures_in_a_row_ = 0;
    if (stats_.shown == 0)
        host_->first_picture_drawn();
    ++stats_.shown;
    host_->presented();
    stats_.display_fps = SDL_SpeedSamplerAdd(&display_speed_, 0, nullptr);
    return true;
}

// The offset of a picture against the sound the sink has really received,
// as a check on the clock: the sink gets each buffer when its time is over,
// so the sound playing now is half a buffer further on, on average. Only
// until the first seek, after which the sink's count no longer maps onto
// media time.
void Player::measure_at_sink(double pts)
{
    constexpr double kHalfBufferSeconds = 0.005;
    double first = 0.0;
    if (!audio_ || serial_.load() != 0 || !audio_->first_sound(&first))
        return;
    const double written = host_->sink_seconds_written();
    if (written <= 0.0)
        return;
    stats_.sink_offsets.add(pts - (first + written + kHalfBufferSeconds - host_->sink_delay_seconds()));
}

void Player::resume_when_buffered()
{
    if (!audio_ || user_paused_ || !audio_->paused())
        return;
    // The first picture goes up before the sound starts: setting up the
    // window's EGL objects takes a while, and the clock would run meanwhile.
    const int serial = serial_.load();
    const bool picture_up = !video_ || shown_serial_ == serial || video_->decoded_end(serial);
    const bool buffered = audio_->buffered_seconds() >= kPrebufferSeconds || audio_->decoded_end();
    if ((picture_up && buffered) || eof_serial_ == serial)
        set_playing(true);
}

void Player::report_progress(uint64_t now)
{
    if (now < next_progress_tick_)
        return;
    next_progress_tick_ += kProgressMillis;
    if (next_progress_tick_ <= now)
        next_progress_tick_ = now + kProgressMillis;
    if (options_.quiet)
        return;
    double clock = stats_.position;
    clock_now(now, &clock);
    const VideoPipe::Stats video = video_ ? video_->stats() : VideoPipe::Stats{};
    char duration[32] = "?";
    if (source_.duration() >= 0)
        snprintf(duration, sizeof(duration), "%.1f", source_.duration());
    printf("%7.1f / %s s  shown %llu  dropped %llu  A/V %+.3f s  latency %.2f s  fps %.1f%s\n",
           media_time(clock), duration, (unsigned long long)stats_.shown,
           (unsigned long long)(stats_.dropped + video.dropped_late), stats_.second_offsets.mean(),
           audio_ ? audio_->latency_seconds() : 0.0, (double)stats_.display_fps, user_paused_ ? "  (paused)" : "");
    fflush(stdout);
    stats_.second_offsets = OffsetStats{};
}

void Player::take_snapshot_when_due()
{
    const double played = played_seconds();
    if (next_snapshot_ < 0 || played < next_snapshot_)
        return;
    while (next_snapshot_ <= played)
        next_snapshot_ += snapshot_interval_;
    take_snapshot();
}

// A snapshot of what the window shows, unless snapshots are off.
void Player::take_snapshot()
{
    if (next_snapshot_ < 0)
        return;
    char name[64];
    snprintf(name, sizeof(name), "snapshot-%04d.png", snapshots_taken_ + 1);
    if (snapshot_writer_.request(options_.out_dir + "/" + name))
        ++snapshots_taken_;
}

bool Player::failure(std::string *error)
{
    if (first_read_error_ != 0) {
        *error = "cannot read " + source_.name() + ": " + av_error_text(first_read_error_);
        return true;
    }
    if (video_ && video_->failed(error))
        return true;
    if (audio_ && audio_->failed()) {
        *error = "the audio stream could not be decoded";
        return true;
    }
    if (clock_watch_.stalled) {
        *error = "the audio output stopped playing";
        return true;
    }
    if (failures_in_a_row_ >= kMaxDisplayFailuresInARow) {
        *error = "the video output cannot draw on the window";
        return true;
    }
    return false;
}

// Everything of serial has been shown and heard. A sound that ended with no
// time known for the serial (a seek to its very end) has been heard too.
bool Player::media_ended(int serial, bool timed, double clock) const
{
    // A read that failed before anything came is a failure, not an end.
    if (eof_serial_ != serial || first_read_error_ != 0)
        return false;
    if (video_ && (!video_->decoded_end(serial) || video_->pictures().size() != 0))
        return false;
    return !audio_ || (audio_->decoded_end() && (!timed || audio_->finished(clock)));
}

// Notes when the clock last moved: a playing clock that stands still means
// the sound stopped (failure() reports it).
void Player::watch_clock(uint64_t now)
{
    double clock = 0.0;
    if (clock_now(now, &clock) && clock != clock_watch_.last) {
        clock_watch_.last = clock;
        clock_watch_.moved_tick = now;
    }
    if (!audio_ || !playing_)
        clock_watch_.moved_tick = now;
    clock_watch_.stalled = now - clock_watch_.moved_tick > kClockStallMillis;
}

Ending Player::finished(uint64_t now) const
{
    double clock = 0.0;
    const bool timed = clock_now(now, &clock);
    const int serial = serial_.load();
    if (media_ended(serial, timed, clock)) {
        // No new serial comes after a failed seek back: end as at the end.
        if (serial != again_serial_)
            return Ending::Media;
        if (failed_seek_serial_ == serial)
            return Ending::Again;
    }
    // Counted in time played, not on the clock, which may jump.
    if (options_.duration > 0 && played_seconds() >= options_.duration)
        return Ending::Duration;
    if (options_.headless && user_paused_ && (!video_ || shown_serial_ == serial))
        return Ending::Paused;
    return Ending::None;
}

// At the end: from the start again while loops remain.
bool Player::play_again()
{
    if (options_.loops == 1 || (options_.loops > 1 && loops_played_ + 1 >= options_.loops))
        return false;
    if (!source_.seekable()) {
        printf("this source cannot seek, so it plays once\n");
        return false;
    }
    ++loops_played_;
    printf("again from the start\n");
    fflush(stdout);
    // This serial has ended for good; the seek starts the next.
    again_serial_ = serial_.load();
    request_seek_to(source_.start_time(), false);
    return true;
}

void Player::print_summary() const
{
    printf("summary:\n");
    print_summary_streams();
    print_summary_counts();
    printf("  sound:           %s\n", sound_.c_str());
    if (snapshot_writer_.written() > 0)
        printf("  snapshots:       %d in %s (last %s)\n", snapshot_writer_.written(), options_.out_dir.c_str(),
               snapshot_writer_.last_path().c_str());
    printf("  ended:           %s\n", ended_.c_str());
    fflush(stdout);
}

// The source, what was played of it and where it stopped.
void Player::print_summary_streams() const
{
    const AVCodecParameters *vpar = source_.video().stream ? source_.video().stream->codecpar : nullptr;
    const AVCodecParameters *apar = source_.audio().stream ? source_.audio().stream->codecpar : nullptr;
    printf("  source:          %s\n", source_.name().c_str());
    if (vpar)
        printf("  video:           %s\n", video_text(vpar).c_str());
    if (video_ && !video_->picture_format().empty())
        printf("  picture:         %s\n", video_->picture_format().c_str());
    if (apar && audio_)
        printf("  audio:           %s, played as S16 %d Hz %d ch\n", audio_text(apar).c_str(), audio_->format().rate,
               audio_->format().channels);
    if (audio_)
        printf("  audio output:    %s\n", audio_->output_name());
    printf("  played:          %.2f s\n", played_seconds());
    printf("  position:        %.2f s", media_time(stats_.position));
    if (source_.duration() >= 0)
        printf(" of %.2f s", source_.duration());
    printf("\n");
}

void Player::print_summary_counts() const
{
    const VideoPipe::Stats video = video_ ? video_->stats() : VideoPipe::Stats{};
    const AudioPipe::Stats audio = audio_ ? audio_->stats() : AudioPipe::Stats{};
    printf("  frames shown:    %llu\n", (unsigned long long)stats_.shown);
    printf("  frames dropped:  %llu\n", (unsigned long long)(stats_.dropped + video.dropped_late));
    printf("  frames decoded:  %llu\n", (unsigned long long)video.frames_decoded);
    printf("  A/V offset:      mean %.4f s, max %.4f s over %llu frames\n", stats_.offsets.mean_abs(),
           stats_.offsets.max_abs(), (unsigned long long)stats_.offsets.count());
    if (stats_.sink_offsets.count() > 0)
        printf("  A/V at the sink: mean %.4f s, max %.4f s over %llu frames\n", stats_.sink_offsets.mean_abs(),
               stats_.sink_offsets.max_abs(), (unsigned long long)stats_.sink_offsets.count());
    if (audio_)
        printf("  audio underruns: %llu of %llu buffers\n", (unsigned long long)audio.underruns,
               (unsigned long long)audio.callbacks);
}

// ---- the demuxing thread

int Player::demux_thread(void *self)
{
    return static_cast<Player *>(self)->demux_loop();
}

bool Player::queues_full() const
{
    if (audio_packets_.bytes() + video_packets_.bytes() > kMaxQueuedBytes)
        return true;
    const auto enough = [](const PacketQueue &queue) {
        return queue.count() > kEnoughPackets && queue.seconds() > kEnoughSeconds;
    };
    return (!audio_ || enough(audio_packets_)) && (!video_ || source_.video().still || enough(video_packets_));
}

int Player::demux_loop()
{
    AVPacket *packet = av_packet_alloc();
    queue_still();
    while (packet && !stop_demux_) {
        {
            Guard guard(seek_mutex_);
            if (seek_.pending) {
                seek_.pending = false;
                seek_l(seek_.target, seek_.forward, seek_.from);
            }
        }
        if (eof_serial_ == serial_ || queues_full()) {
            SDL_Delay(kDemuxIdleMillis);
            continue;
        }
        const int ret = source_.read(packet);
        if (ret == AVERROR(EAGAIN)) {
            SDL_Delay(kDemuxIdleMillis);
            continue;
        }
        if (ret < 0) {
            // The end, or an error we cannot read past: play what we have,
            // if anything.
            if (!source_.at_end(ret) && !packet_read_)
                first_read_error_ = ret;
            else if (!source_.at_end(ret))
                fprintf(stderr, "vekplay: reading stopped: %s\n", av_error_text(ret).c_str());
            end_input();
            continue;
        }
        packet_read_ = true;
        queue_packet(packet);
    }
    av_packet_free(&packet);
    return 0;
}

// Hands the packet to its stream's queue; the first one with a time after
// a seek tells where the seek landed.
void Player::queue_packet(AVPacket *packet)
{
    const MediaStream &audio = source_.audio();
    const MediaStream &video = source_.video();
    const MediaStream &leading = video.present() && !video.still ? video : audio;
    if (landing_unknown_ && packet->stream_index == leading.index && packet->pts != AV_NOPTS_VALUE) {
        landing_unknown_ = false;
        printf("landed at %.2f s\n", media_time((double)packet->pts * leading.time_base()));
        fflush(stdout);
    }
    if (audio_ && packet->stream_index == audio.index)
        audio_packets_.put(packet, packet_seconds(packet, audio));
    else if (video_ && packet->stream_index == video.index && !video.still)
        video_packets_.put(packet, packet_seconds(packet, video));
    else
        av_packet_unref(packet);
}

void Player::request_seek(double delta_seconds)
{
    double clock = stats_.position;
    clock_now(SDL_GetTickHR(), &clock);
    request_seek_to(clock + delta_seconds, delta_seconds > 0, clock);
}

void Player::request_seek_to(double target, bool forward, double from)
{
    if (!source_.seekable()) {
        printf("this source cannot seek\n");
        return;
    }
    const double start = source_.start_time();
    if (target < start)
        target = start;
    if (source_.duration() >= 0 && target > start + source_.duration())
        target = start + source_.duration();
    printf("seek to %.1f s\n", target - start);
    fflush(stdout);
    Guard guard(seek_mutex_);
    seek_.pending = true;
    seek_.target = target;
    seek_.forward = forward;
    seek_.from = from;
}

// Demuxing thread, seek_mutex_ held: the input moves, every queue is
// flushed into a new serial, and the audio output drops what it holds.
void Player::seek_l(double target, bool forward, double from)
{
    const int ret = source_.seek(target, forward, from);
    if (ret == AVERROR(EPERM) && forward) {
        // Past the last keyframe (demuxers answer -1, EPERM, when no
        // keyframe lies in the range): what a seek there would show is the
        // end. Any other error is a failed seek.
        printf("no keyframe after %.1f s, so this is the end\n", from - source_.start_time());
        fflush(stdout);
        start_serial_l(false);
        end_input();
        return;
    }
    if (ret < 0) {
        fprintf(stderr, "vekplay: seek to %.1f s failed: %s\n", target - source_.start_time(),
                av_error_text(ret).c_str());
        failed_seek_serial_ = serial_.load();
        return;
    }
    start_serial_l(target <= source_.start_time());
    queue_still();
    landing_unknown_ = true;
}

// Demuxing thread: the serial has all its packets, and the demuxing waits
// for a seek.
void Player::end_input()
{
    audio_packets_.put_end();
    video_packets_.put_end();
    eof_serial_ = serial_.load();
}

// A cover picture is one packet, the stream's own, and the end of the
// pictures: for the play's start and for each seek.
void Player::queue_still()
{
    const MediaStream &video = source_.video();
    if (!video_ || !video.still)
        return;
    AVPacket *picture = av_packet_clone(&video.stream->attached_pic);
    if (picture) {
        picture->stream_index = video.index;
        video_packets_.put(picture, 0.0);
        av_packet_free(&picture);
    }
    video_packets_.put_end();
}

// Every queue and the audio output flushed into a new serial, the clock
// waiting for its time.
void Player::start_serial_l(bool at_start)
{
    // The new serial first, so nothing decoded from here on counts as stale.
    const int serial = serial_.load() + 1;
    serial_ = serial;
    audio_packets_.flush(serial);
    video_packets_.flush(serial);
    if (audio_)
        audio_->flush(serial, at_start);
    clock_->restart(serial);
}

}  // namespace vekplay
