// SPDX-License-Identifier: GPL-3.0-or-later
// The filter model against an adjust service of the test's own: the entries
// from the build's looks, choosing and clearing a look, and the marks that
// follow the running look.
#include <gtest/gtest.h>

#include "core/NotificationDefines.h"
#include "tests/ui/tools/models/ToolModelSupport.h"
#include "ui/tools/models/FilterViewModel.h"

namespace velorin::testing {
namespace {

// Drives the filter model through showing, choosing, clearing and scene changes, and checks the
// result in two places: the service's chain of running stages and the marks on the listed items.
// One shared stage carries whichever look is chosen, with the path of the cube file as its label.
// Choosing a look therefore changes the label and adds the stage only if it is not yet running.
// The list exists only between appear and disappear, so tests call appear before they look up an
// item.
class FilterModel : public ::testing::Test {
protected:
    void SetUp() override { own.service->setAdjustChangedDelegate(reports); }
    const std::shared_ptr<FilterAdjust>& stage() const { return own.service->adjustFactory()->effectAdjust; }
    // Running means that this very stage object is in the chain, compared by pointer and not by
    // label.
    bool running() const {
        const auto chain = own.service->adjusts();
        return std::find(chain.begin(), chain.end(), stage()) != chain.end();
    }
    // Gives no value when the label holds something other than a string, so a comparison with a
    // look's path fails cleanly instead of throwing.
    std::optional<std::string> label() const {
        const auto value = stage()->adjustMetadata()->adjustLabel();
        if (const auto* path = std::get_if<std::string>(&value)) return *path;
        return std::nullopt;
    }
    // The original entry has no name and so never matches. An unknown name gives null, which
    // callers here use without a check.
    FilterItemRef named(const std::string& name) const {
        for (const auto& item : model.filterItems())
            if (item->name() == name) return item;
        return nullptr;
    }
    // An unnamed marked entry would show up as "(original)", so an empty result proves that the
    // original is not marked either.
    std::vector<std::string> selectedNames() const {
        std::vector<std::string> names;
        for (const auto& item : model.filterItems())
            if (item->selected()) names.push_back(item->name().value_or("(original)"));
        return names;
    }

    // Declared before the model because the model's initializer reads own.service; members are
    // built in this order and destroyed in reverse.
    OwnAdjustService own;
    std::shared_ptr<ChainReports> reports = std::make_shared<ChainReports>();
    FilterViewModel model{own.service};
};

TEST_F(FilterModel, TheOriginalEntryThenTheThirtyFiveLooksInOrder) {
    EXPECT_EQ(model.filters.size(), 105u);
    EXPECT_TRUE(model.filterItems().empty());
    model.appear();
    const auto& items = model.filterItems();
    // Thirty-five looks plus the original entry at index 0, so the last look sits at index 35.
    ASSERT_EQ(items.size(), 36u);
    EXPECT_TRUE(items[0]->original);
    EXPECT_EQ(items[0]->thumbnailUrl(), "im_tool_original");
    EXPECT_FALSE(items[0]->name());
    EXPECT_FALSE(items[0]->lutPath());
    EXPECT_EQ(items[1]->name(), "Fusion");
    ASSERT_TRUE(items[1]->lutPath());
    EXPECT_TRUE(items[1]->lutPath()->ends_with("/filters/Fusion 88.CUBE")) << *items[1]->lutPath();
    EXPECT_TRUE(items[1]->thumbnailUrl()->ends_with("/filters/Fusion 88.png"));
    EXPECT_EQ(items[35]->name(), "Chemical");
    for (std::size_t i = 1; i < items.size(); ++i) {
        EXPECT_FALSE(items[i]->original);
        EXPECT_TRUE(items[i]->lutPath() && items[i]->thumbnailUrl()) << *items[i]->name();
    }
    model.disappear();
    EXPECT_TRUE(model.filterItems().empty());
    model.appear();
    EXPECT_EQ(model.filterItems().size(), 36u) << "listed once, not twice";
}

TEST_F(FilterModel, ChoosingLooksAndTheOriginal) {
    model.appear();
    const auto pitaya = named("Pitaya"), zed = named("Zed");
    model.selectFilter(pitaya);
    EXPECT_EQ(label(), pitaya->lutPath());
    model.selectFilter(zed);
    // Two looks were chosen, but the second only relabels the stage that the first put into the
    // chain.
    EXPECT_EQ(reports->added, 1) << "one add of the stage";
    EXPECT_TRUE(running());
    EXPECT_EQ(label(), zed->lutPath());
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Zed"});
    // Cleared by hand so that a true flag afterwards can only come from choosing the same look
    // again.
    stage()->adjustMetadata()->setValueChanged(false);
    model.selectFilter(zed);
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Zed"});
    EXPECT_TRUE(stage()->adjustMetadata()->valueChanged()) << "the same look loads again";

    // A look whose cube file is missing changes nothing.
    const auto broken = named("Neon");
    broken->setLutPath(std::nullopt);
    model.selectFilter(broken);
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Zed"});
    EXPECT_EQ(label(), zed->lutPath());
    EXPECT_EQ(reports->added, 1);

    model.selectFilter(model.filterItems()[0]);  // the original's caption
    EXPECT_FALSE(running());
    EXPECT_TRUE(selectedNames().empty());
    model.selectFilter(zed);
    model.clearSelection();  // the original's picture
    EXPECT_FALSE(running());
    EXPECT_TRUE(selectedNames().empty());
}

TEST_F(FilterModel, MarksFollowTheRunningLookAlsoWhenShownAgain) {
    model.appear();
    model.selectFilter(named("Neon"));
    model.disappear();
    EXPECT_TRUE(running()) << "the look keeps running while the panel is away";
    model.appear();
    // The list was emptied and filled again, so the mark has to be worked out anew from the stage
    // that is still running.
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Neon"});

    // Another scene without the stage, then with it again.
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::changeScene);
    // Removed before the drain, so a scene change delivered from the queue finds the chain without
    // the stage.
    own.service->removeAdjust(stage());
    drainMain();
    model.onSceneChanged(nullptr);
    EXPECT_TRUE(selectedNames().empty());
    // Labels the stage directly, without selectFilter, so the mark can only come from matching the
    // running stage's path to an item.
    stage()->adjustMetadata()->setAdjustLabel(*named("Azrael")->lutPath());
    own.service->addAdjust(stage());
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::changeScene);
    drainMain();
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Azrael"});

    // The toolbar's reset while shown.
    own.service->removeAllAdjusts();
    // The test posts no notification here, so the marks must follow the service's own change to
    // the chain.
    drainMain();
    EXPECT_TRUE(selectedNames().empty());
    EXPECT_FALSE(running());
}

}  // namespace
}  // namespace velorin::testing
