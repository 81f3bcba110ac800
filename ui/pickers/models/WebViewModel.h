// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The web page source's model: the address to show and, after each finished
// navigation, the address and title of the page shown.
#include <QObject>
#include <string>

#include "home/Published.h"

namespace velorin::ui {

class WebViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::string link READ link WRITE setLink NOTIFY linkChanged)
    Q_PROPERTY(bool didFinishLoading READ didFinishLoading WRITE setDidFinishLoading NOTIFY didFinishLoadingChanged)
    Q_PROPERTY(std::string pageTitle READ pageTitle WRITE setPageTitle NOTIFY pageTitleChanged)

public:
    explicit WebViewModel(std::string link) : link_(std::move(link)) {}

    VELORIN_PUBLISHED(std::string, link, setLink);
    // True once a navigation has finished; never reset.
    VELORIN_PUBLISHED(bool, didFinishLoading, setDidFinishLoading) = false;
    VELORIN_PUBLISHED(std::string, pageTitle, setPageTitle);

public:
Q_SIGNALS:
    void linkChanged();
    void didFinishLoadingChanged();
    void pageTitleChanged();
};

}  // namespace velorin::ui
