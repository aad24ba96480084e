// Staging a track into the scratch file and removing it again: the bytes
// written, what was at the scratch name before, and a filesystem that fills up
// half-way. Where the scratch file goes is tst_tracklocations.
#include "support/PlayerEnvironment.h"
#include "support/TestFiles.h"
#include "support/TrackStoreFixture.h"
#include "tracks/FileSystem.h"
#include "tracks/TrackCatalogue.h"
#include "tracks/TrackStore.h"

#include <QFile>
#include <QTest>

#include <memory>

#ifndef Q_OS_WIN
#include "tracks/ExecutableCopy.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Smaller than any track, so a filesystem or file-size limit of this size is
// reached in the middle of a write.
constexpr qsizetype TinyLimit = 16 * 1024;

#ifndef Q_OS_WIN
// Both names go through QFile::encodeName, since symlink takes bytes in the file system's
// encoding. The target is stored as given and need not exist, which is how the dangling link row
// gets its link.
bool makeLink(const QString &target, const QString &link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData())
        == 0;
}
#endif

// What the file at `path` is, whatever its name.
FileSystem::FileId identity(const QString &path)
{
    // The result of Identify is dropped, so call this only where something is known to be at the
    // path. The one test that uses it has just put a file there, or has just seen stage succeed.
    FileSystem::FileId id;
    FileSystem::Identify(path, &id);
    return id;
}

} // namespace

// Qt Test runs each slot once per row of its _data partner, with init and cleanup around every
// row, so no row sees files from another. QObject has to stay the first base for moc. The fixture
// is a private base because the tests only borrow its helpers.
class TrackStagingTest : public QObject, private TrackStoreFixture
{
    Q_OBJECT

private slots:
    void init() { createCaseDirectory(); }
    void cleanup() { removeCaseDirectory(); }

    void package_isWhole();
    void stage_writesTrackBytes_forEveryTrack_data();
    void stage_writesTrackBytes_forEveryTrack();
    void copyFromExecutable_copiesOnlyTheProgramsOwnBytes_data();
    void copyFromExecutable_copiesOnlyTheProgramsOwnBytes();
    void stage_replacesExistingScratch_data();
    void stage_replacesExistingScratch();
    void stage_fails_forTrackOffTheAlbum_data();
    void stage_fails_forTrackOffTheAlbum();
    void stage_replacesLinkNotTarget_whenLinkPlanted();
    void removeScratch_removesNameNotTarget_data();
    void removeScratch_removesNameNotTarget();
    void removeInterruptedStaging_removesOnlyItsTemporaries();
    void stage_failsCleanly_whenDiskFull_data();
    void stage_failsCleanly_whenDiskFull();
};

void TrackStagingTest::package_isWhole()
{
    const QStringList missing = TrackStore::missingResources();
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1String(", "))));
    // IDs outside the packaged tracks have to give an empty view rather than bytes of something
    // else.
    QVERIFY(TrackStore::resourceBytes(100).isEmpty());
    QVERIFY(TrackStore::resourceBytes(113).isEmpty());
}

void TrackStagingTest::stage_writesTrackBytes_forEveryTrack_data()
{
    QTest::addColumn<int>("track");
    for (int track = 1; track <= TrackCatalogue::TrackCount; ++track)
        QTest::addRow("track %d", track) << track;
}

void TrackStagingTest::stage_writesTrackBytes_forEveryTrack()
{
    QFETCH(int, track);
    const QByteArray bytes = trackBytes(track);

    // Packaged whole and unchanged: the source file, ID3v2 tag in front, ID3v1 tag last.
    QVERIFY(bytes.size() > 128);
    QCOMPARE(bytes.first(3), QByteArray("ID3"));
    // An ID3v1 tag fills the last 128 bytes and opens with TAG. In a file of 1000 bytes the three
    // letters are at offsets 872 to 874. The size check above keeps the offset from going
    // negative.
    QCOMPARE(bytes.sliced(bytes.size() - 128, 3), QByteArray("TAG"));
    // The track number is padded to two digits, so track 3 is compared with 03.mp3.
    const QString source = QStringLiteral(QUILLFEN_ALBUM_SOURCE "/tracks/%1.mp3")
                               .arg(track, 2, 10, QLatin1Char('0'));
    QVERIFY2(readFile(source) == bytes, qPrintable(source));

    const QString dir = makeDir(QStringLiteral("stage"));
    TrackStore store(dir, makeDir(QStringLiteral("fallback")));
    QString error;
    QVERIFY2(store.stage(track, &error), qPrintable(error));

    QCOMPARE(store.directory(), dir);
    QCOMPARE(store.scratchPath(), dir + QLatin1Char('/') + scratchName());
    // Compared inside QVERIFY, not QCOMPARE, so that a mismatch does not print audio bytes into
    // the log.
    QVERIFY(readFile(store.scratchPath()) == bytes);
    QCOMPARE(leftovers(dir), QStringList { scratchName() });
}

void TrackStagingTest::copyFromExecutable_copiesOnlyTheProgramsOwnBytes_data()
{
    QTest::addColumn<bool>("inExecutable");
    // A length of -1 takes the whole resource; a positive one takes that many bytes from its
    // middle.
    QTest::addColumn<int>("length");

    QTest::addRow("a whole track, in the executable") << true << -1;
    QTest::addRow("one byte, in the executable") << true << 1;
    QTest::addRow("a copy on the heap") << false << -1;
}

void TrackStagingTest::copyFromExecutable_copiesOnlyTheProgramsOwnBytes()
{
#ifdef Q_OS_WIN
    QSKIP("Windows has no copy inside the kernel from the executable file");
#else
    QFETCH(bool, inExecutable);
    QFETCH(int, length);
    const QByteArrayView resource = TrackStore::resourceBytes(TrackCatalogue::ResourceId(3));
    QVERIFY(!resource.isEmpty());
    // The heap copy holds the very same bytes as the resource, so only the address can tell the
    // two apart. It must outlive the view made of it on the next line.
    const QByteArray heapCopy = resource.toByteArray();
    QByteArrayView bytes = inExecutable ? resource : QByteArrayView(heapCopy);
    // Starting half-way makes the source offset neither the start nor the end of the resource. For
    // 1001 bytes and length 1 this is the single byte at offset 500.
    if (length > 0)
        bytes = bytes.sliced(bytes.size() / 2, length);

    QFile target(makeDir(QStringLiteral("copy")) + QStringLiteral("/out"));
    QVERIFY(target.open(QIODevice::WriteOnly));
    // The copy goes straight to the descriptor, past QFile's own buffer. Nothing is written
    // through QFile itself, so the two cannot get out of order.
    const int result = copyFromExecutable(target.handle(), bytes);
    target.close();
    if (inExecutable) {
        QCOMPARE(result, 0);
        QVERIFY(readFile(target.fileName()) == bytes);
    } else {
        // Not the program's own: the caller writes them, nothing was written here.
        QCOMPARE(result, -1);
        QCOMPARE(target.size(), 0);
    }
#endif
}

// What is at the scratch name before the track under test is staged over it.
enum class Before { LongerStaleFile, SameTrackScribbledOver, OtherTrackStaged };

void TrackStagingTest::stage_replacesExistingScratch_data()
{
    QTest::addColumn<Before>("before");
    QTest::addRow("stale file longer than the track") << Before::LongerStaleFile;
    QTest::addRow("same track staged, then scribbled over") << Before::SameTrackScribbledOver;
    QTest::addRow("another track staged") << Before::OtherTrackStaged;
}

void TrackStagingTest::stage_replacesExistingScratch()
{
    QFETCH(Before, before);
    const int track = 2;
    const QString dir = makeDir(QStringLiteral("stage"));
    TrackStore store(dir, makeDir(QStringLiteral("fallback")));

    switch (before) {
    case Before::LongerStaleFile:
        // The 4096 surplus bytes show up a store that writes over the old file without cutting it:
        // the track would then be followed by a tail of x.
        QVERIFY(writeFile(store.scratchPath(), QByteArray(trackBytes(track).size() + 4096, 'x')));
        break;
    case Before::SameTrackScribbledOver: {
        QVERIFY(store.stage(track));
        QFile scratch(store.scratchPath());
        // ReadWrite does not truncate, so only the first 8 bytes change and the size stays right.
        // A store that trusted the size, or remembered that this track is already staged, would
        // fail this row. The braces end the life of the QFile, which flushes the scribble before
        // the next stage.
        QVERIFY(scratch.open(QIODevice::ReadWrite));
        QVERIFY(scratch.write("scribble") == 8);
        break;
    }
    case Before::OtherTrackStaged:
        QVERIFY(store.stage(track + 1));
        break;
    }
    // Taken after the old file is in place and before the stage that replaces it. Writing in place
    // would keep this identity, even with the right bytes.
    const FileSystem::FileId old = identity(store.scratchPath());

    QString error;
    QVERIFY2(store.stage(track, &error), qPrintable(error));

    QVERIFY(readFile(store.scratchPath()) == trackBytes(track));
    // A new file renamed into place, never the old one written over.
    QVERIFY(identity(store.scratchPath()) != old);
    QCOMPARE(leftovers(dir), QStringList { scratchName() });
}

void TrackStagingTest::stage_fails_forTrackOffTheAlbum_data()
{
    QTest::addColumn<int>("track");
    QTest::addRow("zero") << 0;
    QTest::addRow("negative") << -1;
    QTest::addRow("one past the last") << TrackCatalogue::TrackCount + 1;
}

void TrackStagingTest::stage_fails_forTrackOffTheAlbum()
{
    QFETCH(int, track);
    const QString dir = makeDir(QStringLiteral("stage"));
    TrackStore store(dir, makeDir(QStringLiteral("fallback")));

    QString error;
    QVERIFY(!store.stage(track, &error));
    // The message has to name the rejected track, so -1 must appear in it as "-1".
    QVERIFY2(error.contains(QString::number(track)), qPrintable(error));
    QCOMPARE(leftovers(dir), QStringList());
}

void TrackStagingTest::stage_replacesLinkNotTarget_whenLinkPlanted()
{
#ifdef Q_OS_WIN
    QSKIP("symbolic links need a privilege on Windows that a listener does not have");
#else
    const QString dir = makeDir(QStringLiteral("stage"));
    const QString victim = makeDir(QStringLiteral("elsewhere")) + QLatin1String("/victim.txt");
    const QByteArray precious("not to be overwritten\n");
    QVERIFY(writeFile(victim, precious));
    TrackStore store(dir, makeDir(QStringLiteral("fallback")));
    // Opening the scratch name for writing would follow this link and overwrite the victim.
    // Renaming a finished file onto the name replaces the link itself, and the checks below hold
    // the store to that result.
    QVERIFY(makeLink(victim, store.scratchPath()));

    QString error;
    QVERIFY2(store.stage(1, &error), qPrintable(error));

    QCOMPARE(readFile(victim), precious);
    QVERIFY(isRegularFile(store.scratchPath()));
    QVERIFY(readFile(store.scratchPath()) == trackBytes(1));
    QCOMPARE(leftovers(dir), QStringList { scratchName() });
#endif
}

// What removeScratch finds at the scratch name; an empty name counts as success, like the others.
enum class AtScratchName { Nothing, RegularFile, LinkToFile, DanglingLink };

void TrackStagingTest::removeScratch_removesNameNotTarget_data()
{
    QTest::addColumn<AtScratchName>("atName");
    QTest::addRow("nothing") << AtScratchName::Nothing;
    QTest::addRow("regular file") << AtScratchName::RegularFile;
    QTest::addRow("link to another file") << AtScratchName::LinkToFile;
    QTest::addRow("dangling link") << AtScratchName::DanglingLink;
}

void TrackStagingTest::removeScratch_removesNameNotTarget()
{
    QFETCH(AtScratchName, atName);
#ifdef Q_OS_WIN
    if (atName == AtScratchName::LinkToFile || atName == AtScratchName::DanglingLink)
        QSKIP("symbolic links need a privilege on Windows that a listener does not have");
#endif
    const QString dir = makeDir(QStringLiteral("stage"));
    const QString elsewhere = makeDir(QStringLiteral("elsewhere"));
    const QString victim = elsewhere + QLatin1String("/victim.txt");
    const QByteArray precious("not to be deleted\n");
    QVERIFY(writeFile(victim, precious));
    TrackStore store(dir, makeDir(QStringLiteral("fallback")));

    switch (atName) {
    case AtScratchName::Nothing:
        break;
    case AtScratchName::RegularFile:
        QVERIFY(store.stage(4));
        break;
#ifndef Q_OS_WIN
    case AtScratchName::LinkToFile:
        QVERIFY(makeLink(victim, store.scratchPath()));
        break;
    case AtScratchName::DanglingLink:
        QVERIFY(makeLink(elsewhere + QLatin1String("/gone.mp3"), store.scratchPath()));
        break;
#else
    // The two link rows were skipped above, so on Windows this branch is there only for
    // enumerators without a case of their own.
    default:
        break;
#endif
    }

    QString error;
    QVERIFY2(store.removeScratch(&error), qPrintable(error));

    FileSystem::FileId left;
    // Identify has to fail here, which shows that the name is gone; the victim read next shows
    // that a link was not followed.
    QVERIFY(!FileSystem::Identify(store.scratchPath(), &left));
    QCOMPARE(readFile(victim), precious);
    QCOMPARE(leftovers(dir), QStringList());
}

void TrackStagingTest::removeInterruptedStaging_removesOnlyItsTemporaries()
{
    const QString dir = makeDir(QStringLiteral("stage"));
    TrackStore store(dir, makeDir(QStringLiteral("fallback")));
    QVERIFY(store.stage(2));
    // What a staging killed half-way leaves, beside names that only look alike.
    const QString scratch = scratchName();
    // A temporary is the scratch name, a dot and exactly six letters or digits.
    const QStringList interrupted
        = { scratch + QLatin1String(".a1B2c3"), scratch + QLatin1String(".ZZZZZZ") };
    // Each of the first four misses that pattern in one way: four characters, seven characters, a
    // hyphen among the six, and another base name. The last is the finished scratch file.
    const QStringList kept
        = { scratch + QLatin1String(".part"), scratch + QLatin1String(".a1B2c3d"),
            scratch + QLatin1String(".a1-2c3"), QStringLiteral("yyyy.mp3.a1B2c3"), scratch };
    // mid(0, 4) leaves out the scratch file at the end of the list, which holds track 2 and must
    // not be overwritten with "partial".
    for (const QString &name : interrupted + kept.mid(0, 4))
        QVERIFY(writeFile(dir + QLatin1Char('/') + name, "partial"));

    store.removeInterruptedStaging();

    QStringList expected = kept;
    expected.sort();
    QCOMPARE(leftovers(dir), expected);
    QCOMPARE(readFile(store.scratchPath()), trackBytes(2));
}

// Where the space runs out: in the process itself, in the first directory alone, or in the
// fallback and the private places as well.
enum class Full { FileSizeLimit, CurrentOnly, Everywhere };

void TrackStagingTest::stage_failsCleanly_whenDiskFull_data()
{
    QTest::addColumn<Full>("full");
    QTest::addColumn<bool>("earlierScratch");
    QTest::addRow("file-size limit, no scratch file yet") << Full::FileSizeLimit << false;
    QTest::addRow("file-size limit, earlier scratch file present") << Full::FileSizeLimit << true;
    QTest::addRow("full directory, the fallback has room") << Full::CurrentOnly << false;
    QTest::addRow("full directory with an earlier scratch file, the fallback has room")
        << Full::CurrentOnly << true;
    QTest::addRow("every place full") << Full::Everywhere << false;
}

// A limit of the process fails wherever the file goes: it is reported at once.
// A full filesystem is the place's: the file moves on, and only when the last
// place is full too is it reported. Nothing partial is left anywhere.
void TrackStagingTest::stage_failsCleanly_whenDiskFull()
{
#ifdef Q_OS_WIN
    QSKIP("Windows has neither a file-size limit per process nor a small filesystem to mount");
#else
    QFETCH(Full, full);
    QFETCH(bool, earlierScratch);
    // The largest track is the hardest to fit. Ties keep the lower number, and the check below
    // proves that it really passes the limit.
    int track = 1;
    for (int n = 2; n <= TrackCatalogue::TrackCount; ++n) {
        if (trackBytes(n).size() > trackBytes(track).size())
            track = n;
    }
    QVERIFY(trackBytes(track).size() > TinyLimit);
    const QString dir = makeDir(QStringLiteral("full"));
    const QString fallback = makeDir(QStringLiteral("fallback"));
    // The private places a store may move on to, full too where the row says so.
    const QStringList privatePlaces
        = { makeDir(QStringLiteral("tmp")), makeDir(QStringLiteral("cache")),
            makeDir(QStringLiteral("home")) };
    // Points the places outside dir and fallback into this case's directory, so the store cannot
    // find room in the real home or temporary directory and the test can look for leftovers there.
    EnvironmentOverride environment;
    environment.set("TMPDIR", QFile::encodeName(privatePlaces.at(0)));
    environment.set("XDG_CACHE_HOME", QFile::encodeName(privatePlaces.at(1)));
    environment.set("HOME", QFile::encodeName(privatePlaces.at(2)));
    if (full == Full::FileSizeLimit) {
        QVERIFY(m_filesystem.limitFileSize(TinyLimit));
    } else {
        // Without the right to mount, only the rows that use the file-size limit can run; the
        // others skip rather than fail.
        if (!m_filesystem.mountTmpfs(dir, "size=16k"))
            QSKIP("mounting a small filesystem needs root; the file-size limit rows run");
        if (full == Full::Everywhere) {
            for (const QString &place : QStringList { fallback } + privatePlaces)
                QVERIFY(m_filesystem.mountTmpfs(place, "size=16k"));
        }
    }
    // Built only after the mounts and the environment are set, so that it starts out on the small
    // filesystems and not on the directories hidden beneath them.
    auto store = std::make_unique<TrackStore>(dir, fallback);
    if (earlierScratch)
        QVERIFY(writeFile(store->scratchPath(), "an earlier, shorter track"));

    QString error;
    const bool staged = store->stage(track, &error);
    // Lifted before any check, because the limit holds for the whole process and would also cut
    // off a test log written to a file.
    m_filesystem.restoreFileSizeLimit();

    switch (full) {
    case Full::CurrentOnly:
        QVERIFY2(staged, qPrintable(error));
        QCOMPARE(store->directory(), fallback);
        QVERIFY(readFile(store->scratchPath()) == trackBytes(track));
        // What was at the name in the full directory is not this store's to take.
        QCOMPARE(leftovers(dir), earlierScratch ? QStringList { scratchName() } : QStringList());
        // The fallback must be empty again for the loop at the end.
        QVERIFY(store->removeScratch());
        break;
    case Full::FileSizeLimit:
    case Full::Everywhere:
        QVERIFY(!staged);
        QVERIFY2(error.contains(store->scratchPath()), qPrintable(error));
        // The two causes give different errors: EFBIG for the limit of the process, ENOSPC for a
        // filesystem without room.
        QVERIFY2(error.contains(systemReason(full == Full::FileSizeLimit ? EFBIG : ENOSPC)),
                 qPrintable(error));
        // With the process limit the store has stayed in dir. With every place full it ends below
        // the last private place, the one HOME points to.
        if (full == Full::FileSizeLimit)
            QCOMPARE(store->directory(), dir);
        else
            QVERIFY2(store->directory().startsWith(privatePlaces.last() + u'/'),
                     qPrintable(store->directory()));
        // This also covers the row with an earlier scratch file: after the failed stage the old,
        // shorter track is gone too, so it cannot be taken for the new one.
        QCOMPARE(leftovers(dir), QStringList());
        break;
    }
    // The store has to be destroyed first, as a private directory it made goes away with it.
    store.reset();
    for (const QString &place : QStringList { fallback } + privatePlaces)
        QCOMPARE(leftovers(place), QStringList());
#endif
}

QTEST_GUILESS_MAIN(TrackStagingTest)
#include "tst_trackstaging.moc"
