// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/QDGoogleAnalytics.h"

#include <thread>

#include "core/StringCategory.h"
#include "core/ZQXNetworkInformation.h"
#include "platform/bundle/Bundle.h"
#include "platform/bundle/UserDefaults.h"
#include "platform/http/Http.h"
#include "platform/http/PercentEncoding.h"
#include "platform/log/Log.h"
#include "platform/sysinfo/SysInfo.h"

namespace velorin {
namespace {

// Turns numeric event ids, or an exception text, into one percent-encoded query and posts it from
// a detached worker thread. Events pass through eventFields() and send(), exceptions build their
// own query; both start from fixedPart() and end in post(), which sends nothing while no collect
// host is set. mutex_ guards the settings callers may change, pendingMutex_ the count of hits in
// flight. Neither can be locked twice by one thread, so mutex_ must be released before post() is
// called.
const char* collectHostKey = "AnalyticsCollectHost";

// Every name and value on its own: nothing but the unreserved characters is
// kept, so a value can never add a separator; a space becomes %20.
std::string encodePart(const QDGoogleAnalytics::Text& text) { return http::percentEncode(text.value_or("(null)")); }

void appendField(std::string& query, const std::string& name, const QDGoogleAnalytics::Text& value) {
    if (!query.empty()) query += '&';
    query += encodePart(name);
    query += '=';
    query += encodePart(value);
}

// Replaces the value in place when the name is already there, so the field keeps its position;
// otherwise appends. An addition named "ec" thus overrides the category text, and of two additions
// with one name the later wins.
void put(QDGoogleAnalytics::Fields& fields, const std::string& name, std::string value) {
    for (auto& [n, v] : fields) {
        if (n == name) {
            v = std::move(value);
            return;
        }
    }
    fields.emplace_back(name, std::move(value));
}

}  // namespace

// The object is never deleted, so its destructor does not run at exit; hits still in flight then
// need an explicit waitForPendingHits().
QDGoogleAnalytics& QDGoogleAnalytics::instance() {
    static QDGoogleAnalytics* shared = new QDGoogleAnalytics(bundle::UserDefaults::standard());
    return *shared;
}

QDGoogleAnalytics::QDGoogleAnalytics(bundle::UserDefaults& defaults) {
    cid_ = defaults.stringForKey("cid");
    if (!cid_) {
        // Without a hardware address nothing is stored: cid_ stays empty, hits carry "(null)", and
        // the next construction tries again.
        cid_ = ZQXNetworkInformation::shareInstance()->primaryMACAddress();
        if (cid_) {
            defaults.setString("cid", *cid_);
            defaults.synchronize();
        }
    }
    collectHost_ = defaults.stringForKey(collectHostKey).value_or("");
    appName_ = bundle::applicationName();
    appVersion_ = bundle::applicationVersion();
    ua_ = "Mozilla/5.0 (Macintosh; Intel Mac OS X " + StringCategory::sw_getSystemLastNumberString() +
          "; rv:49.0) Gecko/20100101 Firefox/49.0";
    std::string serial = sysinfo::serialNumber();
    if (!serial.empty()) aiid_ = serial;
}

QDGoogleAnalytics::~QDGoogleAnalytics() { waitForPendingHits(std::chrono::seconds(15)); }

void QDGoogleAnalytics::store(Text& field, Text value) {
    std::lock_guard lock(mutex_);
    field = std::move(value);
}

void QDGoogleAnalytics::setCollectHost(std::string host) {
    std::lock_guard lock(mutex_);
    collectHost_ = std::move(host);
}
void QDGoogleAnalytics::setTid(Text v) { store(tid_, std::move(v)); }
void QDGoogleAnalytics::setTrackValue(Text v) { store(trackValue_, std::move(v)); }
void QDGoogleAnalytics::setTrackVersion(Text v) { store(trackVersion_, std::move(v)); }
void QDGoogleAnalytics::setLanguage(Text v) { store(language_, std::move(v)); }
void QDGoogleAnalytics::setViewName(Text v) { store(viewName_, std::move(v)); }
void QDGoogleAnalytics::setTargetName(Text v) { store(targetName_, std::move(v)); }
QDGoogleAnalytics::Text QDGoogleAnalytics::cid() const {
    std::lock_guard lock(mutex_);
    return cid_;
}
QDGoogleAnalytics::Text QDGoogleAnalytics::aiid() const {
    std::lock_guard lock(mutex_);
    return aiid_;
}

// Events leave out "cd7" after this until setTargetName() is called again; tid, tracking values,
// language and view name are kept.
void QDGoogleAnalytics::resetGoogleAnalyticsData() {
    std::lock_guard lock(mutex_);
    sourceType_.reset();
    sourceName_.reset();
    sourceVersion_.reset();
    targetType_.reset();
    targetName_.reset();
    targetVersion_.reset();
}

void QDGoogleAnalytics::event(std::uint64_t category, std::uint64_t action, std::uint64_t label) {
    event(category, action, label, std::nullopt, {});
}

void QDGoogleAnalytics::event(std::uint64_t category, std::uint64_t action, std::uint64_t label,
                              const std::optional<std::map<std::string, std::string>>& labelParams) {
    event(category, action, label, labelParams, {});
}

void QDGoogleAnalytics::event(std::uint64_t category, std::uint64_t action, std::uint64_t label,
                              const std::optional<std::map<std::string, std::string>>& labelParams,
                              const Fields& addition) {
    send("event", eventFields(category, action, label, labelParams, addition));
}

QDGoogleAnalytics::Fields QDGoogleAnalytics::eventFields(
    std::uint64_t category, std::uint64_t action, std::uint64_t label,
    const std::optional<std::map<std::string, std::string>>& labelParams, const Fields& addition) const {
    Fields fields;
    {
        std::lock_guard lock(mutex_);
        if (trackValue_) fields.emplace_back("cd1", *trackValue_);
        fields.emplace_back("cd2", viewName_.value_or("HP"));
        if (trackVersion_) fields.emplace_back("cd3", *trackVersion_);
        // An empty target name is left out like a missing one, whereas an empty tracking value is
        // still sent as an empty field.
        if (targetName_ && !targetName_->empty()) fields.emplace_back("cd7", *targetName_);
    }
    fields.emplace_back("ec", stringForCategory(category));
    fields.emplace_back("ea", stringForAction(action));

    std::string labelText = stringForLabel(label);
    if (labelParams && labelText.find('_') != std::string::npos) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (true) {
            auto cut = labelText.find('_', start);
            // For the last part cut is npos; npos - start is then at least the length left, and
            // substr stops at the end of the text.
            parts.push_back(labelText.substr(start, cut - start));
            if (cut == std::string::npos) break;
            start = cut + 1;
        }
        // The label's parts serve as keys into labelParams. "Type_Email_Result" with {Type: A,
        // Email: B} becomes "Type: A; Email: B; Result: ", as a missing key gives an empty value.
        // Without labelParams the table text is sent unchanged.
        std::string composed;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (parts[i].empty()) continue;
            auto it = labelParams->find(parts[i]);
            composed += parts[i] + ": " + (it == labelParams->end() ? std::string() : it->second);
            if (i + 1 < parts.size() && labelParams->size() > 1) composed += "; ";
        }
        labelText = composed;
    }
    fields.emplace_back("el", labelText);
    {
        std::lock_guard lock(mutex_);
        fields.emplace_back("ul", language_.value_or("en"));
    }
    for (const auto& [name, value] : addition) put(fields, name, value);
    return fields;
}

// The caller must hold mutex_, which is not taken here. Unset members still produce their field,
// with the value "(null)".
std::string QDGoogleAnalytics::fixedPart(const std::string& hitType, bool withAiid) const {
    std::string query;
    if (withAiid) appendField(query, "aiid", aiid_);
    appendField(query, "v", MPVersion_);
    appendField(query, "an", appName_);
    appendField(query, "tid", tid_);
    appendField(query, "av", appVersion_);
    appendField(query, "cid", cid_);
    appendField(query, "t", hitType);
    appendField(query, "ua", ua_);
    return query;
}

void QDGoogleAnalytics::send(const std::string& hitType, const Fields& params) {
    std::string query;
    {
        std::lock_guard lock(mutex_);
        query = fixedPart(hitType, true);
    }
    for (const auto& [name, value] : params) appendField(query, name, value);
    post(std::move(query), false, {});
}

// The callback tells that the attempt is over, not that it succeeded: it also runs after a failed
// request. It runs on the worker thread, or on the calling thread before this returns when no host
// is set.
void QDGoogleAnalytics::excpetionWithDescription(const std::string& description, bool isFatal,
                                                 std::function<void()> exceptionCallBack) {
    std::string query;
    {
        std::lock_guard lock(mutex_);
        query = fixedPart("exception", false);
    }
    appendField(query, "exd", description);
    appendField(query, "exf", isFatal ? "1" : "0");
    post(std::move(query), true, std::move(exceptionCallBack));
}

void QDGoogleAnalytics::post(std::string query, bool exceptionHit, std::function<void()> done) {
    std::string host;
    {
        std::lock_guard lock(mutex_);
        host = collectHost_;
    }
    if (host.empty()) {
        if (done) done();
        return;  // no collect host configured: analytics are off
    }
    std::string base = host.find("://") != std::string::npos ? host : "https://" + host;
    while (!base.empty() && base.back() == '/') base.pop_back();
    {
        // Counted before the thread starts; if the worker did it, a waiter could see zero while a
        // hit was about to begin.
        std::lock_guard lock(pendingMutex_);
        ++pending_;
    }
    std::thread([this, url = base + "/collect?" + query, exceptionHit, done = std::move(done)] {
        http::Request request;
        request.method = "POST";
        request.url = url;
        request.headers = {{"Content-Type", "application/json"}};
        request.timeout = std::chrono::seconds(10);
        request.maxResponseBytes = 64 * 1024;
        http::Response response = http::perform(request);
        if (!response.ok) log::error("GA Request Error");
        else if (exceptionHit) log::info("GA Exception request success");
        // The callback runs while its hit still counts as pending, so waiting for pending hits
        // inside it can only time out.
        if (done) done();
        std::lock_guard lock(pendingMutex_);
        --pending_;
        // Notified with the lock held, so a waiter cannot return and destroy the condition
        // variable during this call.
        pendingDone_.notify_all();
    }).detach();
}

bool QDGoogleAnalytics::waitForPendingHits(std::chrono::milliseconds timeout) {
    std::unique_lock lock(pendingMutex_);
    // Returns at once when nothing is pending. The count is shared, so hits posted during the wait
    // prolong it.
    return pendingDone_.wait_for(lock, timeout, [this] { return pending_ == 0; });
}

// Tightens spaces around colons and semicolons: "Type : A ; B" becomes "Type:A;B", while other
// inner spaces stay. A text without an ASCII space comes back untouched, full-width punctuation
// included. Those signs are converted first so that the later passes also catch the spaces around
// them.
std::string QDGoogleAnalytics::removeBlankSpaceFromOldStr(const std::string& text) {
    if (text.find(' ') == std::string::npos) return text;
    // The search resumes behind the inserted text, so each pass removes one space per sign: of two
    // spaces before a colon, one stays.
    auto replaceAll = [](std::string s, const std::string& from, const std::string& to) {
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
            s.replace(at, from.size(), to);
        }
        return s;
    };
    std::string s = replaceAll(text, "\xEF\xBC\x9A", ":");  // full-width colon
    s = replaceAll(s, "\xEF\xBC\x9B", ";");                  // full-width semicolon
    s = replaceAll(s, " :", ":");
    s = replaceAll(s, ": ", ":");
    s = replaceAll(s, "; ", ";");
    s = replaceAll(s, " ;", ";");
    auto b = s.find_first_not_of(" \t\r\n");
    auto e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace velorin
