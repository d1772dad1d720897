#pragma once

#include <QString>

class QWidget;

namespace esp::platform {

// The file dialogs. Passed in, so tests can choose files without a dialog.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // A file to open, or empty when the user cancels.
    virtual QString openFileName(QWidget* parent) = 0;
    // A name to save under, or empty when the user cancels. `filter` is a dialog filter such as
    // "PDF ファイル (*.pdf)"; `suggested` is the name offered first.
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& suggested) = 0;
};

// The toolkit's own dialogs, the same on every desktop. The open dialog lists every file: its
// filter is captioned "スベテノファイル(*.*)" but also shows names without a dot. Each dialog
// starts in the folder last chosen.
class DialogFileChooser final : public FileChooser {
public:
    QString openFileName(QWidget* parent) override;
    QString saveFileName(QWidget* parent, const QString& title, const QString& filter,
                         const QString& suggested) override;

private:
    QString m_folder;
};

} // namespace esp::platform
