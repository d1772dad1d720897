#include "platform/widgets/filechooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace esp::platform {

namespace {

// "*.*" alone would hide names without a dot, which are common here. The last parenthesised
// patterns are the ones that apply; with the details hidden, the caption reads as intended.
const QString kAllFilesFilter = QStringLiteral("スベテノファイル(*.*) (*)");

// Shows the dialog; on a choice, remembers its folder for the next dialog.
QString run(QFileDialog& dialog, QString& folder) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    QString chosen = dialog.selectedFiles().constFirst();
    folder = QFileInfo(chosen).absolutePath();
    return chosen;
}

} // namespace

QString DialogFileChooser::openFileName(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("ファイルを開く"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(kAllFilesFilter);
    if (!m_folder.isEmpty())
        dialog.setDirectory(m_folder);
    return run(dialog, m_folder);
}

QString DialogFileChooser::saveFileName(QWidget* parent, const QString& title,
                                        const QString& filter, const QString& suggested) {
    QFileDialog dialog(parent, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    const QString suffix = QFileInfo(suggested).suffix();
    if (!suffix.isEmpty())
        dialog.setDefaultSuffix(suffix);
    dialog.setDirectory(m_folder.isEmpty() ? QDir::currentPath() : m_folder);
    dialog.selectFile(suggested);
    return run(dialog, m_folder);
}

} // namespace esp::platform
