// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Installs, checks and removes the virtual-camera plug-in: the resource
// "velorinvirtualcam.plugin" copied into the plug-in folder, a setting whose
// default is the system's GStreamer plug-in folder. Every change runs as one
// argument vector through platform/privileged (pkexec, or directly when the
// folder is writable), never as a shell string.
//
// The audio-driver members are kept for the two HAL drivers; none ship with
// this build, so they report that and run nothing.

#include <string>
#include <vector>

namespace velorin {

class OXDriveInstaller {
public:
    static constexpr const char* kPluginName = "velorinvirtualcam.plugin";
    static constexpr const char* kVersionKey = "CFBundleShortVersionString";
    static constexpr const char* kMicrophoneDriver = "Velorin Microphone.driver";
    static constexpr const char* kSpeakerDriver = "Velorin Speaker.driver";

    // The plug-in folder setting; empty restores the default: the folder
    // $VELORIN_GST_PLUGIN_DIR names, else GStreamer's own.
    static std::string pluginFolder();
    static void setPluginFolder(std::string folder);
    static std::string installedPluginPath();
    // The audio-driver folder setting; empty restores the default.
    static std::string audioDriverFolder();
    static void setAudioDriverFolder(std::string folder);

    static bool canUninstallCamera();
    static bool buildIsNeedInstallCamera();
    static bool installVirtualCamera();
    static bool buildUninstallCamera();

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
