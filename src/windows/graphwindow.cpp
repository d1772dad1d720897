#include "windows/graphwindow.h"

#include "graph/walk.h"
#include "messages/printtext.h"
#include "platform/prompts.h"
#include "platform/widgets/filechooser.h"
#include "platform/widgets/picturebox.h"
#include "platform/widgets/printing.h"
#include "platform/widgets/textbox.h"
#include "run/runmodel.h"
#include "windows/graphcontrols.h"
#include "windows/runtext.h"

#include <QFileInfo>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace esp::windows {

GraphWindow::GraphWindow(run::RunModel& model, platform::Prompts& prompts,
                         platform::FileChooser& chooser, platform::PrintTarget& printer,
                         QWidget* parent)
    : QWidget(parent), m_model(model), m_prompts(prompts), m_chooser(chooser), m_printer(printer),
      m_controls(platform::buildForm(this, graphFormSpec(), graphControlSpecs())) {
    m_fileTextBox = m_controls.box(kFileTextBox);
    m_fileNameBox = m_controls.box(kGraphFileNameBox);
    m_picture = m_controls.picture(kPlotPicture);

    connect(m_controls.button(kOtherFileButton), &QPushButton::clicked, this,
            &GraphWindow::openOtherFile);
    connect(m_controls.button(kPrintButton), &QPushButton::clicked, this, &GraphWindow::print);
    connect(&m_model, &run::RunModel::shownFileChanged, this, &GraphWindow::showFile);
    showFile();
}

void GraphWindow::showInFront() {
    show();
    raise();
    activateWindow();
}

void GraphWindow::showFile() {
    const run::ShownFile& file = m_model.shownFile();
    // A file with no record (not a results file, or one an editor garbled) would just plot
    // nothing, with no hint why.
    if (file.read && file.marks.isEmpty())
        m_fileTextBox->setText(
            QStringLiteral("（このファイルには試行の記録が見つかりません。）\n") + file.text);
    else if (file.read && file.cut)
        // A file cut short (a full disk, a copy stopped half-way) still shows the trials it has,
        // and says that more may have been there.
        m_fileTextBox->setText(QStringLiteral("（このファイルは記録の途中で切れています。"
                                              "残っている試行だけを描きます。）\n") +
                               file.text);
    else if (!file.read && file.problem.kind != platform::FileProblem::Kind::None)
        m_fileTextBox->setText(unreadableShownFileText(file.path, file.problem));
    else
        m_fileTextBox->setText(file.text);
    // The box shows the end of a long name, where the file's own name is, and the whole of it
    // on hover: its layout row asks for that.
    m_fileNameBox->setText(file.path);

    const bool saved = file.source == run::ShownFile::Source::Saved;
    // The two ways of opening a file have always summed their steps differently and drawn
    // their boxes in different colours.
    m_walk = graph::walkValues(file.marks,
                               saved ? graph::StepPrecision::Double : graph::StepPrecision::Single);
    const QColor fill = saved ? graph::kLoadedFill : graph::kOtherFileFill;
    // The picture is this window's child, so the walk outlives its drawing.
    m_picture->draw([this, fill](QPainter& painter, const QRectF& area) {
        graph::drawWalk(painter, area, m_walk, fill);
    });
}

void GraphWindow::openOtherFile() {
    const QString path = m_chooser.openFileName(this);
    if (path.isEmpty())
        return; // cancelled: the window stays as it was
    // What is shown stays when the file cannot be read.
    if (const run::FileOpening opening = m_model.openFile(path); !opening)
        m_prompts.inform(otherFileTitle(), openFailureText(opening));
}

void GraphWindow::print() {
    const QString shown = QFileInfo(m_model.shownFile().path).completeBaseName();
    const platform::PrintOutcome outcome = m_printer.printPage(
        this, shown.isEmpty() ? windowTitle() : shown,
        [this](QPainter& painter, const QRectF& page) { paintPrintout(painter, page); });
    if (const QString said = messages::printOutcomeText(outcome); !said.isEmpty())
        m_prompts.inform(messages::printTitle(), said);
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

} // namespace esp::windows
