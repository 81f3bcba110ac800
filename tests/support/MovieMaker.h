// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Short movies made by the ffmpeg program for player tests: one colour, or
// a colour that changes each second, H.264 in MP4 or MPEG-TS.

#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace velorin::test {

// Runs ffmpeg with `args` (after "-v error -y"); true when it exits with 0.
inline bool runFfmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> all{"ffmpeg", "-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct MovieShape {
    int width = 320;
    int height = 180;
    double seconds = 0.5;
    int rate = 25;
    std::string colour = "red";  // an FFmpeg colour name or 0xRRGGBB
};

// An H.264 movie of one colour (moov at the front, so it streams over HTTP).
// The extension of `path` chooses the container.
inline bool makeMovie(const std::string& path, const MovieShape& movie = {}) {
    const std::string source = "color=c=" + movie.colour + ":s=" + std::to_string(movie.width) + "x" +
                               std::to_string(movie.height) + ":r=" + std::to_string(movie.rate) +
                               ":d=" + std::to_string(movie.seconds);
    std::vector<std::string> args{"-f", "lavfi", "-i", source,
                                  // Really BT.709, as the tags say.
                                  "-vf", "scale=out_color_matrix=bt709:out_range=tv", "-c:v", "libx264", "-preset", "ultrafast",
                                  "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
                                  "-color_trc", "bt709"};
    if (path.size() > 4 && path.substr(path.size() - 4) == ".mp4") {
        args.insert(args.end(), {"-movflags", "+faststart"});
    }
    args.push_back(path);
    return runFfmpeg(args);
}

}  // namespace velorin::test
