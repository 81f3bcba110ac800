// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared pieces of the command tests: a registry that keeps the commands the
// controller addresses to phones, and a controller with an adjust service of
// its own, so stages of one test never meet another's.
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/adjust/AdjustService.h"
#include "engine/adjust/DeviceRegistry.h"
#include "tests/home/HomeFixture.h"

namespace velorin::testing {

using Command = std::tuple<std::string, int64_t, int64_t, int64_t>;  // phone, category, action, label

struct SentCommands : DeviceRegistry {
    std::mutex mutex;
    std::vector<Command> sent;
    void sendAdjustMetadata(const std::string& device, const AdjustMetadataRef& metadata) override {
        std::lock_guard lock(mutex);
        sent.emplace_back(device, rawValue(metadata->adjustCategory()), rawValue(metadata->adjustAction()),
                          metadata->integerLabel());
    }
    std::vector<Command> take() {
        std::lock_guard lock(mutex);
        return std::exchange(sent, {});
    }
    bool empty() {
        std::lock_guard lock(mutex);
        return sent.empty();
    }
};

class OwnServiceFixture : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        service = AdjustService::create(center);
        HomeViewModel::Services services;
        services.deviceManager = [this] {
            if (!manager) manager = DeviceManager::create(discover);
            return manager;
        };
        services.adjustService = [this] { return service; };
        services.startDefaultCamera = false;
        model = HomeViewModel::create(std::move(services));
        startModel();
    }
    void TearDown() override {
        HomeFixture::TearDown();
        service.reset();
    }

    VideoDataExchangeCenter center;
    std::shared_ptr<AdjustService> service;
};

}  // namespace velorin::testing
