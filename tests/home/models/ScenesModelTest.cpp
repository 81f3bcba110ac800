// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/ScenesModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace velorin;

namespace {

// Puts ScenesModel through its paces with the fixture playing the controller: the hooks write down
// which bindings, new scenes and selections the model asks for, and the tests compare those
// records with the scenes themselves. A test assigns the result of makeModel() to the fixture's
// model, hands it scenes through list(), then reports a source with checkScene() or changes a
// scene directly. Bindings reach the hook at once, while sceneChanged is queued and needs
// processEvents(), which is why a single Qt application is shared by the tests.
QCoreApplication& application() {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // are static like the application itself.
    static int argc = 1;
    static char name[] = "home_scenes_model_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

Channel channelOf(std::string device, std::string channel, uint64_t type = 1, std::string name = {}) {
    Channel c;
    c.sourceType = type;
    c.deviceIdentifer = std::move(device);
    c.channelIdentifer = std::move(channel);
    c.deviceName = std::move(name);
    return c;
}

ScenesItemRef makeScene(bool addTile = false) { return ScenesItem::create(addTile, nullptr, {}, nullptr); }

// The controller's side of the model: it records what the model asked for
// and makes scenes as the controller would, queued into the list.
class ScenesModelTest : public ::testing::Test {
protected:
    void SetUp() override { application(); }

    // The newScene hook reaches the model through the fixture's member, not through the object
    // built here, so the result has to be stored in `model` before checkScene() can ask for a
    // scene.
    std::unique_ptr<ScenesModel> makeModel() {
        ScenesModel::Hooks hooks;
        // Each call replaces the whole record, so `bindings` holds the latest report alone; the
        // counter tells whether a call came at all.
        hooks.bindings = [this](const std::vector<SceneBindings::Scene>& scenes, bool anySelected) {
            bindings = scenes;
            selectedBound = anySelected;
            ++bindingCalls;
        };
        // The scene is watched but not put into the list, as if its insertion were still queued.
        // The model therefore has to bind a scene that setScenes() has not yet given it.
        hooks.newScene = [this] {
            auto made = makeScene();
            model->watchScene(made, true);
            madeScenes.push_back(made);
            return made;
        };
        hooks.selected = [this](uint64_t type) { selectedTypes.push_back(type); };
        return std::make_unique<ScenesModel>(std::move(hooks));
    }

    // Scenes are watched before the vector is moved into the model. The second argument is false
    // for the add tile and true for the others.
    void list(std::vector<ScenesItemRef> scenes) {
        for (const auto& s : scenes) model->watchScene(s, !s->addScenes());
        model->setScenes(std::move(scenes));
    }

    // One id for each binding in the order reported; a scene without a source, the add tile
    // included, gives an empty string.
    std::vector<std::string> boundChannels() const {
        std::vector<std::string> ids;
        for (const auto& b : bindings) ids.push_back(b.channelIdentifer);
        return ids;
    }

    std::unique_ptr<ScenesModel> model;
    std::vector<SceneBindings::Scene> bindings;
    bool selectedBound = false;
    int bindingCalls = 0;
    std::vector<ScenesItemRef> madeScenes;
    std::vector<uint64_t> selectedTypes;
};

}  // namespace

TEST_F(ScenesModelTest, TheSceneCheckBindsASourceToTheRightScene) {
    // What the strip holds before a frame of device "cam" on channel "c2"
    // arrives, and what the check must have done afterwards.
    struct Case {
        const char* name;
        std::vector<Channel> before;   // one scene each; an empty device id is a free scene
        std::optional<int> selected;   // the scene selected before
        int madeScenes;                // scenes the controller was asked for
        int bound;                     // the scene that then holds "c2" (made scenes count after the listed)
        bool newlySelected;            // the check selected that scene
    };
    // The rows go from no usable scene to several. In the third, index 0 holds "c9" and is
    // selected, so "c2" goes to the free scene at index 1, no scene is made and the selection
    // stays. In the last there is no free scene: one is made, and it counts as index 1 after the
    // single listed one.
    const std::vector<Case> cases{
        {"only the add tile: a new scene, selected", {}, std::nullopt, 1, 0, true},
        {"a free scene takes the source", {Channel{}}, std::nullopt, 0, 0, true},
        {"a free scene behind a bound one", {channelOf("other", "c9"), Channel{}}, 0, 0, 1, false},
        {"the device's scene follows its new channel", {channelOf("cam", "c1")}, std::nullopt, 0, 0, true},
        {"a selected scene elsewhere stays selected", {channelOf("other", "c9")}, 0, 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model for each row keeps the scenes and bindings of the row before out of this
        // one.
        model = makeModel();
        madeScenes.clear();
        selectedTypes.clear();
        std::vector<ScenesItemRef> listed;
        for (const auto& source : c.before) {
            auto s = makeScene();
            if (!source.deviceIdentifer.empty()) s->setSource(source);
            listed.push_back(s);
        }
        // Selected before the scene is watched, so the model has to learn of it from the scene's
        // state, not from a change.
        if (c.selected) listed[*c.selected]->setSelected(true);
        listed.push_back(makeScene(true));
        // Passes a copy, so `listed` can still be indexed below.
        list(listed);

        model->checkScene(channelOf("cam", "c2", 4, "Camera"));

        EXPECT_EQ(static_cast<int>(madeScenes.size()), c.madeScenes);
        // The add tile was pushed last and is left out here, so that `bound` counts the ordinary
        // scenes first and the made ones after them.
        std::vector<ScenesItemRef> all(listed.begin(), listed.end() - 1);
        all.insert(all.end(), madeScenes.begin(), madeScenes.end());
        // Stops the test before the indexing below if the expected scene was never made.
        ASSERT_LT(c.bound, static_cast<int>(all.size()));
        const auto& bound = all[c.bound];
        EXPECT_EQ(bound->channel().channelIdentifer, "c2");
        EXPECT_EQ(bound->channel().deviceIdentifer, "cam");
        EXPECT_TRUE(bound->hasSource());
        EXPECT_EQ(bound->selected(), c.newlySelected || (c.selected && *c.selected == c.bound));
        // The hook gets the source's type, 4 here, once when the check selects a scene and not at
        // all when another selection stands.
        EXPECT_EQ(selectedTypes, c.newlySelected ? std::vector<uint64_t>{4} : std::vector<uint64_t>{});
        // The road knows the binding at once, a scene still queued for the list included.
        const auto ids = boundChannels();
        EXPECT_NE(std::find(ids.begin(), ids.end(), "c2"), ids.end());
        EXPECT_TRUE(selectedBound);
        // The add tile is never taken.
        EXPECT_FALSE(listed.back()->hasSource());
    }
}

// Two scenes share the device "cam", so both move from "c1" to "c2". With nothing selected before,
// the check selects one of them, not both.
TEST_F(ScenesModelTest, AllScenesOfADeviceFollowItsChannelAndOnlyTheFirstIsSelected) {
    model = makeModel();
    auto first = makeScene();
    auto second = makeScene();
    first->setSource(channelOf("cam", "c1"));
    second->setSource(channelOf("cam", "c1"));
    list({first, second, makeScene(true)});
    model->checkScene(channelOf("cam", "c2", 2));
    EXPECT_EQ(first->channel().channelIdentifer, "c2");
    EXPECT_EQ(second->channel().channelIdentifer, "c2");
    EXPECT_TRUE(first->selected());
    EXPECT_FALSE(second->selected());
    // The third, empty id belongs to the add tile, which is reported with the others.
    EXPECT_EQ(boundChannels(), (std::vector<std::string>{"c2", "c2", ""}));
    EXPECT_TRUE(madeScenes.empty());
}

TEST_F(ScenesModelTest, BindingsFollowTheListAndTheScenesChannelsAndSelection) {
    model = makeModel();
    auto one = makeScene();
    list({one, makeScene(true)});
    EXPECT_EQ(boundChannels(), (std::vector<std::string>{"", ""}));
    EXPECT_FALSE(selectedBound);

    one->setSource(channelOf("phone", "p1"));
    EXPECT_EQ(boundChannels(), (std::vector<std::string>{"p1", ""}));
    one->setSelected(true);
    EXPECT_TRUE(selectedBound);
    one->disconnect();
    EXPECT_EQ(boundChannels(), (std::vector<std::string>{"", ""}));

    // An empty list is reported as well: the hook gets no scenes and no selection, although `one`
    // had been selected earlier.
    model->setScenes({});
    EXPECT_TRUE(bindings.empty());
    EXPECT_FALSE(selectedBound);
}

TEST_F(ScenesModelTest, ShownScenesAnnounceTheirChangesQueuedAndTheAddTileDoesNot) {
    model = makeModel();
    auto shown = makeScene();
    auto addTile = makeScene(true);
    list({shown, addTile});
    int changes = 0;
    QObject::connect(model.get(), &ScenesModel::sceneChanged, [&] { ++changes; });
    shown->setTitle("Desk");
    EXPECT_EQ(changes, 0);  // queued: never inside the scene's own setter
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);
    addTile->setTitle("+");
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);
}

TEST_F(ScenesModelTest, AGoneModelNoLongerHearsItsScenes) {
    model = makeModel();
    auto kept = makeScene();
    list({kept, makeScene(true)});
    // Counted before the model goes, so a report made during its destruction would fail the test
    // too.
    const int before = bindingCalls;
    model.reset();
    kept->setSource(channelOf("cam", "c1"));
    kept->setSelected(true);
    kept->setTitle("after");
    // Delivers whatever was still queued, so that a late call to the hook would show in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(bindingCalls, before);
}

TEST_F(ScenesModelTest, ThePickerFlagsArePublishedWithEveryWrite) {
    model = makeModel();
    struct Flag {
        const char* name;
        void (ScenesModel::*set)(bool);
        // The getters return a const reference, and a member pointer's type has to match that
        // exactly.
        const bool& (ScenesModel::*get)() const;
        void (ScenesModel::*changed)();
    };
    for (const Flag& flag : {Flag{"showAddCamera", &ScenesModel::setShowAddCamera, &ScenesModel::showAddCamera,
                                  &ScenesModel::showAddCameraChanged},
                             Flag{"showSelectLocalCamera", &ScenesModel::setShowSelectLocalCamera,
                                  &ScenesModel::showSelectLocalCamera, &ScenesModel::showSelectLocalCameraChanged},
                             Flag{"showSelectPhoneCamera", &ScenesModel::setShowSelectPhoneCamera,
                                  &ScenesModel::showSelectPhoneCamera, &ScenesModel::showSelectPhoneCameraChanged}}) {
        SCOPED_TRACE(flag.name);
        int changes = 0;
        auto connection = QObject::connect(model.get(), flag.changed, [&] { ++changes; });
        EXPECT_FALSE((*model.*flag.get)());
        (*model.*flag.set)(true);
        (*model.*flag.set)(true);  // a write that keeps the value counts too
        EXPECT_TRUE((*model.*flag.get)());
        EXPECT_EQ(changes, 2);
        // The lambda refers to this round's `changes`, while the model lives on into the next
        // round, so the connection has to end here.
        QObject::disconnect(connection);
    }
}
