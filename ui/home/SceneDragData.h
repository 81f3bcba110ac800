// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The payload of a scene tile's drag: the scene's id as text/plain, in an
// object that also names the bar it was made by. Only a drag that a tile of
// this process started carries one, so a drop from another program (plain
// mime data) can be told apart and refused.

#include <QMimeData>
#include <QString>

namespace velorin::ui {

class ScenesBar;

class SceneDragData : public QMimeData {
    Q_OBJECT

public:
    SceneDragData(const ScenesBar* origin, const QString& scenesId) : origin_(origin) { setText(scenesId); }
    const ScenesBar* origin() const { return origin_; }

private:
    const ScenesBar* origin_;
};

}  // namespace velorin::ui
