// Shared entry of every test program: a real QApplication on the offscreen
// platform, so widgets, sockets and local event loops behave as in the program.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        const QByteArray dir = QDir::tempPath().toUtf8() + "/vantor-test-runtime";
        QDir().mkpath(QString::fromUtf8(dir));
        // Qt warns on stderr about a runtime directory others may read, and
        // tests that read a program's stderr would see that warning.
        QFile::setPermissions(QString::fromUtf8(dir), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("XDG_RUNTIME_DIR", dir.constData(), 1);
    }
    // Writes to a sensor go into the change log and recipes into their
    // folder: a test run keeps both out of the user's own data.
    QTemporaryDir data;
    if (!std::getenv("XDG_DATA_HOME") && data.isValid())
        setenv("XDG_DATA_HOME", QFile::encodeName(data.path()).constData(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
