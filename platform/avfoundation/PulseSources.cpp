// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/PulseSources.h"

#include <pulse/pulseaudio.h>

#include <chrono>

#include "platform/log/Log.h"

namespace velorin::avfoundation {
namespace {

// Lists a sound server's sources and its default source in one blocking call that runs its own
// PulseAudio main loop. queryPulseSources connects, sends two requests once the context is ready,
// and turns the loop until both are answered, the connection fails or the time is up. The
// callbacks run inside that loop on the calling thread, so they fill the shared Query without a
// lock.
constexpr auto kTimeout = std::chrono::milliseconds(2000);

struct Query {
    PulseSourceList list;
    int pending = 0;
    bool failed = false;
};

void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* query = static_cast<Query*>(userdata);
    // The server's list arrives as one call with eol 0 per source, then a last call with a
    // positive eol, or a negative one on error; only that last call settles the request.
    if (eol < 0) query->failed = true;
    if (eol != 0) {
        --query->pending;
        return;
    }
    if (!info || !info->name || info->monitor_of_sink != PA_INVALID_INDEX) return;
    query->list.sources.push_back({info->name, info->description ? info->description : info->name});
}

void onServer(pa_context*, const pa_server_info* info, void* userdata) {
    auto* query = static_cast<Query*>(userdata);
    // A missing info leaves the default name empty without failing the whole query.
    if (info && info->default_source_name) query->list.defaultSourceName = info->default_source_name;
    --query->pending;
}

}  // namespace

std::optional<PulseSourceList> queryPulseSources() {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return std::nullopt;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Velorin device list");
    std::optional<PulseSourceList> result;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        Query query;
        bool asked = false;
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto state = pa_context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) break;
            if (state == PA_CONTEXT_READY && !asked) {
                asked = true;
                // Set before sending; a request that cannot be sent is taken off again, so if both
                // fail the count goes 2, 1, 0 and the check below ends the wait at once.
                query.pending = 2;
                if (auto* op = pa_context_get_source_info_list(context, onSource, &query)) pa_operation_unref(op);
                else --query.pending, query.failed = true;
                if (auto* op = pa_context_get_server_info(context, onServer, &query)) pa_operation_unref(op);
                else --query.pending, query.failed = true;
            }
            if (asked && query.pending <= 0) {
                if (!query.failed) result = std::move(query.list);
                break;
            }
            // Wake at least every 50 ms so the deadline holds.
            pa_mainloop_prepare(loop, 50'000);
            pa_mainloop_poll(loop);
            pa_mainloop_dispatch(loop);
        }
        // Must come before the end of this scope: query lives on the stack, and unanswered
        // requests still point to it.
        pa_context_disconnect(context);
    }
    if (!result) log::debug("no sound server answered; no microphones listed");
    if (context) pa_context_unref(context);
    pa_mainloop_free(loop);
    return result;
}

}  // namespace velorin::avfoundation
