// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Usage events in the Google Analytics Measurement Protocol: one POST per hit
// to <collect host>/collect with every field in the query string, sent from a
// worker thread, fire and forget.
//
// The collect host is a setting (user defaults "AnalyticsCollectHost"); while
// it is empty no hit is sent. Each field name and value is percent-encoded on
// its own, so a value can never change the query's structure. The query is
// built on the calling thread under the lock; the worker only gets the text.
// A hit's address carries identifiers and is never logged.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velorin {
namespace bundle {
class UserDefaults;
}

class QDGoogleAnalytics {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;  // ordered
    using Text = std::optional<std::string>;                          // nothing = "(null)"

    static QDGoogleAnalytics& instance();

    // Reads the client id (and the collect host) from the defaults; a missing
    // client id is taken from the primary hardware address and stored.
    explicit QDGoogleAnalytics(bundle::UserDefaults& defaults);
    ~QDGoogleAnalytics();

    void event(std::uint64_t category, std::uint64_t action, std::uint64_t label);
    void event(std::uint64_t category, std::uint64_t action, std::uint64_t label,
               const std::optional<std::map<std::string, std::string>>& labelParams);
    void event(std::uint64_t category, std::uint64_t action, std::uint64_t label,
               const std::optional<std::map<std::string, std::string>>& labelParams, const Fields& addition);
    void send(const std::string& hitType, const Fields& params);
    void excpetionWithDescription(const std::string& description, bool isFatal,
                                  std::function<void()> exceptionCallBack = {});

    static std::string stringForCategory(std::uint64_t id);
    static std::string stringForAction(std::uint64_t id);
    static std::string stringForLabel(std::uint64_t id);
    static std::string removeBlankSpaceFromOldStr(const std::string& text);
    void resetGoogleAnalyticsData();

    // "www.example.com" sends to https://www.example.com/collect; a text with
    // "://" is taken as the base address (http://127.0.0.1:8080 for tests).
    void setCollectHost(std::string host);
    void setTid(Text v);
    void setTrackValue(Text v);
    void setTrackVersion(Text v);
    void setLanguage(Text v);
    void setViewName(Text v);
    void setTargetName(Text v);
    Text cid() const;
    Text aiid() const;

    // Waits until every hit sent so far has finished; false on time-out.
    bool waitForPendingHits(std::chrono::milliseconds timeout);

    // The fields of an event hit, in their order (exposed for tests).
    Fields eventFields(std::uint64_t category, std::uint64_t action, std::uint64_t label,
                       const std::optional<std::map<std::string, std::string>>& labelParams,
                       const Fields& addition) const;

private:
    std::string fixedPart(const std::string& hitType, bool withAiid) const;
    void store(Text& field, Text value);
    void post(std::string query, bool exceptionHit, std::function<void()> done);

    mutable std::mutex mutex_;
    std::string collectHost_;
    Text cid_, appName_, appVersion_, MPVersion_ = "1", ua_, aiid_;
    Text tid_, trackValue_ = "Unknown Official", trackVersion_ = "Unknown TestVersionID", language_;
    Text viewName_ = "Hompage Show", targetName_;
    Text sourceType_, sourceName_, sourceVersion_, targetType_, targetVersion_;

    std::mutex pendingMutex_;
    std::condition_variable pendingDone_;
    int pending_ = 0;
};

}  // namespace velorin
