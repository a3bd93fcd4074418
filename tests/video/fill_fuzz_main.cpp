// SPDX-License-Identifier: Apache-2.0
// The fill path fuzzed from a fixed seed, as CI runs it: the inputs of the
// corpus directory first, then --runs random inputs from --seed.
//
//   fill_fuzz --corpus tests/video/fill_corpus --seed 1 --runs 3000 [--gl]
//
// With --gl every shown picture is also drawn through the library's GL
// renderer on a pbuffer context. FILL_FUZZ_TRACE=1 prints each fill; an
// input that breaks an invariant is kept in fill_fuzz_failure.bin, for the
// corpus (tests/video/fill_corpus).
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#ifndef VEKTEST_NO_GL
#include "support/gl_context.h"
#endif
#include "video/fill_fuzz.h"

namespace {

int run_corpus(const std::string &dir, const fillfuzz::Options &options)
{
    DIR *d = opendir(dir.c_str());
    if (!d) {
        fprintf(stderr, "fill_fuzz: no corpus at %s\n", dir.c_str());
        return -1;
    }
    std::vector<std::string> names;
    while (const dirent *entry = readdir(d))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    closedir(d);
    for (const std::string &name : names) {
        std::ifstream file(dir + "/" + name, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        fillfuzz::run_one(bytes.data(), bytes.size(), options);
    }
    return (int)names.size();
}

}  // namespace

int main(int argc, char **argv)
{
    std::string corpus;
    unsigned long seed = 1, runs = 1000;
    fillfuzz::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--corpus" && i + 1 < argc)
            corpus = argv[++i];
        else if (arg == "--seed" && i + 1 < argc)
            seed = strtoul(argv[++i], nullptr, 10);
        else if (arg == "--runs" && i + 1 < argc)
            runs = strtoul(argv[++i], nullptr, 10);
        else if (arg == "--gl")
            options.gl = true;
        else {
            fprintf(stderr, "usage: %s [--corpus DIR] [--seed N] [--runs N] [--gl]\n", argv[0]);
            return 2;
        }
    }

    // swscale's notes on each odd format would drown the result.
    av_log_set_level(AV_LOG_QUIET);
#ifdef VEKTEST_NO_GL
    if (options.gl) {
        fprintf(stderr, "fill_fuzz: built without GL (--gl draws on the host only)\n");
        return 1;
    }
#else
    GlContext *gl = nullptr;
    if (options.gl) {
        gl = new GlContext(64, 64);
        if (!gl->ok()) {
            fprintf(stderr, "fill_fuzz: no GL context (%s)\n", gl->error().c_str());
            return 1;
        }
    }
#endif
    int from_corpus = 0;
    if (!corpus.empty() && (from_corpus = run_corpus(corpus, options)) < 0)
        return 1;

    std::mt19937 random((std::mt19937::result_type)seed);
    std::vector<uint8_t> input;
    for (unsigned long run = 0; run < runs; ++run) {
        input.resize(8 + random() % 72);
        for (uint8_t &byte : input)
            byte = (uint8_t)random();
        fillfuzz::run_one(input.data(), input.size(), options);
    }
#ifndef VEKTEST_NO_GL
    delete gl;
#endif
    const fillfuzz::Counts counts = fillfuzz::counts();
    printf("fill_fuzz: %d corpus inputs and %lu random inputs from seed %lu, all clean: %ld fills, %ld shown (%ld by "
           "reference), %ld compared with swscale\n",
           from_corpus, runs, seed, counts.fills, counts.shown, counts.by_reference, counts.compared);
    return 0;
}
