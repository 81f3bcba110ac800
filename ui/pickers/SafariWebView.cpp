// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/SafariWebView.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace velorin::ui {

SafariWebView::SafariWebView(EmbeddedWebView::Capture capture, std::shared_ptr<WebViewModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("SafariWebView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bridge_ = new EmbeddedWebView(model_, std::move(capture), new QWebEngineView, this);
    layout->addWidget(bridge_);
    for (auto signal : {&WebViewModel::linkChanged, &WebViewModel::didFinishLoadingChanged,
                        &WebViewModel::pageTitleChanged})
        connect(model_.get(), signal, this, &SafariWebView::updateView);
}

void SafariWebView::followController(const HomeViewModel& controller) {
    const QMetaObject* meta = controller.metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("updateView()"));
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal()) connect(&controller, property.notifySignal(), this, slot);
    }
    connect(&controller, &HomeViewModel::objectChanged, this, &SafariWebView::updateView);
}

void SafariWebView::updateView() { bridge_->updateView(); }

SafariWebView* makeWebPageSource(const HomeViewModelRef& homeVM, QWidget* parent) {
    std::weak_ptr<HomeViewModel> weak = homeVM;
    auto* view = new SafariWebView(
        [weak](const media::PixelBufferRef& buffer) {
            if (auto controller = weak.lock()) controller->updateWebFrame(buffer);
        },
        std::make_shared<WebViewModel>(homeVM->backgroundSources()->webUrl()), parent);
    view->followController(*homeVM);
    return view;
}

}  // namespace velorin::ui
