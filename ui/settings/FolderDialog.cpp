// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/FolderDialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include "ui/widgets/DialogStartFolder.h"

namespace velorin::ui {

// Blocks in exec() until the user is done, then reduces the selection to one path; a cancel and an
// empty selection both come back as std::nullopt.
std::optional<std::string> chooseFolderWithDialog(QWidget* parent, const std::string& shown) {
    QFileDialog dialog(parent, {}, dialogStartFolder(QString::fromStdString(shown)));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    // A link names the folder it leads to.
    const QString resolved = QFileInfo(chosen.front()).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, such as a folder removed
    // meanwhile; the path as chosen is returned then.
    return (resolved.isEmpty() ? chosen.front() : resolved).toStdString();
}

}  // namespace velorin::ui
