// SPDX-License-Identifier: Apache-2.0
#include "support/log_capture.h"

#include <hilog_host/capture.h>

#include "vekplayer/ohos/utils/ohoslog/ohos_log.h"

void set_log_switch(bool on)
{
    // The relaxed store makes the flag change in one piece but orders no other memory, so a thread
    // already running may notice the new value a little later.
    __atomic_store_n(&OHOS_LOG_ON, on, __ATOMIC_RELAXED);
}

LogCapture::LogCapture(bool quiet)
{
    HilogHost_SetStderrEnabled(!quiet);
    HilogHost_StartCapture();
    set_log_switch(true);
}

LogCapture::~LogCapture()
{
    // The switch and the capture belong to the process, not to this object. Ending one LogCapture
    // ends capture for any other alive, so their lifetimes must not overlap. Records are dropped
    // here too, so read them first.
    set_log_switch(false);
    HilogHost_StopCapture();
    HilogHost_ClearCapture();
    HilogHost_SetStderrEnabled(1);
}

std::vector<LoggedRecord> LogCapture::records() const
{
    std::vector<LoggedRecord> out;
    const size_t n = HilogHost_CaptureCount();
    for (size_t i = 0; i < n; ++i) {
        HilogHostRecord r;
        // A record that cannot be fetched is skipped, so positions in the result may be lower than
        // the capture's own.
        if (HilogHost_CaptureGet(i, &r) == 0)
            out.push_back(LoggedRecord{r.type, r.level, r.domain, r.tag, r.text});
    }
    return out;
}

std::vector<std::string> LogCapture::texts() const
{
    std::vector<std::string> out;
    for (const auto &r : records())
        out.push_back(r.text);
    return out;
}

int LogCapture::count(const std::string &needle) const
{
    int n = 0;
    for (const auto &t : texts())
        if (t.find(needle) != std::string::npos)
            ++n;
    return n;
}

int LogCapture::count_exact(const std::string &text) const
{
    int n = 0;
    for (const auto &t : texts())
        if (t == text)
            ++n;
    return n;
}

int LogCapture::find(const std::string &needle, int from) const
{
    const auto all = texts();
    // A negative from starts at 0; one past the end skips the loop and gives -1.
    for (int i = from < 0 ? 0 : from; i < (int)all.size(); ++i)
        if (all[i].find(needle) != std::string::npos)
            return i;
    return -1;
}

void LogCapture::clear()
{
    HilogHost_ClearCapture();
}

std::string LogCapture::dump() const
{
    std::string out;
    for (const auto &t : texts())
        out += "  [" + t + "]\n";
    return out;
}
