// The trial window, a view of the run. The run's trial engine runs each trial from the event
// loop; this window forwards "Start", "×" and "○" (buttons and keys) to it and shows what it says:
//
//   symbolShown        the symbol box flickers "×", "○", each painted at once
//   counterShown       the counter box, at the end of each cycle
//   reactionTimeShown  the reaction-time box, at each tick of the reaction timer
//   responded          the response button's hit box, provisionally
//   trialScored        every box the scored trial changes; "Start" rests for the pause
//   trialEnded         "Start" takes the next trial
//
// A modal dialog over the window (the quit question, a message, a file dialog) blocks it; the
// engine hears of it and holds the trial still until the dialog has gone.

#include "windows/trialwindow.h"

#include "platform/numtext.h"
#include "platform/prompts.h"
#include "platform/widgets/enterpresses.h"
#include "platform/widgets/textbox.h"
#include "run/runmodel.h"
#include "run/trialengine.h"
#include "windows/runtext.h"
#include "windows/trialcontrols.h"
#include "windows/trialnotices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

namespace esp::windows {

using platform::intText;
using trial::kCrossLetter;
using trial::kHitMark;
using trial::kMissMark;
using trial::Response;
using trial::TrialTally;

namespace {

// A window-wide shortcut: it fires whichever box has the focus and types nothing into it. Held
// down, it fires once.
QShortcut* windowShortcut(QWidget* window, const char* key) {
    auto* shortcut =
        new QShortcut(QKeySequence(QString::fromLatin1(key), QKeySequence::PortableText), window);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(false);
    return shortcut;
}

QString keyText(const QShortcut& shortcut) {
    return shortcut.key().toString(QKeySequence::NativeText);
}

} // namespace

TrialWindow::TrialWindow(run::RunModel& model, platform::Prompts& prompts, QWidget* parent)
    : QWidget(parent), m_model(model), m_engine(model.engine()), m_prompts(prompts),
      m_controls(platform::buildForm(this, trialFormSpec(), trialControlSpecs())) {
    m_trialCountBox = m_controls.box(kTrialCountBox);
    m_probabilityBox = m_controls.box(kProbabilityBox);
    m_totalHitsBox = m_controls.box(kTotalHitsBox);
    m_counterBox = m_controls.box(kCounterBox);
    m_symbolBox = m_controls.box(kSymbolBox);
    m_crossHitsBox = m_controls.box(kCrossHitsBox);
    m_circleHitsBox = m_controls.box(kCircleHitsBox);
    m_recordBox = m_controls.box(kRecordBox);
    m_commentBox = m_controls.box(kCommentBox);
    m_fileNameBox = m_controls.box(kFileNameBox);
    m_degreeBox = m_controls.box(kDegreeBox);
    m_hitTimeBox = m_controls.box(kHitTimeBox);
    m_missTimeBox = m_controls.box(kMissTimeBox);
    m_reactionBox = m_controls.box(kReactionTimeBox);
    m_startButton = m_controls.button(kStartButton);

    connect(m_startButton, &QPushButton::clicked, this, [this] { m_engine.start(); });
    connect(m_controls.button(kChanceButton), &QPushButton::clicked, this,
            [this] { m_model.workOutChance(); });
    QPushButton* saveButton = m_controls.button(kSaveButton);
    connect(saveButton, &QPushButton::clicked, this, &TrialWindow::save);
    connect(m_controls.button(kCrossButton), &QPushButton::clicked, this,
            [this] { m_engine.respond(Response::Cross); });
    connect(m_controls.button(kCircleButton), &QPushButton::clicked, this,
            [this] { m_engine.respond(Response::Circle); });
    addKey(kStartButton, kStartKey);
    addKey(kCrossButton, kCrossKey);
    addKey(kCircleButton, kCircleKey);
    addGraphKey();
    platform::pressOnEnter(m_fileNameBox->widget(), saveButton);

    connect(&m_engine, &run::TrialEngine::symbolShown, this, &TrialWindow::showSymbol);
    connect(&m_engine, &run::TrialEngine::counterShown, this, &TrialWindow::showCounter);
    connect(&m_engine, &run::TrialEngine::reactionTimeShown, this, &TrialWindow::showReactionTime);
    connect(&m_engine, &run::TrialEngine::responded, this, &TrialWindow::showResponse);
    connect(&m_engine, &run::TrialEngine::trialScored, this, &TrialWindow::showScoredTrial);
    connect(&m_engine, &run::TrialEngine::trialEnded, this, &TrialWindow::showTrialEnded);
    // What the user types goes to the run as it is typed.
    m_commentBox->setChangeStep([this] { m_model.setComment(m_commentBox->text()); });
    m_fileNameBox->setChangeStep([this] { m_model.setFileName(m_fileNameBox->text()); });
    connect(&m_model, &run::RunModel::chanceChanged, this, &TrialWindow::showChance);
    connect(&m_model, &run::RunModel::sessionStarted, this, &TrialWindow::showTallies);
    connect(&m_model, &run::RunModel::depositChanged, this, &TrialWindow::showTitle);
    connect(&m_model, &run::RunModel::sessionFull, this,
            [this](int trials) { m_prompts.inform(startTitle(), sessionFullText(trials)); });
    m_notices = new TrialNotices(m_model, this);
    showTitle();
}

void TrialWindow::showTitle() {
    // The experimenter sees, out of the subject's way, which plan the trials follow and how many
    // journal rows still wait for the lab server.
    QString title = QString::fromUtf8(trialFormSpec().caption);
    if (const std::optional<plan::StudyPlan>& plan = m_model.plan())
        title += QStringLiteral("　計画「%1」%2").arg(plan->study, plan->shortIdentity());
    if (const std::optional<qint64> waiting = m_model.rowsAwaitingDeposit();
        waiting && *waiting > 0)
        title += QStringLiteral("　（サーバーへ送る行 %1）").arg(*waiting);
    setWindowTitle(title);
}

bool TrialWindow::isTrialUnderWay() const {
    return m_engine.trialUnderWay();
}

void TrialWindow::addKey(const char* buttonName, const char* key) {
    // It clicks the button itself, so a key takes exactly the path of a mouse click, guards
    // and all.
    QPushButton* button = m_controls.button(QString::fromLatin1(buttonName));
    QShortcut* shortcut = windowShortcut(this, key);
    connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
    button->setToolTip(QStringLiteral("キー: %1").arg(keyText(*shortcut)));
}

void TrialWindow::addGraphKey() {
    QShortcut* shortcut = windowShortcut(this, kGraphKey);
    connect(shortcut, &QShortcut::activated, this, &TrialWindow::graphRequested);
    m_controls.button(kSaveButton)
        ->setToolTip(QStringLiteral("キー: Enter（ファイル名の欄で）\n"
                                    "記録したファイルのグラフをもう一度出す: %1")
                         .arg(keyText(*shortcut)));
}

bool TrialWindow::event(QEvent* event) {
    // Qt says when a modal window comes up over this one, and when none is left.
    if (event->type() == QEvent::WindowBlocked)
        m_engine.setDialogUp(true);
    else if (event->type() == QEvent::WindowUnblocked)
        m_engine.setDialogUp(false);
    return QWidget::event(event);
}

void TrialWindow::closeEvent(QCloseEvent* event) {
    // Trials that are in no saved results file are asked about first.
    if (const std::optional<run::QuitQuestion> question = m_model.quitQuestion();
        question && !m_prompts.confirm(quitTitle(), quitQuestionText(*question))) {
        event->ignore();
        return;
    }
    m_engine.stop();
    QWidget::closeEvent(event);
    emit closed();
}

// ---- The trial, as the engine runs it ----

void TrialWindow::showSymbol(const QString& symbol) {
    m_symbolBox->setText(symbol);
    m_symbolBox->repaint();
}

void TrialWindow::showCounter(qint16 counter) {
    m_counterBox->setText(intText(counter));
    m_counterBox->repaint();
}

void TrialWindow::showReactionTime(const QString& text) {
    m_reactionBox->setText(text);
    m_reactionBox->repaint();
}

void TrialWindow::showResponse(Response response, const std::optional<QString>& provisionalHits) {
    platform::TextBox* box = response == Response::Cross ? m_crossHitsBox : m_circleHitsBox;
    if (provisionalHits)
        box->setText(*provisionalHits);
    box->repaint();
}

void TrialWindow::showScoredTrial() {
    const run::Trial& trial = m_model.trials().back();
    const TrialTally& tally = m_model.tally();
    m_symbolBox->setText(trial.target == kCrossLetter ? kMissMark : kHitMark);
    m_symbolBox->repaint();
    m_probabilityBox->setText(m_model.probabilityText());
    m_degreeBox->setText(m_model.degreeText());
    m_totalHitsBox->setText(tally.totalHitsText());
    if (trial.hit())
        m_hitTimeBox->setText(tally.hitTimeText());
    m_crossHitsBox->setText(tally.crossHitsText());
    m_circleHitsBox->setText(tally.circleHitsText());
    m_circleHitsBox->repaint();
    m_trialCountBox->setText(tally.trialCountText());
    if (!trial.hit())
        m_missTimeBox->setText(tally.missTimeText());
    m_recordBox->setText(m_model.record());

    // "Start" is not taken during the pause; the subject sees so. Disabling it moves the focus
    // on, so a subject who pressed it with the keyboard gets the focus back afterwards.
    m_startHadFocus = m_startButton->hasFocus();
    m_startButton->setEnabled(false);
    m_focusInPause = QApplication::focusWidget();
}

void TrialWindow::showTrialEnded() {
    m_startButton->setEnabled(true);
    if (m_startHadFocus && QApplication::focusWidget() == m_focusInPause)
        m_startButton->setFocus();
    m_startHadFocus = false;
}

void TrialWindow::showTallies() {
    const TrialTally& tally = m_model.tally();
    m_trialCountBox->setText(tally.trialCountText());
    m_totalHitsBox->setText(tally.totalHitsText());
    m_crossHitsBox->setText(tally.crossHitsText());
    m_circleHitsBox->setText(tally.circleHitsText());
    m_hitTimeBox->setText(tally.hitTimeText());
    m_missTimeBox->setText(tally.missTimeText());
    m_recordBox->setText(m_model.record());
    m_probabilityBox->setText(m_model.probabilityText());
    m_degreeBox->setText(m_model.degreeText());
}

// ---- Chance probability and saving ----

void TrialWindow::showChance() {
    m_probabilityBox->setText(m_model.probabilityText());
    m_degreeBox->setText(m_model.degreeText());
    repaint();
}

void TrialWindow::save() {
    // A saved file brings up the details window (the program connects that).
    run::SaveOutcome outcome = m_model.save();
    if (outcome.kind == run::SaveOutcome::Kind::ConfirmOverwrite) {
        if (!m_prompts.confirm(saveTitle(), overwriteQuestion(outcome.path)))
            return;
        outcome = m_model.save(results::Overwrite::Allowed);
    }
    if (const QString said = saveOutcomeText(outcome); !said.isEmpty())
        m_prompts.inform(saveTitle(), said);
}

} // namespace esp::windows
