// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Follows the published properties of models for a view that redraws from
// all of them: each change that a followed model announces (the change
// signal of every property its own classes declare, not those of QObject)
// calls `changed`, on the follower's thread. A followed model may go before
// the follower; its changes then stop.

#include <QObject>

#include <functional>

namespace velorin::ui {

class PublishedFollower : public QObject {
    Q_OBJECT

public:
    explicit PublishedFollower(std::function<void()> changed, QObject* parent = nullptr);

    // From now on, every published change of `model` counts.
    void follow(const QObject& model);

private Q_SLOTS:
    void announce();

private:
    std::function<void()> changed_;
};

}  // namespace velorin::ui
