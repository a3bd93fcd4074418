/* SPDX-License-Identifier: Apache-2.0 */
/* Preloaded into the test programs of a cross build that runs under
 * qemu-user (CMAKE_CROSSCOMPILING_EMULATOR): a program there that starts
 * another program of its own architecture (a death test re-executing its
 * binary, a player test starting vekplay) asks the kernel to execute an ARM
 * binary, which a machine without binfmt_misc (a container) refuses. Each
 * exec and spawn of such a binary is turned into one of the emulator, which
 * the kernel runs natively, with the binary and its arguments; other
 * programs (Xvfb, ffmpeg) start as they are.
 *
 * The emulator is $VEKTEST_EMULATOR; the emulator hands LD_PRELOAD on to the
 * programs it runs through QEMU_SET_ENV, so that the emulator itself, a host
 * program, never sees an ARM library to preload.
 *
 * On the device's run time (tests/device/device_run.sh) the same holds for
 * its ARM ABIs, and for x86_64 the "emulator" is the device's musl loader,
 * which this machine's /lib does not have: it runs the program itself
 * (loader PROGRAM ARGUMENTS...) and, being of the device, keeps LD_PRELOAD. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char **environ;

#if defined(__aarch64__)
#define OWN_MACHINE EM_AARCH64
#elif defined(__x86_64__)
#define OWN_MACHINE EM_X86_64
#else
#define OWN_MACHINE EM_ARM
#endif

/* True when path is an ELF file for the machine this library was built for
 * (e_machine is at the same place in 32- and 64-bit headers). */
static int is_own_machine(const char *path)
{
    Elf32_Ehdr header;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t got = read(fd, &header, sizeof(header));
    close(fd);
    return got == (ssize_t)sizeof(header) && memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_machine == OWN_MACHINE;
}

/* The file a *p variant would run: file itself when it has a slash,
 * otherwise the first match on $PATH; written into buf. */
static const char *resolve(const char *file, char *buf, size_t size)
{
    if (strchr(file, '/'))
        return file;
    const char *path = getenv("PATH");
    if (!path)
        path = "/usr/bin:/bin";
    while (*path) {
        const char *end = strchrnul(path, ':');
        snprintf(buf, size, "%.*s/%s", (int)(end - path), path, file);
        if (access(buf, X_OK) == 0)
            return buf;
        path = *end ? end + 1 : end;
    }
    return file;
}

static size_t count(char *const list[])
{
    size_t n = 0;
    while (list && list[n])
        ++n;
    return n;
}

/* True when the emulator is a musl loader (ld-musl-<arch>.so.1). */
static int is_loader(const char *emulator)
{
    const char *name = strrchr(emulator, '/');
    return strncmp(name ? name + 1 : emulator, "ld-musl-", 8) == 0;
}

/* argv for the emulator: emulator -0 argv0 path argv[1..], or for a loader
 * loader path argv[1..]. */
static char **emulator_argv(const char *emulator, const char *path, char *const argv[])
{
    const size_t n = count(argv);
    char **out = calloc(n + 5, sizeof(char *));
    if (!out)
        return NULL;
    size_t k = 0;
    out[k++] = (char *)emulator;
    if (!is_loader(emulator)) {
        out[k++] = (char *)"-0";
        out[k++] = n > 0 ? argv[0] : (char *)path;
    }
    out[k++] = (char *)path;
    for (size_t i = 1; i < n; ++i)
        out[k++] = argv[i];
    return out;
}

/* envp without LD_PRELOAD, which goes to QEMU_SET_ENV instead. The
 * QEMU_SET_ENV entry lives in the same block as the array, so that one free
 * releases both. */
static char **emulator_envp(char *const envp[])
{
    const size_t n = count(envp);
    const char *preload = NULL;
    for (size_t i = 0; i < n; ++i) {
        if (strncmp(envp[i], "LD_PRELOAD=", 11) == 0)
            preload = envp[i];
    }
    const size_t slots = (n + 2) * sizeof(char *);
    char **out = calloc(1, slots + (preload ? strlen(preload) + 14 : 0));
    if (!out)
        return NULL;
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (strncmp(envp[i], "LD_PRELOAD=", 11) != 0 && strncmp(envp[i], "QEMU_SET_ENV=", 13) != 0)
            out[k++] = envp[i];
    }
    if (preload) {
        char *set_env = (char *)out + slots;
        strcpy(set_env, "QEMU_SET_ENV=");
        strcat(set_env, preload);
        out[k++] = set_env;
    }
    return out;
}

/* A copy of the list's pointers, freed as emulator_envp's result is. */
static char **copy_list(char *const list[])
{
    const size_t n = count(list);
    char **out = calloc(n + 1, sizeof(char *));
    if (out && n > 0)
        memcpy(out, list, n * sizeof(char *));
    return out;
}

/* Fills *path_out, *argv_out and *envp_out for the real call: unchanged
 * unless path is a program of our machine and an emulator is known. */
static int route(const char *path, char *const argv[], char *const envp[], const char **path_out,
                 char *const **argv_out, char *const **envp_out)
{
    *path_out = path;
    *argv_out = argv;
    *envp_out = envp;
    const char *emulator = getenv("VEKTEST_EMULATOR");
    if (!emulator || !*emulator || !is_own_machine(path))
        return 0;
    char **new_argv = emulator_argv(emulator, path, argv);
    char **new_envp = is_loader(emulator) ? copy_list(envp) : emulator_envp(envp);
    if (!new_argv || !new_envp) {
        free(new_argv);
        free(new_envp);
        errno = ENOMEM;
        return -1;
    }
    *path_out = emulator;
    *argv_out = new_argv;
    *envp_out = new_envp;
    return 0;
}

/* Frees what route() made, when it made anything. */
static void release(char *const argv[], char *const *routed_argv, char *const *routed_envp)
{
    if (routed_argv != argv) {
        free((void *)routed_argv);
        free((void *)routed_envp);
    }
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int execve(const char *path, char *const argv[], char *const envp[])
{
    const char *p;
    char *const *a;
    char *const *e;
    if (route(path, argv, envp, &p, &a, &e) != 0)
        return -1;
    const int result = NEXT(execve)(p, a, e);
    const int error = errno;
    release(argv, a, e);
    errno = error;
    return result;
}

int execv(const char *path, char *const argv[])
{
    return execve(path, argv, environ);
}

int execvp(const char *file, char *const argv[])
{
    char buf[4096];
    const char *path = resolve(file, buf, sizeof(buf));
    if (!strchr(path, '/'))
        return NEXT(execvp)(file, argv);
    return execve(path, argv, environ);
}

int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
                const posix_spawnattr_t *attr, char *const argv[], char *const envp[])
{
    const char *p;
    char *const *a;
    char *const *e;
    if (route(path, argv, envp, &p, &a, &e) != 0)
        return errno;
    const int result = NEXT(posix_spawn)(pid, p, actions, attr, a, e);
    release(argv, a, e);
    return result;
}

int posix_spawnp(pid_t *pid, const char *file, const posix_spawn_file_actions_t *actions,
                 const posix_spawnattr_t *attr, char *const argv[], char *const envp[])
{
    char buf[4096];
    const char *path = resolve(file, buf, sizeof(buf));
    if (!strchr(path, '/'))
        return NEXT(posix_spawnp)(pid, file, actions, attr, argv, envp);
    return posix_spawn(pid, path, actions, attr, argv, envp);
}
