// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A started controller with a preview of 788 x 458 whose composed frames are
// kept: the centre pixel of the last one tells what the output shows.
#include <memory>

#include "home/FrameRoad.h"
#include "tests/home/ComposedFrames.h"
#include "tests/home/HomeFixture.h"

namespace velorin::testing {

class ComposingFixture : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        startModel();
        model->resizePreview(788, 458);
        output = std::make_shared<ComposedFrames>(model->layer());
        model->frameRoad()->addOutput(FrameRoad::Place::recorder, output);
    }
    void TearDown() override {
        if (model) model->stopAllBackgrounds();
        output.reset();
        HomeFixture::TearDown();
    }

    std::shared_ptr<ComposedFrames> output;
};

}  // namespace velorin::testing
