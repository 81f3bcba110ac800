// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/virtualcam/OXDriveInstaller.h"

#include <plist/plist.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "engine/virtualcam/SharedLibraryFile.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"
#include "platform/privileged/Privileged.h"

#ifndef VELORIN_GST_PLUGIN_DIR
#define VELORIN_GST_PLUGIN_DIR "/usr/lib/x86_64-linux-gnu/gstreamer-1.0"
#endif

namespace velorin {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxPlistSize = 1 << 20;
constexpr const char* kDefaultAudioDriverFolder = "/usr/lib/velorin/hal-plugins";

std::mutex settingsMutex;
std::string pluginFolderSetting;
std::string audioFolderSetting;

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The resource "velorinvirtualcam" of type "plugin": a folder among the resources.
std::optional<std::string> resourcePlugin() {
    const std::string folder = bundle::resourcesFolder();
    if (folder.empty()) return std::nullopt;
    const fs::path path = fs::path(folder) / OXDriveInstaller::kPluginName;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec))) return std::nullopt;
    return path.string();
}

std::string errorText(const privileged::Result& result) {
    return result.errorMessage.empty() ? "(null)" : result.errorMessage;
}

// The same for the person: the command's last words, or its exit code.
std::string failureText(const privileged::Result& result) {
    std::string text = result.errorMessage;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text.empty() ? "the command ended with code " + std::to_string(result.exitCode) : text;
}

bool failWith(std::string* why, std::string reason) {
    if (why) *why = std::move(reason);
    return false;
}

// The first folder of GStreamer's own system plug-in path, when the
// environment sets one (the versioned name first, as GStreamer reads them).
std::optional<std::string> gstreamerSystemFolder() {
    const char* value = std::getenv("GST_PLUGIN_SYSTEM_PATH_1_0");
    if (!value) value = std::getenv("GST_PLUGIN_SYSTEM_PATH");
    if (!value) return std::nullopt;
    const std::string list(value);
    const std::string first = list.substr(0, list.find(':'));
    if (first.empty() || first.front() != '/') return std::nullopt;
    return first;
}

// Runs one command on the plug-in or driver folder `target`.
privileged::Result runOn(const std::vector<std::string>& argv, const std::string& target) {
    return privileged::runner()->run(argv, privileged::needsAdministrator(target));
}

}  // namespace

std::string OXDriveInstaller::pluginFolder() {
    {
        std::lock_guard lock(settingsMutex);
        if (!pluginFolderSetting.empty()) return pluginFolderSetting;
    }
    return gstreamerSystemFolder().value_or(VELORIN_GST_PLUGIN_DIR);
}

void OXDriveInstaller::setPluginFolder(std::string folder) {
    std::lock_guard lock(settingsMutex);
    pluginFolderSetting = std::move(folder);
}

std::string OXDriveInstaller::installedPluginPath() { return (fs::path(pluginFolder()) / kPluginName).string(); }

std::string OXDriveInstaller::audioDriverFolder() {
    std::lock_guard lock(settingsMutex);
    return audioFolderSetting.empty() ? kDefaultAudioDriverFolder : audioFolderSetting;
}

void OXDriveInstaller::setAudioDriverFolder(std::string folder) {
    std::lock_guard lock(settingsMutex);
    audioFolderSetting = std::move(folder);
}

std::string OXDriveInstaller::versionAt(const std::string& infoPlistPath) {
    std::ifstream in(infoPlistPath, std::ios::binary);
    if (!in) return {};
    std::string bytes;
    bytes.resize(kMaxPlistSize + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.empty() || bytes.size() > kMaxPlistSize) return {};
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return {};
    std::string version;
    if (plist_get_node_type(root) == PLIST_DICT) {
        plist_t node = plist_dict_get_item(root, kVersionKey);
        if (node && plist_get_node_type(node) == PLIST_STRING) {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            if (text) version = text;
            std::free(text);
        }
    }
    plist_free(root);
    return version;
}

bool OXDriveInstaller::canUninstallCamera() { return exists(installedPluginPath()); }

std::optional<std::string> OXDriveInstaller::bundleFault(const std::string& bundlePath) {
    std::error_code ec;
    if (!fs::is_directory(fs::status(bundlePath, ec))) return "no plug-in folder";
    if (versionAt(bundlePath + "/" + kInfoPlist).empty()) return std::string(kInfoPlist) + " names no version";
    if (auto fault = SharedLibraryFile::fault(bundlePath + "/" + kLibrary)) return std::string(kLibrary) + ": " + *fault;
    return std::nullopt;
}

bool OXDriveInstaller::buildIsNeedInstallCamera() {
    if (!canUninstallCamera()) return true;
    // A copy that cannot give its element is replaced, whatever its version file says.
    if (const auto fault = bundleFault(installedPluginPath())) {
        log::info("the installed camera plug-in " + installedPluginPath() + " is not whole (" + *fault +
                  "); it is replaced");
        return true;
    }
    const std::string installed = versionAt(installedPluginPath() + "/" + kInfoPlist);
    const auto resource = resourcePlugin();
    const std::string shipped = resource ? versionAt(*resource + "/" + kInfoPlist) : std::string();
    // Any difference replaces the installed copy; an unreadable side counts as different.
    return installed.empty() || shipped.empty() || installed != shipped;
}

std::vector<std::string> OXDriveInstaller::installCommand(const std::string& resource) {
    // rsync makes the folder with its parents, replaces what is there and keeps
    // the plug-in's folder name; "--" keeps any path from reading as an option.
    // Every file is copied: a changed file of the same size and time must not
    // be taken for the installed one. The new files are renamed into place
    // together at the end, so that a copy cut off midway leaves the old ones.
    return {"rsync",  "-a", "--ignore-times", "--delete", "--delay-updates", "--mkpath", "--", resource + "/",
            installedPluginPath() + "/"};
}

std::vector<std::string> OXDriveInstaller::uninstallCommand(const std::string& installedPath) {
    return {"rm", "-rf", "--", installedPath};
}

bool OXDriveInstaller::installVirtualCamera(std::string* why) {
    if (!buildIsNeedInstallCamera()) return true;
    const auto resource = resourcePlugin();
    if (!resource || !exists(*resource)) return failWith(why, "this copy of Velorin ships no camera plug-in");
    // Only a whole bundle is copied: one without its library would install a
    // copy that names the right version and gives no element.
    if (const auto fault = bundleFault(*resource)) {
        log::error("install virtualcamer error:the shipped plug-in " + *resource + " is not whole: " + *fault);
        return failWith(why, "the plug-in this copy of Velorin ships is not whole (" + *fault + ")");
    }
    const auto result = runOn(installCommand(*resource), pluginFolder());
    if (!result.succeeded) {
        log::error("install virtualcamer error:" + errorText(result));
        return failWith(why, failureText(result));
    }
    if (const auto fault = bundleFault(installedPluginPath())) {
        log::error("install virtualcamer error:the installed copy is not whole: " + *fault);
        return failWith(why, "the copy installed there is not whole (" + *fault + ")");
    }
    return true;
}

bool OXDriveInstaller::buildUninstallCamera(std::string* why) {
    const std::string path = installedPluginPath();
    const auto result = runOn(uninstallCommand(path), pluginFolder());
    if (!result.succeeded) {
        log::error("Uninstall virtualcamer error:" + errorText(result));
        return failWith(why, failureText(result));
    }
    return true;
}

bool OXDriveInstaller::buildIsNeedInstallMicrophone() {
    return !(canUninstallMicrophone() && canUninstallSpeaker());
}

bool OXDriveInstaller::canUninstallMicrophone() { return exists(audioDriverFolder() + "/" + kMicrophoneDriver); }

bool OXDriveInstaller::canUninstallSpeaker() { return exists(audioDriverFolder() + "/" + kSpeakerDriver); }

bool OXDriveInstaller::buildInitVirtualMicrophone() {
    if (!buildIsNeedInstallMicrophone()) return true;
    // The drivers ship as archives beside the resources; without them there
    // is nothing to unpack and the installation reports that.
    const std::string resources = bundle::resourcesFolder();
    std::vector<std::string> unpacked;
    for (const char* driver : {kMicrophoneDriver, kSpeakerDriver}) {
        const std::string archive = resources + "/" + driver + ".zip";
        if (resources.empty() || !exists(archive)) continue;
        const auto result =
            privileged::runner()->run({"unzip", "-o", "-d", resources, "--", archive}, false);
        if (result.succeeded) unpacked.push_back(resources + "/" + driver);
    }
    const bool installed = installVirtualAudioHAL();
    for (const auto& path : unpacked) {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    return installed;
}

bool OXDriveInstaller::installVirtualAudioHAL() {
    const std::string resources = bundle::resourcesFolder();
    std::vector<std::string> drivers;
    for (const char* driver : {kMicrophoneDriver, kSpeakerDriver})
        if (!resources.empty() && exists(resources + "/" + driver)) drivers.push_back(resources + "/" + driver);
    if (drivers.empty()) {
        log::error("VirtualAudio HAL Plugin not shipped with velorin");
        return false;
    }
    std::vector<std::string> argv{"rsync", "-a", "--ignore-times", "--mkpath", "--"};
    argv.insert(argv.end(), drivers.begin(), drivers.end());
    argv.push_back(audioDriverFolder() + "/");
    const auto result = runOn(argv, audioDriverFolder());
    if (!result.succeeded) {
        log::error("install VirtualAudio HAL error:" + errorText(result));
        return false;
    }
    initVirtualMicrophone();
    return true;
}

void OXDriveInstaller::initVirtualMicrophone() {
    // Restarts the sound service so that it loads the drivers, trying each
    // form in turn as the other platform's service manager needs.
    const std::string service = "system/com.apple.audio.coreaudiod";
    const std::vector<std::vector<std::string>> commands{
        {"/bin/launchctl", "kickstart", "-kp", service}, {"/bin/launchctl", "kill", "SIGTERM", service},
        {"/bin/launchctl", "kill", "TERM", service},     {"/bin/launchctl", "kill", "15", service},
        {"/bin/launchctl", "kill", "-15", service},      {"/bin/launchctl", "killall", "coreaudiod"}};
    for (const auto& argv : commands) {
        // No administrator prompt for a program this system does not have.
        if (!exists(argv.front())) continue;
        privileged::runner()->run(argv, true);
    }
}

namespace {
bool uninstallDriver(const char* driver) {
    const std::string path = OXDriveInstaller::audioDriverFolder() + "/" + driver;
    const auto result = runOn(OXDriveInstaller::uninstallCommand(path), OXDriveInstaller::audioDriverFolder());
    if (!result.succeeded) {
        log::error("Uninstall virtualmicrophone error:" + errorText(result));
        return false;
    }
    OXDriveInstaller::initVirtualMicrophone();
    return true;
}
}  // namespace

bool OXDriveInstaller::buildUninstallMicrophone() { return uninstallDriver(kMicrophoneDriver); }

bool OXDriveInstaller::buildUninstallSpeaker() { return uninstallDriver(kSpeakerDriver); }

}  // namespace velorin
