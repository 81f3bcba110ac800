// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/ScenesModel.h"

#include <algorithm>

namespace velorin {

// Finds or makes the tile for an incoming channel and reports the state of the tiles through
// hooks. checkScene() rebinds tiles of the same device or fills a free one, and the signals this
// sets off lead to refreshSceneBindings(), which rebuilds the bindings from the whole list.
// lastSelected_, kept up by the tiles' selection signals, settles which tile is current when
// several are selected.
ScenesModel::ScenesModel(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {
    // The road's scene bindings follow every change of the list.
    QObject::connect(this, &ScenesModel::scenesChanged, this, [this] { refreshSceneBindings(); });
}

ScenesModel::~ScenesModel() {
    // Done here because the slots use members that are already destroyed by the time the QObject
    // base would drop the connections.
    for (const auto& connection : sceneSubscriptions_) QObject::disconnect(connection);
}

void ScenesModel::watchScene(const ScenesItemRef& scene, bool shown) {
    // A scene watched without this still feeds the bindings, but its changes do not raise
    // sceneChanged.
    if (shown)
        for (auto signal : {&ScenesItem::titleChanged, &ScenesItem::frameChanged, &ScenesItem::hasSourceChanged,
                            &ScenesItem::selectedChanged, &ScenesItem::selectElementChanged})
            sceneSubscriptions_.push_back(
                QObject::connect(scene.get(), signal, this, &ScenesModel::sceneChanged, Qt::QueuedConnection));
    // Changes made on the main thread reach the road's bindings in the same
    // task; a change made elsewhere is carried over by the queue.
    sceneSubscriptions_.push_back(
        QObject::connect(scene.get(), &ScenesItem::channelChanged, this, [this] { refreshSceneBindings(); }));
    // The connection holds the scene weakly; a strong reference would let the scene own itself
    // through its own signal.
    sceneSubscriptions_.push_back(QObject::connect(
        scene.get(), &ScenesItem::selectedChanged, this, [this, weak = std::weak_ptr<ScenesItem>(scene)] {
            // Deselecting a tile or selecting the add tile keeps the earlier value. It is set
            // before the refresh, which reads it.
            if (auto selected = weak.lock(); selected && selected->selected() && !selected->addScenes())
                lastSelected_ = selected;
            refreshSceneBindings();
        }));
}

bool ScenesModel::anySceneSelected() const {
    // The add tile counts here too, unlike in currentScene().
    return std::any_of(scenes().begin(), scenes().end(), [](const ScenesItemRef& s) { return s->selected(); });
}

void ScenesModel::refreshSceneBindings(const ScenesItemRef& pending) {
    std::vector<SceneBindings::Scene> bindings;
    bool selected = false;
    const ScenesItemRef last = lastSelected_.lock();
    ScenesItemRef current;  // the first selected, unless the last selected is there
    const auto add = [&](const ScenesItemRef& scene) {
        const Channel own = scene->channel();
        bindings.push_back({own.deviceIdentifer, own.channelIdentifer});
        // With A and B selected in that order, A is current unless B was selected last.
        // currentScene() uses the same rule and has to stay in step with it.
        if (scene->selected() && !scene->addScenes() && (!current || scene == last)) current = scene;
        selected = selected || scene->selected();
    };
    // No pending scene counts as listed, so a null is not added; a pending scene already in the
    // list is not added twice.
    bool pendingListed = !pending;
    for (const auto& scene : scenes()) {
        add(scene);
        pendingListed = pendingListed || scene == pending;
    }
    if (!pendingListed) add(pending);
    if (hooks_.bindings) hooks_.bindings(bindings, selected);
    if (hooks_.currentSource)
        hooks_.currentSource(current ? channelIdOf(current->channel()) : std::optional<std::string>());
}

ScenesItemRef ScenesModel::currentScene() const {
    const ScenesItemRef last = lastSelected_.lock();
    ScenesItemRef current;
    for (const auto& scene : scenes())
        if (scene->selected() && !scene->addScenes() && (!current || scene == last)) current = scene;
    return current;
}

void ScenesModel::checkScene(const Channel& channel) {
    SceneList matches;
    for (const auto& scene : scenes())
        if (scene->channel().deviceIdentifer == channel.deviceIdentifer) matches.push_back(scene);

    // A new source does not take the selection away from a tile that has it.
    const auto select = [&](const ScenesItemRef& scene) {
        if (anySceneSelected()) return;
        scene->setSelected(true);
        if (hooks_.selected) hooks_.selected(scene->channel().sourceType);
    };
    if (matches.empty()) {
        ScenesItemRef free;
        for (const auto& scene : scenes()) {
            const Channel own = scene->channel();
            // The ids alone are not enough: disconnect() clears them at once but hasSource in a
            // later task, so a tile is not reused before that task has run, which would wipe its
            // new source's state.
            if (own.deviceIdentifer.empty() && own.channelIdentifer.empty() && !scene->hasSource() &&
                !scene->addScenes()) {
                free = scene;
                break;
            }
        }
        if (!free && hooks_.newScene) free = hooks_.newScene();
        if (!free) return;
        // Bound before it is selected, so that activate() hands the adjust service the new
        // channel.
        free->setSource(channel);
        select(free);
        // A new scene joins the list with a queued task: the next frames of
        // its source pass the road without a wait all the same.
        refreshSceneBindings(free);
        if (hooks_.bound) hooks_.bound(*free);
        return;
    }
    SceneList rebound;
    for (const auto& match : matches) {
        // Tiles already on this channel are left out, so they get neither a new setSource() nor
        // the bound hook.
        if (match->channel().channelIdentifer == channel.channelIdentifer) continue;
        match->setSource(channel);
        rebound.push_back(match);
    }
    // Selected after the rebinding, so the adjust service and the selected hook see the new
    // channel.
    select(matches.front());
    if (hooks_.bound)
        for (const auto& scene : rebound) hooks_.bound(*scene);
}

}  // namespace velorin
