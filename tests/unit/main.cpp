// The unit tests' main: a Qt application object first, so that the trial engine's timers and
// the journal writer's signals have an event loop to run in.

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
