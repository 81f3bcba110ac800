// SPDX-License-Identifier: GPL-3.0-or-later
// The tool models' base: which posts reach its hooks, and how often, while it
// registers, after it stops, when registered twice and when it is gone.
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>

#include "core/NotificationDefines.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/notify/NotificationCenter.h"
#include "ui/tools/models/DetailToolBaseViewModel.h"

namespace velorin {
namespace {

// Counts how often a model's two hooks run for posts on the default notification center, and which
// scene the last call carried. The table test puts a fresh model into one registration state per
// case, then posts and drains the main queue before reading the counters. The second test moves
// the drain past the model's destruction, so its counter has to live outside the model.
struct CountingModel : DetailToolBaseViewModel {
    int sceneCalls = 0;
    int resetCalls = 0;
    ScenesItemRef lastScene;
    void onSceneChanged(const ScenesItemRef& scene) override {
        ++sceneCalls;
        lastScene = scene;
    }
    void cameraAllReset() override { ++resetCalls; }
};

void post(const char* name, std::any object = {}) {
    notify::NotificationCenter::defaultCenter().post(name, std::move(object));
}

// Runs the main queue until a round finds nothing, since a delivered block may queue another. The
// limit of eight rounds keeps a block that requeues itself from hanging the test.
void drain() {
    for (int round = 0; round < 8 && dispatch::drainMainQueue() > 0; ++round) {
    }
}

class DetailToolBaseTest : public ::testing::Test {
protected:
    void SetUp() override { dispatch::setMainThread(); }
};

TEST_F(DetailToolBaseTest, HookCountsPerRegistrationState) {
    const ScenesItemRef scene = ScenesItem::create(true, nullptr, {}, nullptr);
    struct Case {
        const char* what;
        void (*prepare)(CountingModel&);
        // Three, not one, for a registered model: a post without a scene still runs the hook, with
        // a null scene.
        int sceneCalls;  // for the three change-scene posts below
        int resetCalls;  // for one camera-all-reset post
    } cases[] = {
        {"registered", [](CountingModel& m) { m.addObservers(); }, 3, 1},
        {"never registered", [](CountingModel&) {}, 0, 0},
        {"after removeObservers",
         [](CountingModel& m) {
             m.addObservers();
             m.removeObservers();
             m.removeObservers();  // a second call does nothing
         },
         0, 0},
        {"registered twice",
         [](CountingModel& m) {
             // Registering twice must not double the counts, so the expected numbers match the
             // single registration.
             m.addObservers();
             m.addObservers();
         },
         3, 1},
        {"shown, hidden, shown",
         [](CountingModel& m) {
             m.addObservers();
             m.removeObservers();
             m.addObservers();
         },
         3, 1},
    };
    for (const auto& c : cases) {
        CountingModel model;
        c.prepare(model);
        post(NotificationDefines::changeScene, scene);
        drain();
        // Checked before the next posts, which overwrite lastScene with null.
        EXPECT_EQ(model.lastScene, c.sceneCalls ? scene : nullptr) << c.what;
        post(NotificationDefines::changeScene);                              // no object
        post(NotificationDefines::changeScene, std::string("not a scene"));  // another object
        post(NotificationDefines::cameraAllReset, scene);                    // its object is not read
        drain();
        EXPECT_EQ(model.sceneCalls, c.sceneCalls) << c.what;
        EXPECT_EQ(model.resetCalls, c.resetCalls) << c.what;
        if (c.sceneCalls) {
            EXPECT_EQ(model.lastScene, nullptr) << c.what << ": the last two posts carry no scene";
        }
        // The observer handles must agree with the counts: set while registered, empty before
        // registration and after removal.
        EXPECT_EQ(bool(model.changeSceneObserver()), c.sceneCalls > 0) << c.what;
        EXPECT_EQ(bool(model.cameraAllResetObserver()), c.resetCalls > 0) << c.what;
    }
}

TEST_F(DetailToolBaseTest, AModelGoneWhileRegisteredIsNeverCalled) {
    int calls = 0;
    struct Model : DetailToolBaseViewModel {
        int* calls;
        void onSceneChanged(const ScenesItemRef&) override { ++*calls; }
        void cameraAllReset() override { ++*calls; }
    };
    auto model = std::make_unique<Model>();
    model->calls = &calls;
    model->addObservers();
    // Posted while it lives, delivered after it is gone.
    post(NotificationDefines::changeScene);
    post(NotificationDefines::cameraAllReset);
    // The order matters: both posts are already made when the model goes, and the drain comes
    // after. A delivery that still used the model would touch freed memory or raise the counter.
    model.reset();
    drain();
    // These posts come after the model is gone, so they test the registration itself and not a
    // delivery already under way.
    post(NotificationDefines::changeScene);
    post(NotificationDefines::cameraAllReset);
    drain();
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace velorin
