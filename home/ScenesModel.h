// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scene strip of the home screen: the scenes (the add tile last), the
// source pickers it offers, the bindings the frame road checks each frame
// against, and the scene check that gives a phone's or camera's first frame
// its scene. The controller owns it and makes the scenes; views bind to it.
//
// Main thread only, like the scenes it lists.

#include <QMetaObject>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Channel.h"
#include "home/Published.h"
#include "home/SceneBindings.h"
#include "home/ScenesItem.h"

namespace velorin {

using SceneList = std::vector<ScenesItemRef>;

class ScenesModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(velorin::SceneList scenes READ scenes WRITE setScenes NOTIFY scenesChanged)
    Q_PROPERTY(bool showAddCamera READ showAddCamera WRITE setShowAddCamera NOTIFY showAddCameraChanged)
    Q_PROPERTY(bool showSelectLocalCamera READ showSelectLocalCamera WRITE setShowSelectLocalCamera NOTIFY
                   showSelectLocalCameraChanged)
    Q_PROPERTY(bool showSelectPhoneCamera READ showSelectPhoneCamera WRITE setShowSelectPhoneCamera NOTIFY
                   showSelectPhoneCameraChanged)

public:
    struct Hooks {
        // Receives the scenes' bindings whenever the list or a scene's channel
        // or selection changes.
        std::function<void(const std::vector<SceneBindings::Scene>&, bool anySelected)> bindings;
        // Receives, with the bindings, the channel id of the selected
        // scene's source (none: no scene selected, or it has no source); of
        // several selected, the one selected last.
        std::function<void(const std::optional<std::string>& channelId)> currentSource;
        // Makes a scene for a source no scene holds (queued into the list).
        std::function<ScenesItemRef()> newScene;
        // The scene check selected a scene of this source type.
        std::function<void(uint64_t sourceType)> selected;
        // The scene check bound a scene to a new link (after the selection).
        std::function<void(const ScenesItem& scene)> bound;
    };

    explicit ScenesModel(Hooks hooks, QObject* parent = nullptr);
    ~ScenesModel() override;

    // Follows the scene's channel and selection into the bindings, and its
    // shown state into sceneChanged.
    void watchScene(const ScenesItemRef& scene, bool shown);
    bool anySceneSelected() const;
    // The scene whose source is the current one: the selected scene (of
    // several, the one selected last); none when no scene is selected.
    ScenesItemRef currentScene() const;

    // The full scene check of one frame of `channel`: the scenes of its device
    // take the channel; a source no scene holds takes the first free scene, or
    // a new one; with no scene selected, the first of them becomes it. Each
    // scene that took the channel is then told to the bound hook.
    void checkScene(const Channel& channel);

    // Tells the bindings hook the scenes as they are now; `pending` is a
    // scene made for a source whose insertion is still queued.
    void refreshSceneBindings(const ScenesItemRef& pending = nullptr);

    VELORIN_PUBLISHED(SceneList, scenes, setScenes);
    VELORIN_PUBLISHED(bool, showAddCamera, setShowAddCamera) = false;
    VELORIN_PUBLISHED(bool, showSelectLocalCamera, setShowSelectLocalCamera) = false;
    VELORIN_PUBLISHED(bool, showSelectPhoneCamera, setShowSelectPhoneCamera) = false;

Q_SIGNALS:
    void scenesChanged();
    void showAddCameraChanged();
    void showSelectLocalCameraChanged();
    void showSelectPhoneCameraChanged();
    // A listed scene's title, picture, source or selection changed (queued).
    void sceneChanged();

private:
    Hooks hooks_;
    std::vector<QMetaObject::Connection> sceneSubscriptions_;
    // The scene selected last: its source is the current one while it
    // stays selected and listed (or about to be).
    std::weak_ptr<ScenesItem> lastSelected_;
};

}  // namespace velorin
