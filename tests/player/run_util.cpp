// SPDX-License-Identifier: Apache-2.0
#include "run_util.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <math.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <set>

// Helpers for tests that drive a command-line player and inspect what it leaves behind. Process
// spawns a child with both output streams piped and collects them while it waits; run() wraps that
// into one call, and both the ffmpeg wrapper and the fixture's play() go through it. media()
// builds its input clips on demand and keeps them on disk for later calls. The remaining functions
// turn results into checkable values: summary text into a map, WAV samples into a frequency and
// level, PNG pixels into colour measures. Within Process, start() has to succeed before waiting or
// signalling has any effect.
extern char **environ;

namespace vektest {

namespace {

// Reads the monotonic clock, so a change of the wall-clock time cannot stretch or cut a deadline
// computed from it.
long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Starts from this process's environment and applies the changes in order. "A=1" replaces any
// entry starting with "A=", while a bare "A=" only removes it, so a variable cannot be set to an
// empty value this way. Each change needs an '=' in it.
std::vector<std::string> merged_environment(const std::vector<std::string> &changes)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        env.push_back(*e);
    for (const std::string &change : changes) {
        // The name keeps its '=', so changing "PATH=" does not also match an entry such as
        // "PATHEXT=".
        const std::string name = change.substr(0, change.find('=') + 1);
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string &entry) { return entry.compare(0, name.size(), name) == 0; }),
                  env.end());
        if (change.size() > name.size())
            env.push_back(change);
    }
    return env;
}

// The pointers lead into the caller's strings, so that vector must outlive the result and stay
// unchanged. The closing null pointer is how the spawn call finds the end of the array.
std::vector<char *> c_strings(std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (std::string &s : strings)
        out.push_back(&s[0]);
    out.push_back(nullptr);
    return out;
}

// Does a single read of at most 4096 bytes, so longer output takes several calls. False stands for
// end of file as well as for a read error, and pump closes the descriptor on either.
bool read_into(int fd, std::string *text)
{
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n > 0) {
        text->append(chunk, (size_t)n);
        return true;
    }
    return false;
}

}  // namespace

// A child still running here is killed and reaped: wait(0) sets a deadline that has passed by the
// next millisecond.
Process::~Process()
{
    if (pid_ > 0)
        wait(0);
}

// Returns false when a pipe cannot be made or the program cannot be spawned. The entries of env_in
// are changes to the inherited environment, not a replacement for it.
bool Process::start(const std::vector<std::string> &argv_in, const std::vector<std::string> &env_in)
{
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps the original pipe descriptors out of the child. The copies that dup2
    // makes on its stdout and stderr do not carry the flag and stay open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return false;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    // With /dev/null as its stdin the child reads end of file at once, and cannot wait on or
    // swallow the input of the test run.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Local copies, because c_strings needs writable strings that stay alive until the spawn call
    // has returned.
    std::vector<std::string> argv = argv_in;
    std::vector<std::string> env = merged_environment(env_in);
    std::vector<char *> c_argv = c_strings(argv);
    std::vector<char *> c_env = c_strings(env);
    // A process group of its own, as a shell gives a job: a signal to the
    // group reaches the child and whatever it started there.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id equals the child's pid, which is what lets signal_group
    // address it as -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = posix_spawnp(&pid_, c_argv[0], &actions, &attributes, c_argv.data(), c_env.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends. While it held them, the pipes would never reach end
    // of file and pump would never report them closed.
    close(out_pipe[1]);
    close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    // The spawn call returns an error number rather than setting errno. After a failure pid_ has
    // no defined value, so it is reset to -1, which wait and the signal methods treat as no child.
    if (spawned != 0) {
        pid_ = -1;
        return false;
    }
    return true;
}

// Reads what is there within ms; false once both pipes are closed.
bool Process::pump(int ms)
{
    // A closed pipe stays in the array as -1: poll ignores negative descriptors and reports no
    // events for them.
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    const int nfds = 2;
    if (out_fd_ < 0 && err_fd_ < 0)
        return false;
    // A timeout or an interrupted poll counts as "still open", so callers have to keep their own
    // deadline.
    if (poll(fds, nfds, ms) <= 0)
        return true;
    // A hang-up can arrive while data is still buffered, so it only triggers a read. The pipe is
    // closed once a read brings nothing more.
    if (out_fd_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP)) && !read_into(out_fd_, &out_)) {
        close(out_fd_);
        out_fd_ = -1;
    }
    if (err_fd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP)) && !read_into(err_fd_, &err_)) {
        close(err_fd_);
        err_fd_ = -1;
    }
    return out_fd_ >= 0 || err_fd_ >= 0;
}

// Searches stdout from offset `from`, which lets a caller look only at output newer than a point
// it has noted. The whole range is searched again after each read, so text split over two reads is
// still found. Stderr is collected meanwhile, so a child that writes much there does not block on
// a full pipe.
bool Process::wait_for_output(const std::string &text, int ms, size_t from)
{
    const long deadline = now_ms() + ms;
    while (out_.find(text, from) == std::string::npos) {
        const long left = deadline - now_ms();
        // Poll wakes as soon as output arrives, so the 50 ms slice does not delay a match. The
        // wait ends early if both pipes close.
        if (left <= 0 || !pump((int)std::min(left, 50L)))
            return out_.find(text, from) != std::string::npos;
    }
    return true;
}

// Waits up to ms for the child to end, then kills it. Returns its exit code, or 128 plus the
// signal number if a signal ended it. Once the child is reaped, further calls return the stored
// status.
int Process::wait(int ms)
{
    if (pid_ <= 0)
        return status_;
    const long deadline = now_ms() + ms;
    bool killed = false;
    int raw = 0;
    for (;;) {
        // Polls instead of blocking, because the pipes must be emptied in the meantime: a child
        // stuck writing to a full pipe would never exit.
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_)
            break;
        if (done < 0 && errno != EINTR) {
            // Nothing left to wait for (already reaped elsewhere): no status.
            pid_ = -1;
            status_ = -1;
            return status_;
        }
        // Past the deadline the child alone gets SIGKILL, not its group. The loop then goes on, as
        // the killed process still has to be reaped; the flag keeps the signal from being sent
        // again.
        if (!killed && now_ms() > deadline) {
            kill(pid_, SIGKILL);
            killed = true;
        }
        // Once both pipes are closed pump returns immediately, so this sleep keeps the loop from
        // spinning until the child exits.
        if (!pump(20) && done == 0)
            usleep(10000);
    }
    // The child may have written right before it ended. This reads on until both pipes are closed,
    // which also releases their descriptors.
    while (pump(0)) {
    }
    pid_ = -1;
    // An exit code of 3 gives 3; a child killed at the deadline gives 128 + 9 = 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    return status_;
}

// A negative pid addresses the process group that start() created, so processes the child started
// in that group receive the signal too.
void Process::signal_group(int sig)
{
    if (pid_ > 0)
        kill(-pid_, sig);
}

void Process::signal(int sig)
{
    // The check matters: kill with a pid of -1 would signal every process this user may signal.
    if (pid_ > 0)
        kill(pid_, sig);
}

// Runs a command to its end. A command that cannot be started gives status -1 with the reason in
// err, and one that runs over the timeout gives 137.
RunResult run(const std::vector<std::string> &argv, int timeout_ms, const std::vector<std::string> &env)
{
    Process process;
    RunResult result{-1, "", ""};
    if (!process.start(argv, env)) {
        result.err = "cannot start " + argv[0];
        return result;
    }
    result.status = process.wait(timeout_ms);
    result.out = process.out();
    result.err = process.err();
    return result;
}

// Reads the lines after the first "summary:" line for as long as they are indented by two spaces.
// "  frames: 75" becomes the entry "frames" with the value "75". Without such a block the map is
// empty, and a repeated key keeps its last value.
std::map<std::string, std::string> parse_summary(const std::string &out)
{
    std::map<std::string, std::string> summary;
    const size_t start = out.find("summary:\n");
    if (start == std::string::npos)
        return summary;
    size_t at = start + strlen("summary:\n");
    while (at < out.size() && out.compare(at, 2, "  ") == 0) {
        const size_t end = out.find('\n', at);
        // The last line may lack its newline; it then runs to the end of the text.
        const std::string line = out.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
        // Only the first colon separates, so a value such as "0:03" stays whole.
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ')
                ++value;
            summary[line.substr(0, colon)] = line.substr(value);
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return summary;
}

// Gives NAN if the text has no digit; comparisons with NAN are false, so a missing number cannot
// pass a range check by accident. A sign counts only directly before a digit: "drift -1.5 ms"
// gives -1.5, while the hyphen in "a-b 3" is passed over and gives 3.
double first_number(const std::string &text)
{
    const char *p = text.c_str();
    while (*p && !(isdigit((unsigned char)*p) || ((*p == '-' || *p == '+') && isdigit((unsigned char)p[1]))))
        ++p;
    return *p ? strtod(p, nullptr) : NAN;
}

// Uses the first occurrence of the word. The number need not follow directly; text between them is
// skipped.
double number_after(const std::string &text, const std::string &word)
{
    const size_t at = text.find(word);
    return at == std::string::npos ? NAN : first_number(text.substr(at + word.size()));
}

namespace {

// Each byte is widened before the shift, as shifting a byte of 128 or more by 24 would overflow a
// signed int.
uint32_t le32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

uint16_t le16(const uint8_t *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

// The whole file; false when it does not open.
bool read_file(const std::string &path, std::vector<uint8_t> *bytes)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    fclose(file);
    return true;
}

}  // namespace

// Walks the chunks that follow the 12-byte header until it reaches the sample data, and accepts
// only 16-bit PCM. Samples stay interleaved by channel. On failure *error says why, and *wav may
// already hold the format fields.
bool read_wav(const std::string &path, Wav *wav, std::string *error)
{
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes)) {
        *error = "cannot open " + path;
        return false;
    }
    if (bytes.size() < 12 || memcmp(bytes.data(), "RIFF", 4) || memcmp(bytes.data() + 8, "WAVE", 4)) {
        *error = path + " is not a RIFF/WAVE file";
        return false;
    }
    size_t at = 12;
    bool have_format = false;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = le32(&bytes[at + 4]);
        const uint8_t *body = &bytes[at + 8];
        const size_t available = bytes.size() - at - 8;
        // A format chunk that is too short is skipped like an unknown one, and the data chunk is
        // then refused for want of a format.
        if (!memcmp(&bytes[at], "fmt ", 4) && size >= 16 && available >= 16) {
            if (le16(body) != 1) {
                *error = path + " is not PCM";
                return false;
            }
            wav->channels = le16(body + 2);
            wav->rate = (int)le32(body + 4);
            wav->bits = le16(body + 14);
            have_format = true;
        } else if (!memcmp(&bytes[at], "data", 4)) {
            if (!have_format || wav->bits != 16) {
                *error = path + ": data before a 16-bit format chunk";
                return false;
            }
            // Checked before the copy, which would otherwise read past the end of the file's
            // bytes.
            if (size > available) {
                *error = path + ": the data chunk claims more bytes than the file holds";
                return false;
            }
            // An odd size drops its last byte. The copy takes the bytes as they are, so it relies
            // on a little-endian host.
            wav->samples.resize(size / 2);
            memcpy(wav->samples.data(), body, wav->samples.size() * 2);
            return true;
        }
        // Chunks are padded to an even length: one of 5 bytes moves the position by 8 + 5 + 1 =
        // 14.
        at += 8 + size + (size & 1);
    }
    *error = path + " has no data chunk";
    return false;
}

// Estimates the frequency between two times in seconds by counting sign changes, two to a period:
// 2000 crossings in one second make 1000 Hz. *rms receives the level as a fraction of full scale.
// A window of fewer than two frames yields 0 for both.
double tone_frequency(const Wav &wav, double from, double to, double *rms)
{
    // Silence the output padded a late buffer with (a run of exact zeros, which
    // a tone never has) is no part of the tone: a slow machine is not a
    // wrong frequency.
    constexpr long kPaddingRun = 8;
    const long first = (long)(from * wav.rate);
    const long last = std::min((long)(to * wav.rate), (long)(wav.samples.size() / (size_t)wav.channels));
    if (last - first < 2) {
        *rms = 0.0;
        return 0.0;
    }
    // Looks at the first channel only; the index counts frames, not single samples.
    const auto at = [&](long i) { return wav.samples[(size_t)i * (size_t)wav.channels]; };
    long crossings = 0;
    long tone_samples = 0;
    double energy = 0.0;
    int16_t previous = at(first);
    for (long i = first; i < last;) {
        long run = 0;
        while (i + run < last && at(i + run) == 0)
            ++run;
        // Shorter runs of zeros are left in, since a tone may touch zero for a few samples.
        if (run >= kPaddingRun) {
            i += run;
            // No crossing across the padding.
            if (i < last)
                previous = at(i);
            continue;
        }
        const int16_t sample = at(i++);
        // Zero counts as positive, so a sample of exactly zero on the way through does not add a
        // second crossing.
        if ((previous < 0) != (sample < 0))
            ++crossings;
        energy += (double)sample * sample;
        previous = sample;
        ++tone_samples;
    }
    *rms = sqrt(energy / (double)(last - first)) / 32768.0;
    // Padding is left out of the duration here but not out of the rms divisor. If half the window
    // is padding, the frequency is unaffected while the level falls by a factor of about 1.4.
    return tone_samples ? crossings / 2.0 / ((double)tone_samples / wav.rate) : 0.0;
}

namespace {

// libpng reports errors by longjmp: nothing with a destructor lives here.
const char *read_png_rows(FILE *file, Image *image)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return "out of memory";
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return "out of memory";
    }
    // Errors in the libpng calls below come back here with a non-zero value. Both pointers were
    // set before this point and are not changed afterwards, so they are still valid for the
    // clean-up.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return "libpng failed";
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // These four conversions bring 16-bit, transparent, palette and grey pictures to one layout of
    // three 8-bit channels.
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_palette_to_rgb(png);
    png_set_gray_to_rgb(png);
    // Has to follow the conversions, so that the row size queried below describes the converted
    // rows.
    png_read_update_info(png, info);
    image->width = (int)png_get_image_width(png, info);
    image->height = (int)png_get_image_height(png, info);
    // A row 64 pixels wide must take 192 bytes; longer rows would be written past their place in
    // the buffer.
    if (png_get_rowbytes(png, info) != (size_t)image->width * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        return "not an RGB picture";
    }
    image->rgb.resize((size_t)image->width * (size_t)image->height * 3);
    for (int y = 0; y < image->height; ++y)
        png_read_row(png, image->rgb.data() + (size_t)y * (size_t)image->width * 3, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;
}

}  // namespace

bool read_png(const std::string &path, Image *image, std::string *error)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) {
        *error = "cannot open " + path;
        return false;
    }
    const char *failed = read_png_rows(file, image);
    fclose(file);
    if (failed) {
        *error = path + ": " + failed;
        return false;
    }
    return true;
}

// Gives the fraction of pixels, 0 to 1, whose three channels each lie within the tolerance. With r
// = 255 and a tolerance of 10, red may be 245 to 255. An empty picture gives 0.
double colour_share(const Image &image, uint8_t r, uint8_t g, uint8_t b, int tolerance)
{
    const size_t pixels = (size_t)image.width * (size_t)image.height;
    if (!pixels)
        return 0.0;
    size_t near = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t *p = &image.rgb[i * 3];
        if (abs(p[0] - r) <= tolerance && abs(p[1] - g) <= tolerance && abs(p[2] - b) <= tolerance)
            ++near;
    }
    return (double)near / (double)pixels;
}

// Counts coarse colours: only the top three bits of each channel are kept, so the result is at
// most 512 and slight coding noise adds few. The pixel 255, 128, 31 becomes 7, 4, 0 and the key
// 448 + 32 + 0 = 480.
int colour_count(const Image &image)
{
    std::set<int> colours;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        colours.insert((image.rgb[i] >> 5) << 6 | (image.rgb[i + 1] >> 5) << 3 | (image.rgb[i + 2] >> 5));
    return (int)colours.size();
}

// The coordinates are not checked and must lie inside the picture. At width 64, x = 31 and y = 2
// give the offset (128 + 31) * 3 = 477.
std::vector<int> pixel(const Image &image, int x, int y)
{
    const uint8_t *p = &image.rgb[((size_t)y * (size_t)image.width + (size_t)x) * 3];
    return {p[0], p[1], p[2]};
}

// Both lists need at least three entries, as pixel returns them.
bool near_colour(const std::vector<int> &a, const std::vector<int> &b, int tolerance)
{
    for (size_t i = 0; i < 3; ++i)
        if (abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

// An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so the pattern then holds
// the real path; the result is empty if no directory could be made.
std::string make_temp_dir(const std::string &stem)
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
    return mkdtemp(&pattern[0]) ? pattern : std::string();
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Names starting with a dot are left out, "." and ".." among them. A directory that cannot be
// opened looks the same as an empty one. The order is sorted because readdir promises none.
std::vector<std::string> list_dir(const std::string &path)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(path.c_str())) {
        while (dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The output path goes last, since ffmpeg applies options to the file named after them. Success
// needs exit code 0 and an existing file.
bool ffmpeg(const std::vector<std::string> &args, const std::string &out)
{
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(out);
    const RunResult result = run(argv, 120000);
    return result.status == 0 && file_exists(out);
}

namespace {

const std::vector<std::string> kPattern = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3"};
const std::vector<std::string> kTone = {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=3"};
const std::vector<std::string> kX264 = {"-c:v", "libx264", "-preset", "ultrafast"};
const std::vector<std::string> kSmallPattern = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=4"};

std::vector<std::string> lavfi(const std::string &graph)
{
    return {"-f", "lavfi", "-i", graph};
}

// Order is kept and matters: an option such as "-itsoffset" acts on the input that follows it.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A one-pixel red column at x = 31 on blue, 64x48, drawn in the pixel
// format it is stored in, so a lossless codec keeps it exactly.
std::vector<std::string> red_column(const std::string &pix_fmt)
{
    return lavfi("color=c=blue:s=64x48:r=25:d=2,format=" + pix_fmt +
                 ",drawbox=x=31:y=0:w=1:h=48:c=red:t=fill");
}

uint32_t read_be32(const std::vector<uint8_t> &bytes, size_t at)
{
    return (uint32_t)bytes[at] << 24 | (uint32_t)bytes[at + 1] << 16 | (uint32_t)bytes[at + 2] << 8 | bytes[at + 3];
}

// Copies an MP4 of one track with the track header's matrix set to
// a, b, c, d (in whole units; no translation): how a camera that mirrors
// records its pictures.
bool copy_with_matrix(const std::string &from, const std::string &to, const int matrix[4])
{
    std::vector<uint8_t> bytes;
    if (!read_file(from, &bytes))
        return false;
    const uint8_t kTkhd[] = {'t', 'k', 'h', 'd'};
    // Finds the first track header by searching for its type bytes rather than walking the boxes,
    // which is why a single track is expected.
    const auto box = std::search(bytes.begin(), bytes.end(), kTkhd, kTkhd + 4);
    if (box == bytes.end() || box - bytes.begin() < 4)
        return false;
    // The box begins four bytes before its type, with its size.
    const size_t start = (size_t)(box - bytes.begin()) - 4;
    // Version 1 has 64-bit creation and modification times and duration.
    const size_t at = start + (bytes[start + 8] == 1 ? 60 : 48);
    // The 36 matrix bytes must fit both the file and the box: a version 0 box has to state a size
    // of at least 48 + 36 = 84.
    if (at + 36 > bytes.size() || read_be32(bytes, start) < at + 36 - start)
        return false;
    // Entries are 16.16 fixed point, so -1 is stored as 0xFFFF0000. The last one has 30 fraction
    // bits, which makes 1 << 30 the value 1.
    const uint32_t entries[9] = {(uint32_t)(matrix[0] * 65536), (uint32_t)(matrix[1] * 65536), 0,
                                 (uint32_t)(matrix[2] * 65536), (uint32_t)(matrix[3] * 65536), 0,
                                 0, 0, 1u << 30};
    for (int i = 0; i < 9; ++i)
        for (int k = 0; k < 4; ++k)
            bytes[at + (size_t)i * 4 + (size_t)k] = (uint8_t)(entries[i] >> (24 - 8 * k));
    FILE *out = fopen(to.c_str(), "wb");
    if (!out)
        return false;
    const bool written = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose comes first so that the file is closed even after a short write, and so that an error
    // while flushing counts as failure.
    return fclose(out) == 0 && written;
}

}  // namespace

// Returns the path of the named clip, making it first if it does not exist, or an empty string if
// it cannot be made or the name is unknown. Clips derived from another call media again for their
// source. An existing file is returned as it is, so a changed recipe takes effect only after the
// old file is deleted.
std::string media(const std::string &name)
{
    const std::string dir = VEKTEST_MEDIA_DIR;
    const std::string path = dir + "/" + name;
    if (file_exists(path))
        return path;
    // The result is ignored because the directory usually exists already; a real failure shows
    // when the clip cannot be written.
    mkdir(dir.c_str(), 0755);
    // The pid keeps test processes running side by side from writing to the same partial file. The
    // extension is repeated at the end because ffmpeg chooses the container by it, so a name needs
    // one.
    const std::string part = path + ".part" + std::to_string(getpid()) + path.substr(path.rfind('.'));
    bool made = false;
    // Some names carry parameters: "turned_90.mp4" has its dot at 9, so substr(7, 9 - 7) yields
    // "90" and the tag "rotate=90".
    if (name == "h264_aac.mp4")
        made = ffmpeg(join({kPattern, kTone, kX264, {"-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2"}}), part);
    else if (name == "h264_444p10.mkv")
        made = ffmpeg(join({kPattern, kTone, kX264, {"-pix_fmt", "yuv444p10le", "-c:a", "aac"}}), part);
    else if (name == "ffv1_flac.mkv")
        // 8-bit 4:4:4 the picture converts, 96 kHz 5.1 the output cannot take.
        made = ffmpeg(join({{"-f", "lavfi", "-i", "testsrc2=size=322x242:rate=25:duration=3", "-f", "lavfi", "-i",
                             "sine=frequency=1000:sample_rate=96000:duration=3"},
                            {"-c:v", "ffv1", "-pix_fmt", "yuv444p", "-c:a", "flac", "-ac", "6"}}),
                      part);
    else if (name == "long_keys_5s.mp4")
        // A keyframe every 5 s and nowhere else, so seeks land apart.
        made = ffmpeg(join({{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=20", "-f", "lavfi", "-i",
                             "sine=frequency=1000:sample_rate=44100:duration=20"},
                            kX264,
                            {"-x264-params", "keyint=125:min-keyint=125:scenecut=0", "-pix_fmt", "yuv420p", "-c:a",
                             "aac"}}),
                      part);
    else if (name == "keys_5s_30fps_48k.mp4")
        // 12 s, keyframes at 0, 5 and 10 s, the rates a phone records at.
        made = ffmpeg(join({lavfi("testsrc2=size=160x120:rate=30:duration=12"),
                            lavfi("sine=frequency=1000:sample_rate=48000:duration=12"), kX264,
                            {"-x264-params", "keyint=150:min-keyint=150:scenecut=0", "-pix_fmt", "yuv420p", "-c:a",
                             "aac"}}),
                      part);
    else if (name.rfind("video_only_16_9.", 0) == 0)
        // The pixels' shape only in the container (a Matroska display size,
        // an MP4 pasp box), none in the H.264 stream.
        made = ffmpeg({"-i", media("video_only.mp4"), "-c", "copy", "-aspect", "16:9"}, part);
    else if (name == "cover.mp3" || name == "cover.m4a")
        // 3 s of tone with a red cover picture: an ID3 APIC frame, an MP4 covr box.
        made = ffmpeg(join({kTone, lavfi("color=c=red:s=64x48:d=1"),
                            {"-map", "0", "-map", "1", "-frames:v", "1", "-c:a",
                             name == "cover.mp3" ? "libmp3lame" : "aac", "-c:v", "png", "-disposition:v",
                             "attached_pic"}}),
                      part);
    else if (name == "audio_only.m4a")
        made = ffmpeg(join({kTone, {"-c:a", "aac"}}), part);
    else if (name == "video_only.mp4")
        made = ffmpeg(join({kPattern, kX264, {"-pix_fmt", "yuv420p"}}), part);
    else if (name == "red_721x405.mkv")
        // testsrc keeps odd sizes (testsrc2 rounds them); red to its edges.
        made = ffmpeg(join({lavfi("testsrc=size=721x405:rate=25:duration=2,lutrgb=r=255:g=0:b=0"), kTone,
                            {"-t", "2", "-c:v", "ffv1", "-pix_fmt", "yuv420p", "-c:a", "flac"}}),
                      part);
    else if (name == "three_colours.mp4")
        // Red above, blue and green below: which way up and which way round
        // it is shows at a glance.
        made = ffmpeg(join({lavfi("color=c=red:s=160x60:d=2,format=yuv420p[r];color=c=blue:s=80x60:d=2,"
                                  "format=yuv420p[b];color=c=green:s=80x60:d=2,format=yuv420p[g];"
                                  "[b][g]hstack[low];[r][low]vstack"),
                            kTone, kX264, {"-t", "2", "-pix_fmt", "yuv420p", "-c:a", "aac"}}),
                      part);
    else if (name.rfind("turned_", 0) == 0)
        // The rotation is the container's: a tag the muxer turns into a
        // display matrix when it copies the streams.
        made = ffmpeg({"-i", media("three_colours.mp4"), "-c", "copy", "-metadata:s:v:0",
                       "rotate=" + name.substr(7, name.find('.') - 7)},
                      part);
    else if (name == "three_colours_video.mp4")
        made = ffmpeg({"-i", media("three_colours.mp4"), "-an", "-c", "copy"}, part);
    else if (name == "mirrored_left_right.mp4" || name == "mirrored_top_bottom.mp4") {
        // The first matrix negates x and the second negates y.
        const int left_right[4] = {-1, 0, 0, 1};
        const int top_bottom[4] = {1, 0, 0, -1};
        made = copy_with_matrix(media("three_colours_video.mp4"), part,
                                name == "mirrored_left_right.mp4" ? left_right : top_bottom);
    } else if (name.rfind("row_", 0) == 0) {
        // row_FORMAT_CODEC.EXT: a one-pixel red row at y = 23 on blue.
        const std::string stem = name.substr(4, name.rfind('.') - 4);
        // Splits at the last underscore: "row_yuv420p_ffv1.mkv" gives the format "yuv420p" and the
        // codec "ffv1". A format may therefore contain underscores, but a codec may not.
        const std::string pix_fmt = stem.substr(0, stem.rfind('_'));
        made = ffmpeg(join({lavfi("color=c=blue:s=64x48:r=25:d=2,format=" + pix_fmt +
                                  ",drawbox=x=0:y=23:w=64:h=1:c=red:t=fill"),
                            {"-c:v", stem.substr(stem.rfind('_') + 1), "-pix_fmt", pix_fmt}}),
                      part);
    } else if (name.rfind("column_", 0) == 0) {
        // column_FORMAT_CODEC.EXT
        const std::string stem = name.substr(7, name.rfind('.') - 7);
        const std::string codec = stem.substr(stem.rfind('_') + 1);
        const std::string pix_fmt = stem.substr(0, stem.rfind('_'));
        made = ffmpeg(join({red_column(pix_fmt), {"-c:v", codec, "-pix_fmt", pix_fmt}}), part);
    } else if (name == "raw.h264")
        // A bare H.264 stream: it plays, but cannot seek.
        made = ffmpeg(join({kSmallPattern, kX264, {"-t", "2", "-pix_fmt", "yuv420p"}}), part);
    else if (name == "late_audio.mp4")
        made = ffmpeg(join({kSmallPattern, {"-itsoffset", "2"}, lavfi("sine=frequency=1000:duration=2"), kX264,
                            {"-pix_fmt", "yuv420p", "-c:a", "aac"}}),
                      part);
    else if (name == "late_audio_11s.mp4")
        // Later than any gap the sound would play through as silence.
        made = ffmpeg(join({lavfi("testsrc2=size=160x120:rate=25:duration=13"), {"-itsoffset", "11"},
                            lavfi("sine=frequency=1000:duration=2"), kX264, {"-pix_fmt", "yuv420p", "-c:a", "aac"}}),
                      part);
    else if (name == "audio_gap.mkv")
        // 3 s of tone whose timestamps jump 1 s ahead at 1.5 s.
        made = ffmpeg(join({kSmallPattern, lavfi("sine=frequency=1000:sample_rate=44100:duration=3"),
                            {"-af", "asetpts=PTS+gte(T\\,1.5)/TB"}, kX264,
                            {"-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"}}),
                      part);
    else if (name == "start_1_4.ts")
        // MPEG-TS streams start at 1.4 s.
        made = ffmpeg(join({kPattern, kTone, kX264, {"-pix_fmt", "yuv420p", "-c:a", "aac"}}), part);
    else if (name == "untimed_start.mkv")
        // Matroska keeps no negative times: the video's first second comes
        // without any, and the sound of that second is stamped 0 to 1 s
        // before the rest starts again at 0.
        made = ffmpeg({"-i", media("h264_aac.mp4"), "-c", "copy", "-output_ts_offset", "-1", "-avoid_negative_ts",
                       "disabled"},
                      part);
    else if (name == "start_10h.mkv")
        // Timestamps from 10 h on; Matroska states the end, not the length.
        made = ffmpeg({"-i", media("h264_aac.mp4"), "-c", "copy", "-output_ts_offset", "36000"}, part);
    else if (name == "sparse_keys.mp4")
        // 12 s with a keyframe every 4 s and nowhere else.
        made = ffmpeg(join({lavfi("testsrc2=size=160x120:rate=25:duration=12"),
                            lavfi("sine=frequency=1000:duration=12"), kX264,
                            {"-x264-params", "keyint=100:min-keyint=100:scenecut=0", "-pix_fmt", "yuv420p", "-c:a",
                             "aac"}}),
                      part);
    else if (name == "two_tracks.mkv")
        made = ffmpeg(join({kSmallPattern, lavfi("sine=frequency=1000:duration=4"),
                            lavfi("sine=frequency=500:duration=4"), kX264,
                            {"-map", "0", "-map", "1", "-map", "2", "-pix_fmt", "yuv420p", "-c:a", "flac"}}),
                      part);
    else if (name == "notes.txt" || name == "empty.mp4") {
        FILE *file = fopen(part.c_str(), "w");
        if (file) {
            // For "empty.mp4" nothing is written, which leaves a file of zero bytes.
            if (name == "notes.txt")
                fputs("This is a note, not a film.\nIt has two lines.\n", file);
            made = fclose(file) == 0;
        }
    }
    // The clip gets its final name only when complete, so another process finds either no file or
    // a whole one.
    if (!made || rename(part.c_str(), path.c_str()) != 0)
        return "";
    return path;
}

void VekplayTest::SetUp()
{
    out_ = make_temp_dir("vekplay-out");
    ASSERT_FALSE(out_.empty());
}

void VekplayTest::TearDown()
{
    // The output directory stays on disk when the test has failed.
    if (out_.empty() || HasFailure())
        return;
    // Contents are visited before their directory, because remove fails on a directory that is not
    // empty. Symbolic links are removed themselves, not followed.
    nftw(out_.c_str(), [](const char *path, const struct stat *, int, struct FTW *) { return remove(path); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

// Runs the player with this test's own output directory; the caller's arguments come after it. A
// run longer than two minutes is killed and reports status 137.
RunResult VekplayTest::play(std::vector<std::string> args, const std::vector<std::string> &env) const
{
    constexpr int kRunTimeoutMillis = 120000;
    std::vector<std::string> argv = {VEKPLAY_PATH, "--out", out_};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, kRunTimeoutMillis, env);
}

void expect_tone(const std::string &wav_path, double hz, double played)
{
    Wav wav;
    std::string error;
    ASSERT_TRUE(read_wav(wav_path, &wav, &error)) << error;
    EXPECT_NEAR(wav.seconds(), played, 0.2) << "the WAV holds what was played, in real time";
    double rms = 0.0;
    // Leaves out 0.2 s at either end, so an uneven start or finish does not affect the
    // measurement. The 1% tolerance below admits 990 to 1010 Hz for a 1000 Hz tone.
    const double found = tone_frequency(wav, 0.2, wav.seconds() - 0.2, &rms);
    EXPECT_NEAR(found, hz, hz * 0.01) << "tone of the WAV";
    EXPECT_GT(rms, 0.01) << "a tone, not silence (the tone sources play at 1/8 of full scale, less after a mix)";
}

// Picks the snapshot whose name sorts last, relying on the order list_dir gives; file times play
// no part.
bool last_snapshot(const std::string &out, Image *image, std::string *error)
{
    std::string last;
    for (const std::string &name : list_dir(out))
        if (name.rfind("snapshot-", 0) == 0)
            last = name;
    if (last.empty()) {
        *error = "no snapshot in " + out;
        return false;
    }
    return read_png(out + "/" + last, image, error);
}

}  // namespace vektest
