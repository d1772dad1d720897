/*
 * Shows one status line for each outage sink below the trial form, and grows the window to fit.
 * The constructor makes two hidden NoticeLines and connects the model's outage signals to
 * showOutage. showOutage reads the model's outage for that sink, sets the line's headline and
 * tooltip reason or hides the line, and then calls place. place stacks the visible lines under the
 * form height recorded at construction and fixes the window's size to match.
 */
#include "windows/trialnotices.h"

#include "platform/widgets/fonts.h"
#include "run/runmodel.h"
#include "windows/runtext.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace esp::windows {

namespace {

constexpr qreal kLinePoints = 9;
constexpr int kPadding = 6;
const QColor kTroubleBackground(0xff, 0xf3, 0xc4);
const QColor kTroubleText(0x7a, 0x2e, 0x00);

// Journal maps to 0 and every other sink to 1, so the journal line is stacked above the lab line.
std::size_t indexOf(run::Outage::Sink sink) {
    return sink == run::Outage::Sink::Journal ? 0 : 1;
}

} // namespace

// One line of text across the window, drawn by itself: it never takes the focus, so no key of
// the trial reaches it, and pressing it shows its reason where it is, as hovering does.
class NoticeLine final : public QWidget {
public:
    explicit NoticeLine(QWidget* parent) : QWidget(parent) {
        setFocusPolicy(Qt::NoFocus);
        setFont(platform::formFont(kLinePoints));
        setCursor(Qt::PointingHandCursor);
    }

    void setNotice(const QString& text, const QString& reason, bool trouble) {
        m_text = text;
        m_trouble = trouble;
        setToolTip(reason);
        update();
    }
    const QString& text() const { return m_text; }

    QSize sizeHint() const override {
        // place uses only the height, one text row plus 4 pixels; the width always comes from the
        // window.
        return {fontMetrics().horizontalAdvance(m_text) + 2 * kPadding, fontMetrics().height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The trouble colours apply only while the outage lasts (showOutage passes !over()). An
        // ended outage is drawn in the palette's normal text colour.
        if (m_trouble)
            painter.fillRect(rect(), kTroubleBackground);
        painter.setPen(m_trouble ? kTroubleText : palette().color(QPalette::WindowText));
        const QRect area = rect().adjusted(kPadding, 0, -kPadding, 0);
        // Text wider than the padded area is cut with an ellipsis on the right, because the line
        // is one row high.
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(m_text, Qt::ElideRight, area.width()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Only a left release inside the line counts, so dragging off before releasing shows
        // nothing. The reason appears just below the line's bottom-left corner.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            QToolTip::showText(mapToGlobal(QPoint(0, height())), toolTip(), this);
    }

private:
    QString m_text;
    bool m_trouble = false;
};

TrialNotices::TrialNotices(run::RunModel& model, QWidget* window)
    : QWidget(window), m_model(model), m_window(window), m_formHeight(window->height()) {
    for (const run::Outage::Sink sink :
         {run::Outage::Sink::Journal, run::Outage::Sink::LabServer}) {
        auto* line = new NoticeLine(this);
        line->setObjectName(sink == run::Outage::Sink::Journal ? QStringLiteral("JournalNotice")
                                                               : QStringLiteral("LabNotice"));
        line->hide();
        m_lines[indexOf(sink)] = line;
    }
    connect(&m_model, &run::RunModel::outageBegan, this, [this](run::Outage::Sink sink) {
        showOutage(sink);
        // Once per outage, without a box: the window asks the desktop for attention.
        QApplication::alert(m_window);
        emit noticed(sink);
    });
    connect(&m_model, &run::RunModel::outageEnded, this, [this](run::Outage::Sink sink) {
        showOutage(sink);
        emit noticed(sink);
    });
    // A change of cause only rewrites the line: there is no alert and no noticed signal.
    connect(&m_model, &run::RunModel::outageChanged, this, &TrialNotices::showOutage);
    // Trouble that began before the window was built (an address libpq cannot read) shows too.
    showOutage(run::Outage::Sink::Journal);
    showOutage(run::Outage::Sink::LabServer);
}

QWidget* TrialNotices::line(run::Outage::Sink sink) const {
    return m_lines[indexOf(sink)];
}

QString TrialNotices::headline(run::Outage::Sink sink) const {
    const NoticeLine* line = m_lines[indexOf(sink)];
    // A hidden line still holds its last text, so hiddenness is what makes the answer empty.
    return line->isHidden() ? QString() : line->text();
}

QString TrialNotices::reason(run::Outage::Sink sink) const {
    const NoticeLine* line = m_lines[indexOf(sink)];
    return line->isHidden() ? QString() : line->toolTip();
}

void TrialNotices::showOutage(run::Outage::Sink sink) {
    const std::optional<run::Outage>& outage = m_model.outage(sink);
    NoticeLine* line = m_lines[indexOf(sink)];
    if (outage) {
        line->setNotice(outageHeadline(*outage), outageReason(*outage), !outage->over());
        line->show();
    } else {
        line->hide();
    }
    place();
}

void TrialNotices::place() {
    const int width = m_window->width();
    int top = 0;
    for (NoticeLine* line : m_lines) {
        if (line->isHidden())
            continue;
        const int height = line->sizeHint().height();
        line->setGeometry(0, top, width, height);
        top += height;
    }
    setGeometry(0, m_formHeight, width, top);
    // With no line shown, top is 0: the strip hides and the window shrinks back to the form
    // height. setFixedSize also keeps the user from resizing the window.
    setVisible(top > 0);
    m_window->setFixedSize(width, m_formHeight + top);
}

} // namespace esp::windows
