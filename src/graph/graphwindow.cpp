#include "graph/graphwindow.h"

#include "graph/graphcontrols.h"
#include "platform/textfile.h"
#include "platform/widgets/filechooser.h"
#include "platform/widgets/picturebox.h"
#include "platform/widgets/printing.h"
#include "platform/widgets/prompts.h"
#include "platform/widgets/textbox.h"
#include "results/resultsformat.h"
#include "results/resultsreader.h"
#include "results/session.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <utility>

namespace esp::graph {

GraphWindow::GraphWindow(results::Session& session, platform::Prompts& prompts,
                         platform::FileChooser& chooser, platform::PrintTarget& printer,
                         QWidget* parent)
    : QWidget(parent), m_session(session), m_prompts(prompts), m_chooser(chooser),
      m_printer(printer),
      m_controls(platform::buildForm(this, graphFormSpec(), graphControlSpecs())) {
    m_fileTextBox = m_controls.box(kFileTextBox);
    m_fileNameBox = m_controls.box(kFileNameBox);
    m_picture = m_controls.picture(kPlotPicture);

    connect(m_controls.button(kOtherFileButton), &QPushButton::clicked, this,
            &GraphWindow::openOtherFile);
    connect(m_controls.button(kPrintButton), &QPushButton::clicked, this, &GraphWindow::print);
}

void GraphWindow::showLoaded() {
    if (!m_loaded) {
        m_loaded = true;
        load();
    }
    show();
    raise();
    activateWindow();
}

void GraphWindow::closeEvent(QCloseEvent* event) {
    // Closed is unloaded: the next showing reads the file afresh.
    m_loaded = false;
    event->accept();
}

void GraphWindow::load() {
    m_fileNameBox->setText(QString());
    // The file the last save wrote, not whatever the name box holds now.
    const QString& path = m_session.savedPath;
    m_fileTextBox->setText(QString());
    results::ResultsText file = results::readResultsText(path);
    QString fileMarks;
    if (file.ok) {
        fileMarks = showFileText(std::exchange(file.text, QString()));
    } else if (path.isEmpty()) {
        m_fileTextBox->setText(QStringLiteral(
            "ファイル名が入っていなかったので、結果はファイルに記録されていません。"));
    } else {
        m_fileTextBox->setText(QStringLiteral("結果のファイル「%1」を読み込めませんでした。\n%2")
                                   .arg(platform::shownFileName(path), file.reason));
    }
    showFileName(path);

    // Trials scored in this run are plotted as they are; only an empty history takes the
    // file's marks (and never those of a message about a file that could not be read).
    if (m_session.markHistory.isEmpty() && file.ok)
        m_session.markHistory = fileMarks;
    plot(m_session.markHistory, StepPrecision::Double, kLoadedFill);
}

void GraphWindow::openOtherFile() {
    const QString path = m_chooser.openFileName(this);
    if (path.isEmpty())
        return; // cancelled: the window stays as it was
    openFile(path);
}

bool GraphWindow::showFile(const QString& path) {
    if (!openFile(path))
        return false;
    m_loaded = true; // what it shows now is the file, not the load step's
    show();
    raise();
    activateWindow();
    return true;
}

bool GraphWindow::openFile(const QString& path) {
    results::ResultsText file = results::readResultsText(path);
    if (!file.ok) {
        m_prompts.inform(QStringLiteral("別のファイル"),
                         QStringLiteral("「%1」を読み込めませんでした。\n%2")
                             .arg(platform::shownFileName(path), file.reason));
        return false;
    }
    m_fileTextBox->setText(QString());
    // A big file's text need not wait in memory while the box lays out its own copy.
    const QString marks = showFileText(std::exchange(file.text, QString()));
    showFileName(path);
    m_session.markHistory = marks;
    plot(m_session.markHistory, StepPrecision::Single, kOtherFileFill);
    return true;
}

QString GraphWindow::showFileText(const QString& text) {
    m_fileTextBox->setText(text);
    QString marks = results::extractMarks(m_fileTextBox->text());
    // Otherwise a file with no record (not a results file, or one an editor garbled) would
    // just plot nothing, with no hint why.
    if (marks.isEmpty()) {
        m_fileTextBox->setText(
            QStringLiteral("（このファイルには試行の記録が見つかりません。）\n") +
            m_fileTextBox->text());
    }
    return marks;
}

void GraphWindow::showFileName(const QString& path) {
    // The box shows the end of a long name, where the file's own name is, and the whole of it
    // on hover: its layout row asks for that.
    m_fileNameBox->setText(path);
}

void GraphWindow::plot(const QString& marks, StepPrecision precision, const QColor& fill) {
    m_walk = walkValues(marks, precision);
    // The picture is this window's child, so the walk outlives its drawing.
    m_picture->draw([this, fill](QPainter& painter, const QRectF& area) {
        drawWalk(painter, area, m_walk, fill);
    });
}

void GraphWindow::print() {
    const QString shown = QFileInfo(m_fileNameBox->text()).completeBaseName();
    m_printer.printPage(
        this, shown.isEmpty() ? windowTitle() : shown,
        [this](QPainter& painter, const QRectF& page) { paintPrintout(painter, page); });
}

void GraphWindow::paintPrintout(QPainter& painter, const QRectF& page) {
    const QSizeF window = size();
    const qreal scale = std::min(page.width() / window.width(), page.height() / window.height());
    painter.save();
    painter.translate(page.topLeft());
    painter.scale(scale, scale);
    render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter.restore();
}

} // namespace esp::graph
