// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The name a new file takes in its folder: the one asked for while nothing
// has it, else the first free "stem-N.ext" (N from 1 up to kMaxSuffix). An
// existing name is never taken: each try is made by the caller's own way of
// taking a name, which refuses a taken one (EEXIST).

#include <cerrno>
#include <string>

namespace velorin::avfoundation {

class FreeName {
public:
    // Up to this many "-N" names are tried after a taken one.
    static constexpr int kMaxSuffix = 999;

    FreeName() = default;
    explicit FreeName(std::string requested) : requested_(std::move(requested)) {}

    // The name tried last (or to be tried next).
    const std::string& current() const { return current_; }
    // The name asked for with the n-th suffix ("stem-N.ext"; none for 0).
    std::string with(int n) const;

    // Sets current() to each name from the current suffix on and tries
    // `take` (true: done) while the name is taken (EEXIST); errno says why
    // not. A later call goes on from the name taken or refused last.
    template <class Take>
    bool takeFirst(Take take) {
        for (; suffix_ <= kMaxSuffix; ++suffix_) {
            current_ = with(suffix_);
            if (take(current_.c_str())) return true;
            if (errno != EEXIST) return false;
        }
        errno = EEXIST;
        return false;
    }

    // Whether nothing has the name; EEXIST in errno when something may.
    static bool isFree(const char* name);
    // The folder of `path` ("." for a bare name).
    static std::string folderOf(const std::string& path);

private:
    std::string requested_;
    std::string current_;
    int suffix_ = 0;
};

}  // namespace velorin::avfoundation
