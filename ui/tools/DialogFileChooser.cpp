// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/DialogFileChooser.h"

#include <QFileDialog>
#include <QMimeDatabase>
#include <QStringList>

namespace velorin::ui {

std::optional<std::string> DialogFileChooser::chooseFile(const Request& request) {
    QFileDialog dialog(parent_ ? parent_->window() : nullptr);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // One filter of every allowed type first, then each type on its own.
    QMimeDatabase database;
    QStringList patterns, filters;
    for (const auto& name : request.mimeTypes) {
        const QMimeType type = database.mimeTypeForName(QString::fromStdString(name));
        if (!type.isValid()) continue;
        patterns << type.globPatterns();
        filters << type.filterString();
    }
    if (!patterns.isEmpty()) filters.prepend(QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' '))));
    dialog.setNameFilters(filters);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst().toStdString();
}

}  // namespace velorin::ui
