// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Installs, checks and removes the virtual-camera plug-in: the resource
// "velorinvirtualcam.plugin" copied into the plug-in folder, a setting whose
// default is the folder GStreamer programs take their system plug-ins from:
// the first folder of GST_PLUGIN_SYSTEM_PATH_1_0 (or GST_PLUGIN_SYSTEM_PATH)
// when set, else the system's GStreamer plug-in folder. Every change runs as
// one argument vector through platform/privileged (pkexec, or directly when
// the folder is writable), never as a shell string.
//
// A copy is whole when its version file names a version and its library
// (Contents/Linux/libgstvelorinvirtualcam.so) is a shared library this
// computer can load (SharedLibraryFile). A copy that is not (an interrupted
// install leaves one) is replaced like one of another version; only a whole
// shipped bundle is installed, and an installation succeeds only when the
// installed copy is whole afterwards.
//
// The audio-driver members are kept for the two HAL drivers; none ship with
// this build, so they report that and run nothing.

#include <optional>
#include <string>
#include <vector>

namespace velorin {

class OXDriveInstaller {
public:
    static constexpr const char* kPluginName = "velorinvirtualcam.plugin";
    static constexpr const char* kVersionKey = "CFBundleShortVersionString";
    static constexpr const char* kInfoPlist = "Contents/Info.plist";
    static constexpr const char* kLibrary = "Contents/Linux/libgstvelorinvirtualcam.so";
    static constexpr const char* kMicrophoneDriver = "Velorin Microphone.driver";
    static constexpr const char* kSpeakerDriver = "Velorin Speaker.driver";

    // The plug-in folder setting; empty restores the default.
    static std::string pluginFolder();
    static void setPluginFolder(std::string folder);
    static std::string installedPluginPath();
    // The audio-driver folder setting; empty restores the default.
    static std::string audioDriverFolder();
    static void setAudioDriverFolder(std::string folder);

    static bool canUninstallCamera();
    static bool buildIsNeedInstallCamera();
    // `why` (when given) is set to the reason of a NO, in a few words.
    static bool installVirtualCamera(std::string* why = nullptr);
    static bool buildUninstallCamera(std::string* why = nullptr);
    // Nothing when the plug-in bundle at `bundlePath` is whole, else why not.
    static std::optional<std::string> bundleFault(const std::string& bundlePath);

    // The commands the operations run (exposed for tests).
    static std::vector<std::string> installCommand(const std::string& resourcePlugin);
    static std::vector<std::string> uninstallCommand(const std::string& installedPath);

    // "CFBundleShortVersionString" of the plist at `path`; empty when the file
    // is unreadable or the key is missing or not a string.
    static std::string versionAt(const std::string& infoPlistPath);

    static bool buildInitVirtualMicrophone();
    static bool installVirtualAudioHAL();
    static void initVirtualMicrophone();
    static bool buildIsNeedInstallMicrophone();
    static bool canUninstallMicrophone();
    static bool canUninstallSpeaker();
    static bool buildUninstallMicrophone();
    static bool buildUninstallSpeaker();
};

}  // namespace velorin
