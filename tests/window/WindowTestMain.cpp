// One application object for the whole test binary. Listing the tests needs no window system.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "Application.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
