// Start-up: the registration switches and the registry file they leave, the embedded starts
// without a window, the normal start with the main dialog, and the program itself.
#include "DialogTestSupport.h"
#include "QtSanitizers.h"

#include "tests/support/Process.h"
#include "ui/CommandLineInfo.h"
#include "ui/QuavixApp.h"
#include "ui/QuavixModule.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace quavix::test;

namespace {
// Starts the application object inside the test, and the built program as a child process, and
// compares the registry file left behind with complete expected texts. The table test writes a
// file, parses a command line, runs InitInstance and ExitInstance, and reads the file back.
// InitInstance answers true when the message loop is to run; after a registration, or once the
// dialog has closed, it answers false. The tests share one temporary directory, and init removes
// the registry file before each of them.
const QString kRegistered =
    QStringLiteral("[HKEY_CLASSES_ROOT\\AppID]\n"
                   "\n"
                   "[HKEY_CLASSES_ROOT\\AppID\\{6E2A633D-3F24-4234-8CC8-BD77407E7C70}]\n"
                   "@=Quavix\n"
                   "\n"
                   "[HKEY_CLASSES_ROOT\\AppID\\Quavix.EXE]\n"
                   "AppID={6E2A633D-3F24-4234-8CC8-BD77407E7C70}\n");
const QString kOther = QStringLiteral("[HKEY_CLASSES_ROOT\\AppID]\n"
                                      "\n"
                                      "[HKEY_CLASSES_ROOT\\AppID\\Other.EXE]\n"
                                      "AppID={00000000-0000-0000-0000-000000000001}\n");
// Stands for a file that does not exist, which a test must be able to tell from one that exists
// and is empty.
const QString kNoFile = QStringLiteral("<none>");

QString ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return kNoFile;
    return QString::fromUtf8(file.readAll());
}

// QVERIFY leaves a function with a plain return when it fails, so this helper has to return void.
void WriteFile(const QString& path, const QString& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// Splits at spaces with no quoting, so an argument cannot contain one. An empty line gives an
// empty list, and the program's own name is not part of it.
std::vector<std::string> Args(const QString& line) {
    std::vector<std::string> args;
    for (const QString& arg : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        args.push_back(arg.toStdString());
    return args;
}
} // namespace

class QuavixAppTest : public QObject {
    Q_OBJECT

    CTemporaryConfig m_Config; // no remembered settings in or out

    // Deleted with its content when the test object goes.
    QTemporaryDir m_Dir;
    QString Registry() const { return m_Dir.filePath(QStringLiteral("registry.ini")); }

private slots:
    // QtTest calls init before each test function and before each row of a table. Removing a file
    // that is not there only returns false, which is ignored.
    void init() { QFile::remove(Registry()); }

    void switches_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<bool>("runsLoop");
        QTest::addColumn<QString>("after");
        // Unregistering takes out the program's own two sections and leaves the AppID key above
        // them, even when nothing else is below it.
        const QString justAppId = QStringLiteral("[HKEY_CLASSES_ROOT\\AppID]\n");
        QTest::newRow("/Regserver") << kNoFile << "/Regserver" << false << kRegistered;
        QTest::newRow("-REGISTER") << kNoFile << "-REGISTER" << false << kRegistered;
        QTest::newRow("/RegisterPerUser") << kNoFile << "/RegisterPerUser" << false << kRegistered;
        // Registering again over a complete registration must give the same text, with no section
        // doubled.
        QTest::newRow("-regserverperuser twice")
            << kRegistered << "-regserverperuser" << false << kRegistered;
        QTest::newRow("/Unregserver keeps AppID") << kRegistered << "/Unregserver" << false << justAppId;
        QTest::newRow("-unregisterPerUser") << kRegistered << "-unregisterPerUser" << false << justAppId;
        // section('\n', 2) drops the first two lines, the AppID header and the blank line after
        // it. What is left can be put after kOther, which already has that header.
        QTest::newRow("unregister leaves others")
            << (kOther + "\n" + kRegistered.section('\n', 2)) << "/Unregister" << false << kOther;
        // The program's sections come after those already in the file, with one blank line
        // between.
        QTest::newRow("register beside others")
            << kOther << "/Register" << false << kOther + "\n" + kRegistered.section('\n', 2);
        // The file is empty here, not missing: the expected text is an empty string and not
        // kNoFile, so the unregistration did write its result.
        QTest::newRow("the last of two wins") << kNoFile << "/Register /Unregister" << false << QString();
        QTest::newRow("/Embedding") << kNoFile << "/Embedding" << true << kNoFile;
        QTest::newRow("-automation") << kNoFile << "-automation" << true << kNoFile;
        // Once embedding is seen, the registration switch after it has no effect: the loop runs
        // and no file is written.
        QTest::newRow("embedding before registration")
            << kNoFile << "/Embedding /Regserver" << true << kNoFile;
    }
    void switches() {
        QFETCH(QString, before);
        QFETCH(QString, commandLine);
        QFETCH(bool, runsLoop);
        QFETCH(QString, after);
        // A row that starts without a file writes none; init has already removed the one of the
        // row before.
        if (before != kNoFile)
            WriteFile(Registry(), before);
        CCommandLineInfo info;
        ParseCommandLine(info, Args(commandLine));
        CQuavixApp app(CQuavixModule(Registry().toStdString()));
        QCOMPARE(app.InitInstance(info), runsLoop);
        QCOMPARE(app.ExitInstance(), 0);
        QCOMPARE(ReadFile(Registry()), after);
        // The main dialog would be a top-level widget, so an empty list shows that these starts
        // created none.
        QVERIFY(QApplication::topLevelWidgets().isEmpty()); // no window
    }

    void normalStartRunsTheDialogUntilItCloses_data() {
        QTest::addColumn<QString>("commandLine");
        QTest::newRow("no switches") << "";
        // Register without a slash or dash is an ordinary argument, so the dialog opens and the
        // registry file must still be missing at the end.
        QTest::newRow("a file name and unknown switches") << "Register /p -nologo file.txt";
    }
    void normalStartRunsTheDialogUntilItCloses() {
        QFETCH(QString, commandLine);
        CCommandLineInfo info;
        ParseCommandLine(info, Args(commandLine));
        QString shown;
        // InitInstance blocks while the dialog is open, so the closer has to exist before the
        // call. The dialog's name is noted while it is still there.
        CModalCloser closer([&](QWidget* w) { shown = w->objectName(); });
        CQuavixApp app(CQuavixModule(Registry().toStdString()));
        QCOMPARE(app.InitInstance(info), false); // returns once the dialog has been closed
        // A registration start also returns false, so it is the count of one closed window that
        // proves the dialog ran.
        QCOMPARE(closer.Count(), 1);
        QCOMPARE(shown, QStringLiteral("quavixDlg"));
        QCOMPARE(ReadFile(Registry()), kNoFile);
    }

    // The child process finds its registry file through QUAVIX_REGISTRY_FILE, so the result can be
    // read from the same path as in the other tests.
    void theProgramRegistersAndReportsAFailedStore() {
        const std::string exe = QUAVIX_EXE;
        ProcessResult ok =
            RunProcess({exe, "/Regserver"}, {}, {"QUAVIX_REGISTRY_FILE=" + Registry().toStdString()});
        QCOMPARE(ok.status, 0);
        QCOMPARE(ReadFile(Registry()), kRegistered);
        // No ordinary file can be created below /proc, not even by root, so the store fails
        // whoever runs the test. The failure must show both in the exit status and on the error
        // stream.
        ProcessResult bad =
            RunProcess({exe, "-Unregserver"}, {}, {"QUAVIX_REGISTRY_FILE=/proc/quavix/registry.ini"});
        QCOMPARE(bad.status, 1);
        QVERIFY(QString::fromStdString(bad.err).contains(QStringLiteral("cannot update the registration")));
        ProcessResult help = RunProcess({exe, "--help"});
        QCOMPARE(help.status, 0);
        QVERIFY(QString::fromStdString(help.out).contains(QStringLiteral("/Regserver")));
        QVERIFY(QString::fromStdString(help.out).contains(QStringLiteral("/Embedding")));
    }

    // Without any display the program says so in one line with the ways out, and ends with
    // status 2 instead of Qt's abort.
    void withoutADisplayItSaysSoInOneLine() {
        // Setting the display variables to empty keeps the child from using the display of the
        // session that runs the tests.
        const ProcessResult run =
            RunProcess({QUAVIX_EXE}, {},
                       {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_SESSION_TYPE=", "QUAVIX_AUDIO=simulated"});
        // Empty parts are skipped so that the newline ending the message does not count as a
        // second line.
        const QStringList lines = QString::fromStdString(run.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(run.status, 2);
        // QCOMPARE returns from the test when it fails, so lines[0] below is read only if there is
        // exactly one line.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("quavix: no display found")), qPrintable(lines[0]));
        QVERIFY(lines[0].contains(QStringLiteral("xvfb-run")));
        QVERIFY(lines[0].contains(QStringLiteral("quavix-decode")));
    }
};

// Supplies main() with an application object and runs the slots. The .moc file is included because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(QuavixAppTest)
#include "quavix_app_test.moc"
