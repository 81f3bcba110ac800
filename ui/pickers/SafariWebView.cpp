// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/SafariWebView.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QVBoxLayout>
#include <initializer_list>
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

void SafariWebView::followPublished(const QObject& model) {
    const QMetaObject* meta = model.metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("updateView()"));
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal()) connect(&model, property.notifySignal(), this, slot);
    }
}

void SafariWebView::followController(const HomeViewModel& controller) {
    followPublished(controller);
    for (const QObject* model : std::initializer_list<const QObject*>{
             &controller.scenesModel(), &controller.backgroundsModel(), &controller.brandModel(),
             &controller.snapshotRecordModel(), &controller.connectionRequestModel()})
        followPublished(*model);
    connect(&controller, &HomeViewModel::objectChanged, this, &SafariWebView::updateView);
    connect(&controller.scenesModel(), &ScenesModel::sceneChanged, this, &SafariWebView::updateView);
}

void SafariWebView::updateView() { bridge_->updateView(); }

SafariWebView* makeWebPageSource(const HomeViewModelRef& homeVM, QWidget* parent) {
    QPointer<BackgroundsModel> backgrounds = &homeVM->backgroundsModel();
    auto* view = new SafariWebView(
        [backgrounds](const media::PixelBufferRef& buffer) {
            if (backgrounds) backgrounds->updateWebFrame(buffer);
        },
        std::make_shared<WebViewModel>(backgrounds->webUrl()), parent);
    view->followController(*homeVM);
    return view;
}

}  // namespace velorin::ui
