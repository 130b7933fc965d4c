#ifndef TESTENVIRONMENT_H
#define TESTENVIRONMENT_H

#include <QApplication>
#include <QString>
#include <QTest>

// Points home, settings, temporary files and runtime sockets of this process
// (and of every process it starts) at a fresh temporary folder, so a test never
// sees or changes the real user's files, settings or a running instance.
// Call before the QApplication exists.
namespace TestEnvironment {

void isolate();
// The isolated root folder (valid after isolate()).
QString root();
// The run is the one for checks at size (ctest -L scale sets BREVANTO_SCALE);
// the quick run skips them.
bool atScale();

} // namespace TestEnvironment

// QTEST_MAIN with an isolated environment and Qt's own (non-native) dialogs,
// which the ModalAnswerer can drive.
#define BREVANTO_TEST_MAIN(TestObject)                                                             \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        TestEnvironment::isolate();                                                                \
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);                                   \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// At the start of a check, or of one row, that proves behaviour at size only.
#define BREVANTO_SCALE_ONLY()                                                                      \
    do {                                                                                           \
        if (!TestEnvironment::atScale())                                                           \
            QSKIP("a check at size: ctest -L scale runs it (BREVANTO_SCALE=1)");                   \
    } while (false)

#endif // TESTENVIRONMENT_H
