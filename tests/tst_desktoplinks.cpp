// The real executable on a desktop of its own, clicked by a real pointer: each
// link hands its address to the desktop's opener, here a stand-in `xdg-open` first
// on PATH that writes down what it was asked to open.
#include "support/DesktopSession.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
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
    void init();
    void cleanup();

    void click_opensAddressWithDesktopOpener_data();
    void click_opensAddressWithDesktopOpener();

private:
    QString recordPath() const { return m_dir->filePath(QStringLiteral("opened.txt")); }

    DesktopSession m_desktop;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void DesktopLinksTest::initTestCase()
{
    // With sound, so that no notice of a missing sound device covers a link.
    if (const QString missing = DesktopSession::missingTools(true); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    QVERIFY2(m_desktop.start({ 1280, 800 }, true), qPrintable(m_desktop.error()));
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
    m_dir.reset();
}

void DesktopLinksTest::click_opensAddressWithDesktopOpener_data()
{
    QTest::addColumn<QPoint>("where");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("address");

    // Points in the client area, clear of the plea centred on the window.
    QTest::addRow("buy button") << QPoint(592, 20) << 1 << Site + "/thequillfen/order.html";
    QTest::addRow("lyrics button") << QPoint(664, 152) << 1 << Site + "/thequillfen/lyrics.html";
    QTest::addRow("site address") << QPoint(592, 470) << 1 << Site + "/";
    // A double-click is one click.
    QTest::addRow("site address, double-clicked") << QPoint(592, 470) << 2 << Site + "/";
}

void DesktopLinksTest::click_opensAddressWithDesktopOpener()
{
    QFETCH(QPoint, where);
    QFETCH(int, clicks);
    QFETCH(QString, address);

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"),
                       m_dir->filePath(QStringLiteral("bin")) + QLatin1Char(':')
                           + qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("QUILLFEN_TEST_OPENED"), recordPath());
    DesktopPlayer player(m_desktop, environment);

    quint32 window = 0;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (window = m_desktop.windows(QStringLiteral("^The Quillfen - Amberlight")).value(0)) != 0,
        qPrintable(QStringLiteral("no window appeared; ") + player.state()), 20000);

    QVERIFY(!QFile::exists(recordPath()));
    m_desktop.click(window, where, clicks);

    // Exactly one address, once.
    const QString expected = address + QLatin1Char('\n');
    QTRY_VERIFY2_WITH_TIMEOUT(
        QString::fromUtf8(readFile(recordPath())) == expected,
        qPrintable(QStringLiteral("opened \"%1\", expected \"%2\"; %3")
                       .arg(QString::fromUtf8(readFile(recordPath())), expected, player.state())),
        15000);
    // A second opening, had there been one, would have had time to arrive.
    QTest::qWait(500);
    QCOMPARE(QString::fromUtf8(readFile(recordPath())), expected);
    QVERIFY(player.isRunning());
}

QTEST_GUILESS_MAIN(DesktopLinksTest)
#include "tst_desktoplinks.moc"
