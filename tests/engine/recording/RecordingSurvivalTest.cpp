// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings that outlive their process or their disk. A child process of
// this test program records picture and sound; the test kills it, or lets it
// run into a file-size limit, and reads what is left with ffprobe and ffmpeg.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/recording/RecordServive.h"
#include "engine/recording/RecordingFeed.h"
#include "platform/avfoundation/FirstFrame.h"
#include "platform/avfoundation/HiddenFile.h"
#include "platform/log/Log.h"
#include "support/Eventually.h"
#include "support/MediaProbe.h"

extern char** environ;

namespace velorin {
namespace {

using namespace std::chrono_literals;

constexpr const char* kChildTest = "RecordingChild.DISABLED_RecordsUntilKilledOrFailed";
constexpr const char* kRecordDirVariable = "VELORIN_CHILD_RECORD_DIR";
constexpr const char* kStatusDirVariable = "VELORIN_CHILD_STATUS_DIR";
constexpr const char* kFormatVariable = "VELORIN_CHILD_RECORD_FORMAT";
constexpr const char* kFileLimitVariable = "VELORIN_CHILD_FILE_LIMIT";
constexpr const char* kSilentVariable = "VELORIN_CHILD_SILENT";
// What the child's disk cannot do: "unnamed" (no O_TMPFILE, as vfat, exFAT,
// NTFS, FUSE and NFS), "proc" (no /proc, so no link to an unnamed file),
// "truncate" (a file is not cut), "header" (a header is not read back),
// "renames" (no rename that keeps a taken name, as NFS), "unlinks" (no name
// is removed).
constexpr const char* kRefusedVariable = "VELORIN_CHILD_REFUSED";
// The child starts the recording but gives it no picture.
constexpr const char* kNoPicturesVariable = "VELORIN_CHILD_NO_PICTURES";

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// From now on the kernel refuses this process, as asked: an open with
// O_TMPFILE (with EOPNOTSUPP, as a file system without unnamed files does),
// every renameat2 (with EINVAL, as NFS does for its flags), every ftruncate,
// every pread of more than 64 bytes (a header read back, not a box's size and
// type) and every unlink (with EIO).
bool refuseInThisProcess(bool unnamed, bool cuts, bool headers, bool renames = false, bool unlinks = false) {
    std::vector<sock_filter> filter{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    if (unnamed) {
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3));
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])));  // the flags' low half
        // O_TMPFILE's own bit (the flag also holds O_DIRECTORY's).
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP));
    }
    if (renames) {
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL));
    }
    if (unlinks) {
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unlink, 1, 0));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unlinkat, 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO));
    }
    if (cuts) {
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ftruncate, 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO));
    }
    if (headers) {
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pread64, 0, 3));
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])));  // the count's low half
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, 64, 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Covers /proc with an empty file system in a mount namespace of this
// process's own; false without the right to (it needs root).
bool hideProc() {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("velorin-no-proc", "/proc", "tmpfs", 0, "size=16k") == 0;
}

// The child: records until it is killed or, under a file-size limit, until a
// write fails; without sound when asked. "writing" in the status folder tells the parent that the file
// has begun; "cause" holds the failure the recording ended with.
TEST(RecordingChild, DISABLED_RecordsUntilKilledOrFailed) {
    const char* recordDir = std::getenv(kRecordDirVariable);
    const char* statusDir = std::getenv(kStatusDirVariable);
    const char* format = std::getenv(kFormatVariable);
    ASSERT_TRUE(recordDir && statusDir && format);
    if (const char* limit = std::getenv(kFileLimitVariable)) {
        const rlim_t bytes = std::strtoull(limit, nullptr, 10);
        const rlimit fileSize{bytes, bytes};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &fileSize), 0);
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    }
    const std::string refused = std::getenv(kRefusedVariable) ? std::getenv(kRefusedVariable) : "";
    if (refused.find("proc") != std::string::npos && !hideProc()) {
        writeFile(std::string(statusDir) + "/unsupported", std::strerror(errno));
        return;
    }
    ASSERT_TRUE(refuseInThisProcess(refused.find("unnamed") != std::string::npos,
                                    refused.find("truncate") != std::string::npos,
                                    refused.find("header") != std::string::npos,
                                    refused.find("renames") != std::string::npos,
                                    refused.find("unlinks") != std::string::npos));
    log::Capture capture;
    std::mutex mutex;
    std::condition_variable failed;
    std::optional<std::string> cause;
    std::string kept;
    auto service = RecordServive::create();
    service->setFailureHandler([&](const Recorder::Failure& failure) {
        std::lock_guard lock(mutex);
        cause = failure.reason;
        kept = failure.keptFile;
        failed.notify_all();
    });
    ASSERT_TRUE(service->start({"720", format, recordDir}));
    if (std::getenv(kNoPicturesVariable)) {
        writeFile(std::string(statusDir) + "/opened", service->recorder().path());
        std::this_thread::sleep_for(60s);  // until it is killed
        return;
    }
    test::RecordingFeed feed(service, 1280, 720, !std::getenv(kSilentVariable));
    ASSERT_TRUE(test::eventually([&] { return service->recorder().frameCount() > 0; }, 10s));
    writeFile(std::string(statusDir) + "/writing", service->recorder().path());

    std::unique_lock lock(mutex);
    ASSERT_TRUE(failed.wait_for(lock, 60s, [&] { return cause.has_value(); }));
    lock.unlock();
    // The recording is over and stays over; the process goes on.
    EXPECT_FALSE(service->running());
    EXPECT_FALSE(service->clock().running());
    EXPECT_FALSE(service->recorder().isRecording());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(capture.countContaining("Record error: cannot write to "), 1u);
    EXPECT_EQ(capture.countContaining(": " + *cause), 1u);
    EXPECT_EQ(capture.count("Record success!"), 0u);
    feed.finish();
    service->stop();
    std::string lines;
    for (const auto& text : capture.texts()) lines += text + "\n";
    writeFile(std::string(statusDir) + "/log", lines);
    writeFile(std::string(statusDir) + "/kept", kept);
    writeFile(std::string(statusDir) + "/cause", *cause);
}

// What the child's disk cannot do (see kRefusedVariable); whether it
// records pictures.
struct ChildDisk {
    std::string refused;
    bool pictures = true;
};

// This test program run as the child above, its output in the status folder.
class RecordingChild {
public:
    RecordingChild(const std::string& recordDir, const std::string& statusDir, const std::string& format,
                   bool withSound = true, std::optional<long> fileLimit = std::nullopt, const ChildDisk& disk = ChildDisk())
        : statusDir_(statusDir) {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry) variables.emplace_back(*entry);
        variables.push_back(std::string(kRecordDirVariable) + "=" + recordDir);
        variables.push_back(std::string(kStatusDirVariable) + "=" + statusDir);
        variables.push_back(std::string(kFormatVariable) + "=" + format);
        if (!withSound) variables.push_back(std::string(kSilentVariable) + "=1");
        if (fileLimit) variables.push_back(std::string(kFileLimitVariable) + "=" + std::to_string(*fileLimit));
        if (!disk.refused.empty()) variables.push_back(std::string(kRefusedVariable) + "=" + disk.refused);
        if (!disk.pictures) variables.push_back(std::string(kNoPicturesVariable) + "=1");
        std::vector<std::string> args{"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                      std::string("--gtest_filter=") + kChildTest};
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        const std::string output = statusDir + "/output";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RecordingChild() { kill(); }
    RecordingChild(const RecordingChild&) = delete;
    RecordingChild& operator=(const RecordingChild&) = delete;

    bool started() const { return pid_ > 0; }
    bool waitForStatus(const std::string& name, std::chrono::seconds limit) const {
        return test::eventually([&] { return std::filesystem::exists(statusDir_ + "/" + name); }, limit);
    }
    std::string status(const std::string& name) const { return readFile(statusDir_ + "/" + name); }
    std::string output() const { return status("output"); }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The exit code once the child ends by itself within `limit`; -1 otherwise.
    int waitForExit(std::chrono::seconds limit) {
        int code = -1;
        test::eventually(
            [&] {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                pid_ = -1;
                return true;
            },
            limit);
        return code;
    }

private:
    std::string statusDir_;
    pid_t pid_ = -1;
};

// The tracks as the recorder writes them, and every packet decodes.
void expectPlayable(const std::string& path, bool withSound = true) {
    const auto video = test::probe(path, "v:0");
    ASSERT_FALSE(video.empty()) << path;
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_EQ(video.at("width"), "1280");
    EXPECT_EQ(video.at("height"), "720");
    EXPECT_EQ(video.at("r_frame_rate"), "25/1");
    EXPECT_EQ(test::decodeErrors(path), "");
    // The library's thumbnail.
    std::string error;
    const auto picture = avfoundation::firstFrame(path, &error);
    ASSERT_NE(picture, nullptr) << error;
    EXPECT_EQ(picture->width(), 1280);
    if (!withSound) return;
    const auto sound = test::probe(path, "a:0");
    ASSERT_FALSE(sound.empty()) << path;
    EXPECT_EQ(sound.at("codec_name"), "aac");
    EXPECT_EQ(sound.at("channels"), "2");
    EXPECT_EQ(sound.at("sample_rate"), "44100");
}

struct KilledCase {
    const char* format;
    bool withSound;
    const char* refused = "";  // what the disk cannot do
};

void PrintTo(const KilledCase& c, std::ostream* out) {
    *out << c.format << (c.withSound ? " with sound" : " without sound") << (*c.refused ? " refused " : "")
         << c.refused;
}

class KilledRecording : public testing::TestWithParam<KilledCase> {};

TEST_P(KilledRecording, KeepsAllButItsLastSecond) {
    test::TempDir records, status;
    RecordingChild child(records.path(), status.path(), GetParam().format, GetParam().withSound, std::nullopt,
                         {GetParam().refused});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForStatus("writing", 20s)) << child.output();
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(4s);
    child.kill();
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const std::string path = child.status("writing");
    ASSERT_EQ(records.files().size(), 1u);
    EXPECT_EQ(records.path() + "/" + records.files()[0], path);
    expectPlayable(path, GetParam().withSound);
    EXPECT_NEAR(test::number(test::probe(path, ""), "duration"), recorded, 1.5);
    // A header that could not be read back is said; the file plays all the same.
    EXPECT_EQ(child.output().find("cannot read back the header of " + path) != std::string::npos,
              std::string(GetParam().refused) == "header")
        << child.output();
}

INSTANTIATE_TEST_SUITE_P(Containers, KilledRecording,
                         testing::Values(KilledCase{"mp4", true}, KilledCase{"mov", true}, KilledCase{"mp4", false},
                                         KilledCase{"mov", true, "unnamed"}, KilledCase{"mp4", true, "header"}),
                         [](const auto& info) {
                             const std::string refused = info.param.refused;
                             return std::string(info.param.format) + (info.param.withSound ? "" : "WithoutSound") +
                                    (refused == "unnamed"  ? "WithoutUnnamedFiles"
                                     : refused == "header" ? "WithoutItsHeaderReadBack"
                                                           : "");
                         });

class KilledBeforeItsFirstPicture : public testing::TestWithParam<const char*> {};

// Where the file cannot be made unnamed, or not named later through /proc,
// it is written under a hidden name: a recording killed before its first
// picture leaves no movie, only that hidden file, which the next recording
// in the folder removes.
TEST_P(KilledBeforeItsFirstPicture, LeavesNoMovieAndTheNextRecordingRemovesWhatItLeft) {
    test::TempDir records, status;
    {
        RecordingChild child(records.path(), status.path(), "mp4", true, std::nullopt, {GetParam(), false});
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(test::eventually([&] { return child.status("opened") != "" || child.status("unsupported") != ""; },
                                     20s))
            << child.output();
        if (!child.status("unsupported").empty()) GTEST_SKIP() << "cannot hide /proc: " << child.status("unsupported");
        const auto files = records.files();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(files[0].starts_with(".velorin-") && files[0].ends_with(".part")) << files[0];
        child.kill();
    }
    const auto left = records.files();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".")) << "a movie was left: " << left[0];

    test::TempDir again;
    RecordingChild next(records.path(), again.path(), "mp4", true, std::nullopt, {GetParam()});
    ASSERT_TRUE(next.started());
    ASSERT_TRUE(next.waitForStatus("writing", 20s)) << next.output();
    ASSERT_TRUE(test::eventually([&] { return records.files().size() == 1 && !records.files()[0].starts_with("."); },
                                 20s))
        << testing::PrintToString(records.files());
    // A few pictures in it before the kill: a movie of one picture has no
    // frame rate to read (a busy machine is slow to write the second).
    const std::string movie = records.path() + "/" + records.files()[0];
    EXPECT_TRUE(test::eventually(
        [&] {
            const auto video = test::probe(movie, "v:0");
            return !video.empty() && test::number(video, "nb_read_frames") >= 3;
        },
        20s));
    next.kill();
    ASSERT_EQ(records.files().size(), 1u);
    expectPlayable(movie);
}

INSTANTIATE_TEST_SUITE_P(Disks, KilledBeforeItsFirstPicture, testing::Values("unnamed", "proc"),
                         [](const auto& info) {
                             return std::string(info.param) == "proc" ? "WithoutProc" : "WithoutUnnamedFiles";
                         });

// Where a hidden file gets its name through a hard link (the disk keeps no
// taken name in a rename, as NFS) and its hidden name cannot be removed after
// that, the movie is kept under its name, the failure is logged, and the
// hidden second name is a leftover that the folder's next sweep (the
// application's start) removes, leaving the movie whole.
TEST(HiddenSecondName, AHiddenNameThatCannotBeRemovedIsLoggedAndSweptAndTheMovieStays) {
    test::TempDir records, status;
    RecordingChild child(records.path(), status.path(), "mp4", true, std::nullopt, {"unnamed,renames,unlinks"});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForStatus("writing", 20s)) << child.output();
    const std::string movie = child.status("writing");
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(movie); }, 20s)) << child.output();
    std::this_thread::sleep_for(1s);
    child.kill();
    const auto files = records.files();
    ASSERT_EQ(files.size(), 2u) << testing::PrintToString(files);
    const std::string hidden = records.path() + "/" + files[0];
    EXPECT_TRUE(avfoundation::HiddenFile::isHiddenName(files[0])) << files[0];
    EXPECT_EQ(records.path() + "/" + files[1], movie);
    EXPECT_TRUE(std::filesystem::equivalent(hidden, movie)) << "not a second name of the movie";
    EXPECT_NE(child.output().find("Record: cannot remove the hidden file " + hidden + ": Input/output error"),
              std::string::npos)
        << child.output();

    avfoundation::HiddenFile::removeLeftovers(records.path());
    EXPECT_EQ(records.files(), std::vector<std::string>{std::filesystem::path(movie).filename().string()});
    expectPlayable(movie);
}

struct LimitCase {
    long bytes;
    bool keepsAFile;
    const char* refused = "";  // what the disk cannot do
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.bytes << " bytes"; }

class RecordingFileLimit : public testing::TestWithParam<LimitCase> {};

// A write that fails ends the recording: the file plays up to the failure, or
// when not even its first picture got on disk, there is no file at all.
TEST_P(RecordingFileLimit, AFailedWriteEndsTheRecordingAndKeepsWhatPlays) {
    const long limit = GetParam().bytes;
    test::TempDir records, status;
    RecordingChild child(records.path(), status.path(), "mov", true, limit, {GetParam().refused});
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.waitForExit(60s), 0) << child.output();
    EXPECT_NE(child.status("cause").find("File too large"), std::string::npos) << child.status("cause");
    const std::string path = child.status("kept");
    if (!GetParam().keepsAFile) {
        EXPECT_EQ(path, "");
        EXPECT_TRUE(records.files().empty());
        return;
    }
    ASSERT_EQ(records.files(), std::vector<std::string>{std::filesystem::path(path).filename().string()});
    EXPECT_LE(std::filesystem::file_size(path), static_cast<std::uintmax_t>(limit));
    expectPlayable(path);
    const double duration = test::number(test::probe(path, ""), "duration");
    EXPECT_GE(duration, 1.5);
    // The header tells how long what was kept is.
    EXPECT_NEAR(test::headerDurations(path).movieMilliseconds / 1000, duration, 0.1);
    // A cut that failed is said, and what followed the last whole fragment
    // is marked free for the readers.
    const bool cutRefused = std::string(GetParam().refused) == "truncate";
    EXPECT_EQ(child.status("log").find("Record: cannot cut ") != std::string::npos, cutRefused) << child.status("log");
}

INSTANTIATE_TEST_SUITE_P(Limits, RecordingFileLimit,
                         // About three and a half seconds of 720p; less than a first picture.
                         testing::Values(LimitCase{1'500'000, true}, LimitCase{4'000, false},
                                         LimitCase{1'500'000, true, "truncate"}),
                         [](const auto& info) {
                             return std::string(info.param.keepsAFile ? "KeepsAFile" : "KeepsNone") +
                                    (*info.param.refused ? "WithoutCuts" : "");
                         });

}  // namespace
}  // namespace velorin
