// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Requests of untrusted pages: a page and what it loads come over http and
// https, or from data: and blob: addresses it made itself. Every other
// scheme (file:, velorin:, custom handlers) is blocked, for every frame and
// every kind of resource.

#include <QWebEngineUrlRequestInterceptor>

namespace velorin::ui {

class SchemeInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    static bool allowedScheme(const QString& scheme);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

}  // namespace velorin::ui
