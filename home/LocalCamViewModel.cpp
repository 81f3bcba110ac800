// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/LocalCamViewModel.h"

#include "sources/capture/CaptureDevices.h"
#include "sources/capture/WebcamService.h"

namespace velorin {

namespace {

// Builds the local camera list from the capture devices and gives every item a picture by its
// name. refresh() takes the devices, passes over null entries and the application's own camera,
// asks iconForDevice() for each picture and sets the finished list in one step.
struct Icon {
    const char* nameContains;
    const char* asset;
};

// In this order; the first match decides.
constexpr Icon kIcons[] = {
    {"mmhmm", "im_camera_mmhmm"},   {"OBS", "im_camera_obs"},         {"epoccam", "m_camera_epoccam"},
    {"XSplit", "im_camera_vcam"},   {"Many", "im_camera_many"},       {"soom", "im_camera_soom"},
    {"spotlight", "im_camera_spotlight"},
};
constexpr const char* kOtherIcon = "im_camera_noiphone";

}  // namespace

void LocalCamViewModel::iconForDevice(LocalCameraItem& item, const std::string& name) {
    for (const auto& icon : kIcons) {
        // A match anywhere in the name counts: "OBS Virtual Camera" gets im_camera_obs, while "obs
        // cam" matches no entry and ends with kOtherIcon.
        if (name.find(icon.nameContains) != std::string::npos) {
            item.thumbnailUrl = icon.asset;
            return;
        }
    }
    item.thumbnailUrl = kOtherIcon;
}

void LocalCamViewModel::refresh() {
    WebcamService::shared();
    const auto devices = CaptureDevices::videoDevices();
    setLocalCameras({});
    LocalCameraList items;
    for (const auto& device : devices) {
        if (!device) continue;
        const std::string& name = device->localizedName;
        // Our own virtual camera: feeding it back in would loop the output.
        if (name.find("Velorin") != std::string::npos) continue;
        auto item = std::make_shared<LocalCameraItem>();
        item->cameraName = name;
        iconForDevice(*item, name);
        // LocalCameraItem::select() posts this id as the source to start.
        item->monikerString = device->uniqueID;
        items.push_back(std::move(item));
    }
    setLocalCameras(std::move(items));
}

}  // namespace velorin
