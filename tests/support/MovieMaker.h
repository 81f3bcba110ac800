// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Short movies made by the ffmpeg program for player tests: one colour, or
// a colour that changes each second, or a moving test pattern; H.264 in MP4,
// QuickTime or MPEG-TS, optionally with a sine tone (AAC) and a display
// matrix that turns the pictures.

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
    bool moving = false;         // FFmpeg's moving test pattern instead of the colour
    int toneHz = 0;              // a stereo sine tone of this pitch as an AAC track; 0: no sound
    // The display matrix's turn, as ffprobe reports it (counter-clockwise
    // degrees); 0 writes no matrix.
    int rotation = 0;
};

// An H.264 movie of one colour (moov at the front, so it streams over HTTP).
// The extension of `path` chooses the container.
inline bool makeMovie(const std::string& path, const MovieShape& movie = {}) {
    const std::string size = std::to_string(movie.width) + "x" + std::to_string(movie.height);
    const std::string timing = ":r=" + std::to_string(movie.rate) + ":d=" + std::to_string(movie.seconds);
    const std::string source = movie.moving ? "testsrc2=s=" + size + timing : "color=c=" + movie.colour + ":s=" + size + timing;
    std::vector<std::string> args{"-f", "lavfi", "-i", source};
    if (movie.toneHz > 0) {
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "sine=frequency=" + std::to_string(movie.toneHz) + ":sample_rate=44100:duration=" +
                                     std::to_string(movie.seconds)});
    }
    // Really BT.709, as the tags say.
    args.insert(args.end(), {"-vf", "scale=out_color_matrix=bt709:out_range=tv", "-c:v", "libx264", "-preset", "ultrafast",
                             "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
                             "-color_trc", "bt709"});
    if (movie.toneHz > 0) args.insert(args.end(), {"-c:a", "aac", "-ac", "2", "-b:a", "96k"});
    const bool mp4 = path.size() > 4 && path.substr(path.size() - 4) == ".mp4";
    if (mp4) args.insert(args.end(), {"-movflags", "+faststart"});
    if (movie.rotation == 0) {
        args.push_back(path);
        return runFfmpeg(args);
    }
    // The encoder drops the rotation tag; a second pass copies the streams
    // and writes the display matrix.
    const std::string plain = path + ".plain" + path.substr(path.find_last_of('.'));
    args.push_back(plain);
    const bool made = runFfmpeg(args) &&
                      runFfmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string(movie.rotation), path});
    std::remove(plain.c_str());
    return made;
}

}  // namespace velorin::test
