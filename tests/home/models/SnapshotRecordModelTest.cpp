// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/SnapshotRecordModel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velorin {
namespace {

// The signals a report raised, in their order.
class Signals {
public:
    // Each signal is recorded under its own name, so a test can compare the order across signals
    // and not just how often each was raised.
    explicit Signals(SnapshotRecordModel& model) {
        watch(model, &SnapshotRecordModel::recordPlayChanged, "recordPlay");
        watch(model, &SnapshotRecordModel::recordingChanged, "recording");
        watch(model, &SnapshotRecordModel::recordTimeStrChanged, "recordTimeStr");
        watch(model, &SnapshotRecordModel::showSnapshotSuccessTipChanged, "showSnapshotSuccessTip");
        watch(model, &SnapshotRecordModel::showDelayChanged, "showDelay");
        watch(model, &SnapshotRecordModel::delayChanged, "delay");
    }
    std::vector<std::string> raised;

private:
    // The lambda holds `this` and the connection has no context object, so it lasts as long as the
    // model: this object must stay in place while the model can still raise signals.
    void watch(SnapshotRecordModel& model, void (SnapshotRecordModel::*signal)(), const char* name) {
        QObject::connect(&model, signal, [this, name] { raised.push_back(name); });
    }
};

TEST(SnapshotRecordModel, StartsIdleWithTheDefaultCountDown) {
    SnapshotRecordModel model;
    EXPECT_FALSE(model.recording());
    EXPECT_FALSE(model.recordPlay());
    EXPECT_EQ(model.recordTimeStr(), "00:00:00");
    EXPECT_FALSE(model.showDelay());
    EXPECT_EQ(model.delay(), "5");
    EXPECT_FALSE(model.showSnapshotSuccessTip());
}

// Each report is checked twice, by the values it leaves and by its place in the recorded signals.
TEST(SnapshotRecordModel, EachReportBecomesItsPublishedStateAndSignals) {
    SnapshotRecordModel model;
    Signals seen(model);

    model.recordStateChanged(true, false);  // recording, paused for its count-down
    EXPECT_TRUE(model.recording());
    EXPECT_FALSE(model.recordPlay());
    model.recordTimeChanged("00:01:27");
    EXPECT_EQ(model.recordTimeStr(), "00:01:27");
    model.countDownChanged("3", true);
    EXPECT_EQ(model.delay(), "3");
    EXPECT_TRUE(model.showDelay());
    // The order is part of the check: the count-down text is published before the flag that shows
    // it, so whoever reacts to showDelay already finds "3".
    EXPECT_EQ(seen.raised, (std::vector<std::string>{"recording", "recordPlay", "recordTimeStr", "delay", "showDelay"}));

    // Every end of a snapshot shows the notice, which already says how it ended.
    using Outcome = SnapshotResult::Outcome;
    for (const auto outcome : {Outcome::saved, Outcome::notWritten, Outcome::nothingToSave}) {
        const SnapshotResult result{outcome, "/tmp/a.png", outcome == Outcome::notWritten ? "No space left on device" : ""};
        // Lowered before the connection is made, so each outcome starts without the notice and
        // this write is not observed.
        model.setShowSnapshotSuccessTip(false);
        bool resultFirst = false;
        // Compares inside the signal, because a look after snapshotFinished() could not tell
        // whether the result was stored before the notice was raised.
        const auto connection = QObject::connect(&model, &SnapshotRecordModel::showSnapshotSuccessTipChanged,
                                                 [&] { resultFirst = model.snapshotResult() == result; });
        model.snapshotFinished(result);
        // The lambda refers to variables of this round, which end before the model does.
        QObject::disconnect(connection);
        EXPECT_TRUE(model.showSnapshotSuccessTip());
        EXPECT_TRUE(resultFirst);
    }
}

}  // namespace
}  // namespace velorin
