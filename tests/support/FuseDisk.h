// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder of the test's own mounted as a FUSE file system, served by this
// process, that behaves as the disks people record to and that this machine
// cannot mount: it makes no unnamed files (O_TMPFILE), as no FUSE file system
// does; it may refuse the characters vfat and exFAT refuse in a name
// (EINVAL, as those do, or the error another driver gives, such as the EPERM
// of a user-space FAT driver); it may answer a folder's listing, every lock and
// every sync to disk only after a delay, as a network share does; and it may
// refuse to give a file a name that is not hidden (rename and link, EACCES).
// Everything else passes through to a backing folder. Mounting needs root and
// /dev/fuse; mounted() says whether it worked.

#ifndef FUSE_USE_VERSION
#define FUSE_USE_VERSION 31
#endif
#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace velorin::test {

class FuseDisk {
public:
    struct Behaviour {
        std::string refusedCharacters;             // in a new name: refused with nameRefusal
        int nameRefusal = EINVAL;
        std::chrono::milliseconds slowListing{0};  // before each listing of a folder answers
        std::chrono::milliseconds slowLocks{0};    // before each lock answers
        std::chrono::milliseconds slowSyncs{0};    // before each sync of a file to disk answers
        bool refuseNaming = false;                 // rename or link to a name not hidden: EACCES
    };

    // Mounts a new, empty file system at `mountpoint` (made when missing),
    // backed by `backing` (made when missing).
    FuseDisk(std::string mountpoint, std::string backing, Behaviour behaviour)
        : mountpoint_(std::move(mountpoint)), backing_(std::move(backing)), behaviour_(std::move(behaviour)) {
        std::error_code ec;
        std::filesystem::create_directories(mountpoint_, ec);
        std::filesystem::create_directories(backing_, ec);
        fuse_args args = FUSE_ARGS_INIT(0, nullptr);
        fuse_opt_add_arg(&args, "velorin-test-disk");
        fuse_opt_add_arg(&args, "-ofsname=velorin-test-disk,subtype=velorin");
        const fuse_operations ops = operations();
        fuse_ = fuse_new(&args, &ops, sizeof ops, this);
        fuse_opt_free_args(&args);
        if (!fuse_) return;
        if (fuse_mount(fuse_, mountpoint_.c_str()) != 0) {
            fuse_destroy(fuse_);
            fuse_ = nullptr;
            return;
        }
        loop_ = std::thread([this] { fuse_loop_mt(fuse_, 0); });
        mounted_ = true;
    }
    ~FuseDisk() {
        if (!fuse_) return;
        fuse_exit(fuse_);
        // The unmount ends the loop's reads.
        fuse_unmount(fuse_);
        if (loop_.joinable()) loop_.join();
        fuse_destroy(fuse_);
    }
    FuseDisk(const FuseDisk&) = delete;
    FuseDisk& operator=(const FuseDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return mountpoint_; }
    const std::string& backing() const { return backing_; }
    // Listings and locks answered so far.
    int listings() const { return listings_; }
    int locks() const { return locks_; }
    // Syncs begun and answered so far.
    int syncsBegun() const { return syncsBegun_; }
    int syncs() const { return syncs_; }

private:
    static FuseDisk& self() { return *static_cast<FuseDisk*>(fuse_get_context()->private_data); }
    std::string real(const char* path) const { return backing_ + path; }
    bool refusesName(const char* path) const {
        const char* name = std::strrchr(path, '/');
        name = name ? name + 1 : path;
        return std::strpbrk(name, behaviour_.refusedCharacters.c_str()) != nullptr &&
               !behaviour_.refusedCharacters.empty();
    }
    bool refusesNaming(const char* to) const {
        const char* name = std::strrchr(to, '/');
        return behaviour_.refuseNaming && name && name[1] != '.';
    }
    static int result(int r) { return r < 0 ? -errno : r; }

    static fuse_operations operations() {
        fuse_operations ops{};
        ops.init = [](fuse_conn_info* conn, fuse_config* cfg) -> void* {
            // What the test writes to the backing folder shows at once, and a
            // file removed while open is gone, not renamed to a hidden name.
            cfg->attr_timeout = 0;
            cfg->entry_timeout = 0;
            cfg->negative_timeout = 0;
            cfg->hard_remove = 1;
            cfg->nullpath_ok = 1;
            // Locks come here, so that they can be slow.
            if (conn->capable & FUSE_CAP_FLOCK_LOCKS) conn->want |= FUSE_CAP_FLOCK_LOCKS;
            return fuse_get_context()->private_data;
        };
        ops.getattr = [](const char* path, struct stat* st, fuse_file_info* fi) {
            return result(fi ? ::fstat(int(fi->fh), st) : ::lstat(self().real(path).c_str(), st));
        };
        ops.access = [](const char* path, int mask) { return result(::access(self().real(path).c_str(), mask)); };
        ops.opendir = [](const char* path, fuse_file_info* fi) {
            FuseDisk& disk = self();
            std::this_thread::sleep_for(disk.behaviour_.slowListing);
            ++disk.listings_;
            DIR* dir = ::opendir(disk.real(path).c_str());
            if (!dir) return -errno;
            fi->fh = reinterpret_cast<uint64_t>(dir);
            return 0;
        };
        ops.readdir = [](const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
                         fuse_readdir_flags) {
            DIR* dir = reinterpret_cast<DIR*>(fi->fh);
            ::rewinddir(dir);
            while (const dirent* entry = ::readdir(dir)) {
                struct stat st {};
                st.st_ino = entry->d_ino;
                st.st_mode = static_cast<mode_t>(entry->d_type) << 12;
                if (fill(buffer, entry->d_name, &st, 0, fuse_fill_dir_flags(0))) break;
            }
            return 0;
        };
        ops.releasedir = [](const char*, fuse_file_info* fi) {
            ::closedir(reinterpret_cast<DIR*>(fi->fh));
            return 0;
        };
        ops.mkdir = [](const char* path, mode_t mode) {
            if (self().refusesName(path)) return -self().behaviour_.nameRefusal;
            return result(::mkdir(self().real(path).c_str(), mode));
        };
        ops.rmdir = [](const char* path) { return result(::rmdir(self().real(path).c_str())); };
        ops.unlink = [](const char* path) { return result(::unlink(self().real(path).c_str())); };
        ops.rename = [](const char* from, const char* to, unsigned int flags) {
            FuseDisk& disk = self();
            if (disk.refusesName(to)) return -disk.behaviour_.nameRefusal;
            if (disk.refusesNaming(to)) return -EACCES;
            return result(::renameat2(AT_FDCWD, disk.real(from).c_str(), AT_FDCWD, disk.real(to).c_str(), flags));
        };
        ops.link = [](const char* from, const char* to) {
            FuseDisk& disk = self();
            if (disk.refusesName(to)) return -disk.behaviour_.nameRefusal;
            if (disk.refusesNaming(to)) return -EACCES;
            return result(::link(disk.real(from).c_str(), disk.real(to).c_str()));
        };
        ops.chmod = [](const char* path, mode_t mode, fuse_file_info* fi) {
            return result(fi ? ::fchmod(int(fi->fh), mode) : ::chmod(self().real(path).c_str(), mode));
        };
        ops.truncate = [](const char* path, off_t size, fuse_file_info* fi) {
            return result(fi ? ::ftruncate(int(fi->fh), size) : ::truncate(self().real(path).c_str(), size));
        };
        ops.utimens = [](const char* path, const timespec times[2], fuse_file_info* fi) {
            return result(fi ? ::futimens(int(fi->fh), times)
                             : ::utimensat(AT_FDCWD, self().real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
        };
        ops.create = [](const char* path, mode_t mode, fuse_file_info* fi) {
            if (self().refusesName(path)) return -self().behaviour_.nameRefusal;
            const int fd = ::open(self().real(path).c_str(), fi->flags | O_CLOEXEC, mode);
            if (fd < 0) return -errno;
            fi->fh = uint64_t(fd);
            return 0;
        };
        ops.open = [](const char* path, fuse_file_info* fi) {
            const int fd = ::open(self().real(path).c_str(), fi->flags | O_CLOEXEC);
            if (fd < 0) return -errno;
            fi->fh = uint64_t(fd);
            return 0;
        };
        ops.read = [](const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
            return result(int(::pread(int(fi->fh), buffer, size, offset)));
        };
        ops.write = [](const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
            return result(int(::pwrite(int(fi->fh), buffer, size, offset)));
        };
        ops.statfs = [](const char* path, struct statvfs* st) {
            return result(::statvfs(self().real(path).c_str(), st));
        };
        ops.flush = [](const char*, fuse_file_info*) { return 0; };
        ops.release = [](const char*, fuse_file_info* fi) {
            ::close(int(fi->fh));
            return 0;
        };
        ops.fsync = [](const char*, int dataOnly, fuse_file_info* fi) {
            FuseDisk& disk = self();
            ++disk.syncsBegun_;
            std::this_thread::sleep_for(disk.behaviour_.slowSyncs);
            const int answer = result(dataOnly ? ::fdatasync(int(fi->fh)) : ::fsync(int(fi->fh)));
            ++disk.syncs_;
            return answer;
        };
        ops.flock = [](const char*, fuse_file_info* fi, int op) {
            FuseDisk& disk = self();
            std::this_thread::sleep_for(disk.behaviour_.slowLocks);
            ++disk.locks_;
            return result(::flock(int(fi->fh), op));
        };
        return ops;
    }

    std::string mountpoint_, backing_;
    Behaviour behaviour_;
    fuse* fuse_ = nullptr;
    std::thread loop_;
    bool mounted_ = false;
    std::atomic<int> listings_{0}, locks_{0}, syncsBegun_{0}, syncs_{0};
};

}  // namespace velorin::test
