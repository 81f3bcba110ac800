// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/DialogFileChooser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringList>

#include "ui/widgets/DialogStartFolder.h"

namespace velorin::ui {

// Runs a modal dialog and returns the chosen path as UTF-8, or nothing when the user cancels. The
// request's MIME types become name filters through Qt's MIME database, and the folder of a
// successful choice is remembered for the next call.
std::optional<std::string> DialogFileChooser::chooseFile(const Request& request) {
    QFileDialog dialog(parent_ ? parent_->window() : nullptr);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // One filter of every allowed type first, then each type on its own.
    QMimeDatabase database;
    QStringList patterns, filters;
    for (const auto& name : request.mimeTypes) {
        const QMimeType type = database.mimeTypeForName(QString::fromStdString(name));
        // A name the database doesn't know adds no filter; if none is known, the dialog gets an
        // empty filter list.
        if (!type.isValid()) continue;
        patterns << type.globPatterns();
        filters << type.filterString();
    }
    // Types with *.png and with *.jpg *.jpeg give "(*.png *.jpg *.jpeg)". It goes first because
    // the dialog starts on its first filter.
    if (!patterns.isEmpty()) filters.prepend(QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' '))));
    dialog.setNameFilters(filters);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    dialog.setDirectory(dialogStartFolder(lastFolder_));
    // Cancelling returns before lastFolder_ is touched, so the earlier folder stays.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    lastFolder_ = QFileInfo(chosen).absolutePath();
    return chosen.toStdString();
}

}  // namespace velorin::ui
