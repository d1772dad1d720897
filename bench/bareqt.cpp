// A bare Qt program: one empty window and nothing of ours. bench/startup.sh compares the
// program's start-up time and peak memory with this one's.
//
// With --label the window shows one Japanese label in the font the program's windows use (the
// same substitute family for "ＭＳ Ｐゴシック"): loading a Japanese font and drawing its text
// is a cost any such window pays, so this is the fairer baseline.
#include "app/exitwhenpainted.h" // header only: nothing of ours is linked in

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QStringList>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    if (application.arguments().contains(QStringLiteral("--label"))) {
        const QString family = QStringLiteral("ＭＳ Ｐゴシック");
        QFont::insertSubstitutions(family, QStringList{QStringLiteral("IPAPGothic"),
                                                       QStringLiteral("IPAexGothic"),
                                                       QStringLiteral("Noto Sans CJK JP")});
        QFont font(family);
        font.setPointSizeF(14.25);
        auto* label = new QLabel(QStringLiteral("試行数"), &window);
        label->setFont(font);
        label->move(16, 16);
    }
    if (!qEnvironmentVariableIsEmpty("ESP_QUIT_WHEN_SHOWN"))
        new esp::app::ExitWhenPainted(&window);
    window.show();
    return application.exec();
}
