// A bare Qt program: one empty window and nothing of ours. bench/startup.sh compares the
// program's start-up time and peak memory with this one's.
#include "app/exitwhenpainted.h" // header only: nothing of ours is linked in

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    if (!qEnvironmentVariableIsEmpty("ESP_QUIT_WHEN_SHOWN"))
        new esp::app::ExitWhenPainted(&window);
    window.show();
    return application.exec();
}
