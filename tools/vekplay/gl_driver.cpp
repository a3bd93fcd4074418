// SPDX-License-Identifier: Apache-2.0
#include "gl_driver.h"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#include <string.h>

#include <string>
#include <vector>
#endif

namespace vekplay {

#if defined(__SANITIZE_ADDRESS__)

namespace {

// Mesa's DRI drivers and the gallium library behind them.
bool is_driver_module(const char *path)
{
    return strstr(path, "/dri/") || strstr(path, "libgallium");
}

int collect_driver(struct dl_phdr_info *info, size_t, void *data)
{
    if (info->dlpi_name && is_driver_module(info->dlpi_name))
        static_cast<std::vector<std::string> *>(data)->push_back(info->dlpi_name);
    return 0;
}

}  // namespace

void keep_gl_driver_loaded()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    std::vector<std::string> modules;
    dl_iterate_phdr(collect_driver, &modules);
    // RTLD_NOLOAD: only a module already there; RTLD_NODELETE: never unloaded.
    for (const std::string &module : modules)
        dlopen(module.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

#else

void keep_gl_driver_loaded() {}

#endif

}  // namespace vekplay
