// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pieces of the tool-model tests: an adjust service of the test's own with a
// current scene, the camera commands it hands to the phone registry, and the
// main queue run on the test's thread.
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/Channel.h"
#include "core/VideoDataExchangeCenter.h"
#include "engine/adjust/AdjustService.h"
#include "engine/adjust/DeviceRegistry.h"
#include "engine/adjust/AdjustChangedDelegate.h"
#include "platform/dispatch/Queue.h"
#include "platform/notify/NotificationCenter.h"
#include "ui/tools/models/FileChooser.h"

namespace velorin::testing {

// category, action, integer label, whether the label was an Int
using SentCommand = std::tuple<int64_t, int64_t, int64_t, bool>;

struct CommandLog : DeviceRegistry {
    std::mutex mutex;
    std::vector<std::pair<std::string, SentCommand>> sent;
    void sendAdjustMetadata(const std::string& device, const AdjustMetadataRef& metadata) override {
        std::lock_guard lock(mutex);
        const auto label = metadata->adjustLabel();
        sent.emplace_back(device, SentCommand{rawValue(metadata->adjustCategory()), rawValue(metadata->adjustAction()),
                                              metadata->integerLabel(), std::holds_alternative<int64_t>(label)});
    }
    std::vector<SentCommand> take() {
        std::lock_guard lock(mutex);
        std::vector<SentCommand> out;
        for (auto& [device, command] : sent) out.push_back(command);
        sent.clear();
        return out;
    }
};

// An adjust service whose current scene has the source `deviceId` (none: no
// scene has a source), with a command log as the process's phone registry.
struct OwnAdjustService {
    explicit OwnAdjustService(std::optional<std::string> deviceId = std::string("phone-1")) {
        dispatch::setMainThread();
        service = AdjustService::create(center);
        if (deviceId) {
            auto channel = std::make_shared<Channel>();
            channel->channelIdentifer = "channel-1";
            channel->deviceIdentifer = *deviceId;
            service->switchScene(std::string("scene-1"), channel);
        }
        previous = DeviceRegistry::shared();
        DeviceRegistry::setShared(log);
    }
    ~OwnAdjustService() { DeviceRegistry::setShared(previous); }

    VideoDataExchangeCenter center;
    std::shared_ptr<AdjustService> service;
    std::shared_ptr<CommandLog> log = std::make_shared<CommandLog>();
    std::shared_ptr<DeviceRegistry> previous;
};

// What the adjust service tells the controller: stages in and out, settings changed.
struct ChainReports : AdjustChangedDelegate {
    int added = 0, removed = 0, metadataChanged = 0;
    void adjustChangedWithAdd(bool add, const std::shared_ptr<IAdjust>&) override { ++(add ? added : removed); }
    void metadataChangedWithAdjust(const std::shared_ptr<IAdjust>&) override { ++metadataChanged; }
};

// An open panel that answers what the test put in it.
struct FakeChooser : FileChooser {
    std::optional<std::string> answer;
    std::vector<Request> asked;
    std::optional<std::string> chooseFile(const Request& request) override {
        asked.push_back(request);
        return answer;
    }
};

// The objects posted under `name`, kept as they are posted (no queue).
template <class T>
struct Posts {
    explicit Posts(const char* name)
        : token(notify::NotificationCenter::defaultCenter().addObserver(
              name, nullptr, [this](const notify::Notification& note) {
                  if (const auto* object = std::any_cast<T>(&note.object))
                      objects.push_back(*object);
                  else
                      ++others;
              })) {}
    ~Posts() { notify::NotificationCenter::defaultCenter().removeObserver(token); }
    std::vector<T> take() { return std::exchange(objects, {}); }
    std::vector<T> objects;
    int others = 0;
    notify::Token token;
};

inline void drainMain() {
    for (int round = 0; round < 16 && dispatch::drainMainQueue() > 0; ++round) {
    }
}

}  // namespace velorin::testing
