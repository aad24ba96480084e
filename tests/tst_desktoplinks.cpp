// The real executable on a real X display (its own Xvfb), clicked by a real
// pointer: each link hands its address to the desktop's opener, here a stand-in
// `xdg-open` first on PATH that writes down what it was asked to open.
#include "support/PlayerEnvironment.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Site = QStringLiteral(QUILLFEN_SITE_ADDRESS);

} // namespace

class DesktopLinksTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void click_opensAddressWithDesktopOpener_data();
    void click_opensAddressWithDesktopOpener();

private:
    QByteArray xdotool(const QStringList &arguments);
    QString recordPath() const { return m_dir->filePath(QStringLiteral("opened.txt")); }

    QString m_xdotool;
    std::unique_ptr<QProcess> m_server;
    QString m_display;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_player;
};

void DesktopLinksTest::initTestCase()
{
    const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (server.isEmpty() || m_xdotool.isEmpty())
        QSKIP("Needs Xvfb and xdotool (Debian packages xvfb and xdotool; tools/dev installs them)");

    // -displayfd picks a free display and writes its number to our stdout.
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->setStandardErrorFile(QProcess::nullDevice());
    m_server->start(server, {"-displayfd", "1", "-screen", "0", "1280x800x24", "-dpi", "96",
                             "-nolisten", "tcp"});
    QVERIFY2(m_server->waitForStarted(), qPrintable(m_server->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(m_server->canReadLine() || m_server->state() != QProcess::Running,
                             15000);
    bool ok = false;
    const int number = m_server->readLine().trimmed().toInt(&ok);
    QVERIFY2(ok, "Xvfb did not report its display");
    m_display = QStringLiteral(":%1").arg(number);
}

void DesktopLinksTest::cleanupTestCase()
{
    if (m_server && m_server->state() != QProcess::NotRunning) {
        m_server->terminate();
        if (!m_server->waitForFinished(5000))
            m_server->kill();
        m_server->waitForFinished();
    }
}

void DesktopLinksTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("bin")));

    // The record's path goes in through the environment, never into the script text.
    QFile opener(m_dir->filePath(QStringLiteral("bin/xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$QUILLFEN_TEST_OPENED\"\n");
    opener.close();
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void DesktopLinksTest::cleanup()
{
    if (m_player && m_player->state() != QProcess::NotRunning) {
        m_player->terminate();
        if (!m_player->waitForFinished(10000))
            m_player->kill();
        m_player->waitForFinished();
    }
    m_player.reset();
    m_dir.reset();
}

QByteArray DesktopLinksTest::xdotool(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    process.setProcessEnvironment(environment);
    process.start(m_xdotool, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.readAllStandardOutput().trimmed();
}

void DesktopLinksTest::click_opensAddressWithDesktopOpener_data()
{
    QTest::addColumn<QPoint>("where");
    QTest::addColumn<QString>("address");

    // Points in the client area, clear of the appeal and any notice centred on the window.
    QTest::addRow("buy button") << QPoint(592, 20) << Site + "/thequillfen/order.html";
    QTest::addRow("lyrics button") << QPoint(664, 152) << Site + "/thequillfen/lyrics.html";
    QTest::addRow("site address") << QPoint(592, 470) << Site + "/";
}

void DesktopLinksTest::click_opensAddressWithDesktopOpener()
{
    QFETCH(QPoint, where);
    QFETCH(QString, address);

    m_player = std::make_unique<QProcess>();
    m_player->setWorkingDirectory(m_dir->path());
    // A runtime directory of its own, so no other test's player counts as running.
    const QString runtimeDirectory = m_dir->filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(runtimeDirectory));
    QProcessEnvironment environment = playerEnvironment(runtimeDirectory);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("BROWSER"));
    environment.insert(QStringLiteral("PATH"), m_dir->filePath(QStringLiteral("bin"))
                                                   + QLatin1Char(':')
                                                   + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("QUILLFEN_TEST_OPENED"), recordPath());
    m_player->setProcessEnvironment(environment);
    m_player->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_player->start(QStringLiteral(QUILLFEN_EXECUTABLE), {});
    QVERIFY2(m_player->waitForStarted(), qPrintable(m_player->errorString()));

    // Says what the player was doing when a step timed out.
    const auto playerState = [this] {
        return m_player->state() == QProcess::Running
                   ? QStringLiteral("the player is running")
                   : QStringLiteral("the player has ended with status %1").arg(m_player->exitCode());
    };

    QByteArray window;
    QTRY_VERIFY2_WITH_TIMEOUT(
        !(window = xdotool({"search", "--onlyvisible", "--name", "^The Quillfen - Amberlight"}))
             .isEmpty(),
        qPrintable(QStringLiteral("no window appeared; ") + playerState()), 20000);
    window = window.split('\n').first();

    QVERIFY(!QFile::exists(recordPath()));
    xdotool({"mousemove", "--window", QString::fromLatin1(window), QString::number(where.x()),
             QString::number(where.y()), "click", "1"});

    // Exactly one address, once.
    const QString expected = address + QLatin1Char('\n');
    QTRY_VERIFY2_WITH_TIMEOUT(QString::fromUtf8(readFile(recordPath())) == expected,
                              qPrintable(QStringLiteral("opened \"%1\", expected \"%2\"; %3")
                                             .arg(QString::fromUtf8(readFile(recordPath())),
                                                  expected, playerState())),
                              15000);
    QCOMPARE(m_player->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(DesktopLinksTest)
#include "tst_desktoplinks.moc"
