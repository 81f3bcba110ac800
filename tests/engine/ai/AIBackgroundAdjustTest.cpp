// SPDX-License-Identifier: GPL-3.0-or-later
// The AI background effect with the shared runner and the real low-quality
// model: recurrent state, reloads, sharing, blur modes and failures.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/ai/AIAjsutLabel.h"
#include "engine/ai/AIBackgroundAdjust.h"
#include "engine/adjust/AdjustEngineManager.h"
#include "engine/adjust/AdjustSequence.h"
#include "engine/ai/TestFrames.h"
#include "platform/log/Log.h"
#include "support/TempHome.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;

// Runs a photo through the AI background effect and checks the cut-out, the model's carried state,
// the sharing of one runner and the handling of bad settings. Results come from worker threads, so
// the collector locks its lists, fills them together, and one index always means one result. A
// test makes an effect, sets action, label and change flag, then offers frames and waits; the
// detector's counters tell how often a model was loaded and how many predictions had earlier state
// to start from. The effects share a runner through AdjustEngineManager, so each test has to
// release its effects before the next one counts references.
class Results : public AdjustResultDelegate {
public:
    void adjustResultWithSender(const IAdjust& sender, const ChannelRef& channel,
                                const media::PixelBufferRef& buffer) override {
        std::lock_guard lock(mutex_);
        senders_.push_back(&sender);
        channels_.push_back(channel);
        buffers_.push_back(buffer);
        changed_.notify_all();
    }
    // The predicate looks at the total, so a result that arrived before the call is not missed.
    // False means that 10 seconds went by without enough results.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return buffers_.size() >= count; });
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return buffers_.size();
    }
    media::PixelBufferRef buffer(std::size_t i) const {
        std::lock_guard lock(mutex_);
        return buffers_.at(i);
    }
    const IAdjust* sender(std::size_t i) const {
        std::lock_guard lock(mutex_);
        return senders_.at(i);
    }
    ChannelRef channel(std::size_t i) const {
        std::lock_guard lock(mutex_);
        return channels_.at(i);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<const IAdjust*> senders_;
    std::vector<ChannelRef> channels_;
    std::vector<media::PixelBufferRef> buffers_;
};

class AIBackground : public ::testing::Test {
protected:
    // The runners' workers end before the test does: a worker still inside
    // the inference library when the process exits would crash it.
    void TearDown() override {
        // Every effect is removed before any waiting, since a shared runner is only stopped by its
        // last holder. Effects that a test has removed already can be removed again without harm.
        for (auto& e : effects) e->removeAdjust();
        // One deadline covers all runners, so a stuck worker delays the teardown by about 10
        // seconds in total, not for each runner.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (auto& runner : runners)
            while ((runner->sequnceTask()->workerActive() || runner->visio()->sequenceTask()->workerActive()) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
    }
    std::shared_ptr<AIBackgroundAdjust> makeEffect() {
        auto effect = std::make_shared<AIBackgroundAdjust>(AdjustSequence::aiBackground);
        effect->setDelegate(results);
        effect->prepareAdjust();
        effects.push_back(effect);
        // This reference keeps the runner reachable after the effects have let go of it, so that
        // TearDown() can still ask about its workers.
        runners.push_back(effect->qdDetector());
        return effect;
    }
    static void setLabel(AIBackgroundAdjust& effect, AdjustAction action, float blur,
                         ModelResolutionQuality quality = ModelResolutionQuality::low) {
        effect.adjustMetadata()->setAdjustAction(action);
        effect.adjustMetadata()->setAdjustLabel(std::make_shared<AIAjsutLabel>(blur, quality));
        // The flag is raised last, when action and label are both in place.
        effect.adjustMetadata()->setValueChanged(true);
    }
    // One frame through the effect, waiting for its result.
    media::PixelBufferRef process(AIBackgroundAdjust& effect, const media::PixelBufferRef& frame) {
        // The count taken before the frame is offered is the index its result will get. This holds
        // only while no earlier frame is still being worked on.
        const std::size_t before = results->count();
        effect.adjustWithChannel(channel, frame);
        if (!results->waitFor(before + 1)) return nullptr;
        return results->buffer(before);
    }

    test::TempHome home;
    std::shared_ptr<Results> results = std::make_shared<Results>();
    ChannelRef channel = std::make_shared<Channel>(Channel{9, "camera", "channel-1", "Camera"});
    std::vector<std::shared_ptr<AIBackgroundAdjust>> effects;
    std::vector<std::shared_ptr<QDDetector>> runners;
    media::PixelBufferRef photo = test::personPhoto(640, 360);
};

TEST_F(AIBackground, CutsThePersonOutAndFeedsTheStateToTheNextFrame) {
    auto effect = makeEffect();
    setLabel(*effect, AdjustAction::aiRemove, 0.1f);
    auto detector = effect->qdDetector();
    ASSERT_TRUE(detector);
    auto out = process(*effect, photo);
    ASSERT_TRUE(out);
    EXPECT_EQ(results->sender(0), effect.get());
    EXPECT_EQ(results->channel(0), channel);
    ASSERT_EQ(out->width(), 640);
    ASSERT_EQ(out->height(), 360);
    // Alpha: the person kept, the corner cleared (no blur with action 7).
    EXPECT_GT(out->baseAddress()[180 * out->bytesPerRow() + 4 * 290 + 3], 230);
    // Row 5, byte 4 * 5 + 3 = 23 is the alpha of pixel (5, 5). The limits are loose because a
    // model's mask is seldom exactly 0 or 255.
    EXPECT_LT(out->baseAddress()[5 * out->bytesPerRow() + 4 * 5 + 3], 25);
    EXPECT_EQ(detector->predictionCount(), 1u);
    // The first frame has no predecessor and so no state; the second one is the first that can use
    // it.
    EXPECT_EQ(detector->statefulPredictionCount(), 0u);
    ASSERT_TRUE(process(*effect, photo));
    EXPECT_EQ(detector->statefulPredictionCount(), 1u);
}

TEST_F(AIBackground, BlurChangeReloadsButKeepsStateQualityChangeDropsIt) {
    auto effect = makeEffect();
    setLabel(*effect, AdjustAction::aiBlur, 0.0f);
    auto detector = effect->qdDetector();
    ASSERT_TRUE(process(*effect, photo));
    ASSERT_TRUE(process(*effect, photo));
    EXPECT_EQ(detector->modelLoadCount(), 1u);

    // Only the blur differs here. The model is loaded a second time, yet the state of the first
    // two frames is still used.
    setLabel(*effect, AdjustAction::aiBlur, 0.2f);
    auto blurred = process(*effect, photo);
    ASSERT_TRUE(blurred);
    EXPECT_EQ(detector->modelLoadCount(), 2u);
    EXPECT_EQ(detector->statefulPredictionCount(), 2u);  // the third frame still had state
    // Blurred background behind the person: the output is opaque.
    EXPECT_EQ(blurred->baseAddress()[5 * blurred->bytesPerRow() + 4 * 5 + 3], 255);

    setLabel(*effect, AdjustAction::aiBlur, 0.2f, ModelResolutionQuality::mid);
    ASSERT_TRUE(process(*effect, photo));
    EXPECT_EQ(detector->currentQuality(), ModelResolutionQuality::mid);
    EXPECT_EQ(detector->modelWidth(), 640);
    // Of the four predictions, the second and third had state. The first had none yet, and the
    // fourth began anew at the other quality.
    EXPECT_EQ(detector->predictionCount(), 4u);
    EXPECT_EQ(detector->statefulPredictionCount(), 2u);  // first frame of the new quality: none
}

TEST_F(AIBackground, TheRunnerLivesWhileAnyEffectHoldsIt) {
    auto first = makeEffect();
    auto second = makeEffect();
    auto runner = AdjustEngineManager::shared().qDDetector();
    ASSERT_TRUE(runner);
    EXPECT_EQ(first->qdDetector(), runner);
    // The manager is shared by the whole process, so the count is 2 only if earlier tests gave
    // back their references.
    EXPECT_EQ(AdjustEngineManager::shared().aiReferCount(), 2);
    // The runner reports through the effect prepared last.
    EXPECT_EQ(runner->delegate().get(), static_cast<InferenceOutputDelegate*>(second.get()));
    // Takes the count from 2 to 1, which must leave the runner and its queue working for the
    // second effect.
    first->removeAdjust();
    EXPECT_EQ(AdjustEngineManager::shared().qDDetector(), runner);
    EXPECT_TRUE(runner->sequnceTask()->running());
    second->removeAdjust();
    // The manager has dropped its runner, while the local pointer keeps the object alive so that
    // both of its queues can be checked.
    EXPECT_FALSE(AdjustEngineManager::shared().qDDetector());
    EXPECT_FALSE(runner->sequnceTask()->running());
    EXPECT_FALSE(runner->visio()->sequenceTask()->running());
    // Removing again releases nothing more.
    first->removeAdjust();
    EXPECT_EQ(AdjustEngineManager::shared().aiReferCount(), 0);
}

struct ModeCase {
    // Also becomes the suffix of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* label;
    AdjustAction action;
    float blur;
    // The blur that should reach the runner's visio(), which differs from the label's blur when
    // the action is not aiBlur.
    float expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in messages; otherwise
// it would print the raw bytes of the struct.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.label; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from AIBackground.
class AIBackgroundMode : public AIBackground, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(AIBackgroundMode, OnlyTheBlurActionBlurs) {
    auto effect = makeEffect();
    setLabel(*effect, GetParam().action, GetParam().blur);
    effect->adjustWithChannel(channel, photo);
    // Read without waiting for a result: the setting is applied before adjustWithChannel()
    // returns. The float is passed on without arithmetic, so an exact comparison works.
    EXPECT_EQ(effect->qdDetector()->visio()->blur(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, AIBackgroundMode,
                         ::testing::Values(ModeCase{"removeWithBlurLabel", AdjustAction::aiRemove, 0.1f, 0.0f},
                                           ModeCase{"blurZero", AdjustAction::aiBlur, 0.0f, 0.0f},
                                           ModeCase{"blurSet", AdjustAction::aiBlur, 0.3f, 0.3f},
                                           ModeCase{"otherAction", AdjustAction::zoom, 0.3f, 0.0f}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(AIBackground, AnotherLabelMeansLowQualityAndNoBlur) {
    auto effect = makeEffect();
    setLabel(*effect, AdjustAction::aiBlur, 0.5f, ModelResolutionQuality::mid);
    effect->adjustWithChannel(channel, photo);
    // Makes sure that mid was really in use, so that low further down is a change and not just the
    // starting value.
    ASSERT_EQ(effect->qdDetector()->currentQuality(), ModelResolutionQuality::mid);
    // An integer in place of an AIAjsutLabel carries neither quality nor blur, so both fall back
    // although the action is still aiBlur.
    effect->adjustMetadata()->setAdjustLabel(int64_t{3});
    effect->adjustMetadata()->setValueChanged(true);
    effect->adjustWithChannel(channel, photo);
    EXPECT_EQ(effect->qdDetector()->currentQuality(), ModelResolutionQuality::low);
    EXPECT_EQ(effect->qdDetector()->visio()->blur(), 0.0f);
}

TEST_F(AIBackground, AMissingArchiveGivesNoFramesAndOneLogLine) {
    const std::string resources = home.path() + "/empty-resources";
    std::filesystem::create_directories(resources);
    std::ofstream(resources + "/Info.json") << R"({"MLModelArchivePassword": "0123456789abcdef"})";
    // A std::string must not be built from a null pointer, which getenv() returns for an unset
    // variable.
    const std::string saved = std::getenv("VELORIN_RESOURCES") ? std::getenv("VELORIN_RESOURCES") : "";
    // Set before the effect is made, so that the lookup of the model already uses the folder
    // without archives.
    setenv("VELORIN_RESOURCES", resources.c_str(), 1);
    log::Capture capture;
    auto effect = makeEffect();
    // Several frames with pauses give the runner the chance to fail more than once; the log must
    // still get a single line.
    for (int i = 0; i < 3; ++i) {
        effect->adjustWithChannel(channel, photo);
        std::this_thread::sleep_for(50ms);
    }
    setenv("VELORIN_RESOURCES", saved.c_str(), 1);
    EXPECT_EQ(results->count(), 0u);
    // Together with the exact match below, this shows that the missing archive is the only thing
    // logged about QD.
    EXPECT_EQ(capture.countContaining("QD"), 1u);
    EXPECT_EQ(capture.count("QD model archive missing: PersonSegmentL.zip"), 1u);
}

// A phone that comes back comes on a new link: its results go out with the
// new link's channel, not that of the effect's first frame.
TEST_F(AIBackground, EachResultGoesWithItsOwnFramesChannel) {
    auto effect = makeEffect();
    setLabel(*effect, AdjustAction::aiBlur, 0.1f);
    auto relinked = std::make_shared<Channel>(Channel{3, "127.0.0.2", "channel-2", "Phone"});
    ASSERT_TRUE(process(*effect, photo));
    const std::size_t before = results->count();
    // Offered directly, because process() always uses the fixture's own channel.
    effect->adjustWithChannel(relinked, photo);
    ASSERT_TRUE(results->waitFor(before + 1));
    EXPECT_EQ(results->channel(0), channel);
    EXPECT_EQ(results->channel(before), relinked);
    // Going back to the first link shows that the channel follows each frame and not the latest
    // change. The three results have the indexes 0, 1 and 2, with before being 1.
    ASSERT_TRUE(process(*effect, photo));
    EXPECT_EQ(results->channel(before + 1), channel);
}

TEST_F(AIBackground, ResultsAfterRemovalAreDropped) {
    auto effect = makeEffect();
    effect->adjustWithChannel(channel, photo);
    // Comes straight after the offer, so the frame may still be waiting or in the model when the
    // effect is removed.
    effect->removeAdjust();
    EXPECT_FALSE(effect->channel());
    // Leaves time for a late result to arrive; without the pause, a count of zero would prove
    // little.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(results->count(), 0u);
}

}  // namespace
}  // namespace velorin
