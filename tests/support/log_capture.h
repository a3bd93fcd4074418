/* SPDX-License-Identifier: Apache-2.0 */
// Captures what the library hands to the system log while the object lives,
// with the library's logging switch turned on.
#pragma once

#include <string>
#include <vector>

struct LoggedRecord {
    int type;
    int level;
    unsigned int domain;
    std::string tag;
    std::string text;
};

class LogCapture {
public:
    explicit LogCapture(bool quiet = true);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<LoggedRecord> records() const;
    std::vector<std::string> texts() const;
    // Lines whose text contains needle.
    int count(const std::string &needle) const;
    // Lines whose text equals text exactly.
    int count_exact(const std::string &text) const;
    bool contains(const std::string &needle) const { return count(needle) > 0; }
    // Index of the first line at or after from containing needle, or -1.
    int find(const std::string &needle, int from = 0) const;
    void clear();
    std::string dump() const;
};

// Sets the library's logging switch with an atomic store, as a host would.
void set_log_switch(bool on);
