/*
 * Runs a TrackStore against real directories and checks the bytes it stages, the directory it
 * settles on and what it leaves behind. Each case gets its own temporary directory, into which the
 * tests plant stale files, links, directories, read-only mounts and size limits before or after
 * the store is built. The store is then driven through stage and removeScratch, and the
 * directories are listed and compared with what should remain. The order matters: a fault present
 * before construction tests the choice of directory, a later one tests the move to another.
 * File-size limits and mounts outlast a failed check, so they are undone in the per-case cleanup.
 */
#include "support/FilesystemFaults.h"
#include "support/TestFiles.h"
#include "tracks/ExecutableCopy.h"
#include "tracks/TrackCatalogue.h"
#include "tracks/TrackStore.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Smaller than any track, so a filesystem or file-size limit of this size is
// reached in the middle of a write.
constexpr qsizetype TinyLimit = 16 * 1024;

// Everything in `dir`, dot files and dangling links included.
QStringList leftovers(const QString &dir)
{
    // Hidden and System are both needed: the first brings in dot files, the second dangling links.
    // The result is sorted by name, so expected lists have to be in that order too.
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The entry at `path` itself, links not followed; st_mode 0 when there is none.
struct stat entry(const QString &path)
{
    // Value-initialised, so every field is zero when lstat fails. A real entry has file type bits
    // in st_mode, which makes 0 a clear sign that nothing is there.
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

bool isRegularFile(const QString &path)
{
    return S_ISREG(entry(path).st_mode);
}

bool existsNoFollow(const QString &path)
{
    // A dangling link counts as existing here, whereas QFile::exists would follow it and say no.
    return entry(path).st_mode != 0;
}

bool makeLink(const QString &target, const QString &link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData())
        == 0;
}

QString systemReason(int err)
{
    // strerror answers in the encoding of the locale, hence fromLocal8Bit. The text is looked for
    // inside the store's own error message.
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

// Holds the state one case needs: its temporary directory, the faults made in the filesystem, and
// the process settings saved while the file-size limit is lowered. Qt Test calls init and cleanup
// around every data row, also when a check in the row fails or skips.
class TstTrackStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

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
    void store_movesOn_whenLocationFails_data();
    void store_movesOn_whenLocationFails();
    void removeScratch_removesCopyLeftBehind_data();
    void removeScratch_removesCopyLeftBehind();
    void stores_neverShareAScratchFile();
    void removeInterruptedStaging_removesOnlyItsTemporaries();
    void store_usesCurrentDirectory_byDefault();
    void store_usesFallback_whenPreferredReadOnly_data();
    void store_usesFallback_whenPreferredReadOnly();
    void store_picksDefaultFallback_data();
    void store_picksDefaultFallback();
    void stage_failsCleanly_whenDiskFull_data();
    void stage_failsCleanly_whenDiskFull();

private:
    QString makeDir(const QString &name);
    bool limitFileSize(rlim_t bytes);
    void restoreFileSizeLimit();

    std::unique_ptr<QTemporaryDir> m_tmp;
    FilesystemFaults m_filesystem;
    // True from the moment SIGXFSZ is ignored until both saved settings are back; the two saved
    // members mean something only while it is set.
    bool m_fileSizeLimited = false;
    struct rlimit m_savedLimit
    {
    };
    struct sigaction m_savedXfsz
    {
    };
};

void TstTrackStore::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_tmp->isValid(), qPrintable(m_tmp->errorString()));
}

void TstTrackStore::cleanup()
{
    // The order counts. The limit goes first so that later writes work, then mounts and read-only
    // states are undone, and only then can the temporary directory be deleted with all that is in
    // it.
    restoreFileSizeLimit();
    m_filesystem.restore();
    m_tmp.reset();
}

// A fresh directory inside this case's temporary directory.
QString TstTrackStore::makeDir(const QString &name)
{
    const QString path = m_tmp->filePath(name);
    // An empty string stands for failure. mkpath also succeeds when the directory is already
    // there.
    return QDir().mkpath(path) ? path : QString();
}

// With SIGXFSZ ignored, a write past the soft limit fails with EFBIG instead of
// killing the process: a full disk for any user.
bool TstTrackStore::limitFileSize(rlim_t bytes)
{
    if (::getrlimit(RLIMIT_FSIZE, &m_savedLimit) != 0)
        return false;
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    // The signal is ignored before the limit is lowered. The other way round, a write in between
    // could kill the process.
    if (::sigaction(SIGXFSZ, &ignore, &m_savedXfsz) != 0)
        return false;
    // Set before setrlimit, so that the signal action is put back even if lowering the limit
    // fails.
    m_fileSizeLimited = true;
    struct rlimit limit = m_savedLimit;
    // Only the soft limit changes. An ordinary user may raise it again up to the hard limit, but
    // could not raise a lowered hard limit.
    limit.rlim_cur = bytes;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void TstTrackStore::restoreFileSizeLimit()
{
    // Called by the disk-full test and again by cleanup, so the second call must do nothing. The
    // limit is put back before the signal action, for the same reason as they were set in reverse.
    if (!m_fileSizeLimited)
        return;
    ::setrlimit(RLIMIT_FSIZE, &m_savedLimit);
    ::sigaction(SIGXFSZ, &m_savedXfsz, nullptr);
    m_fileSizeLimited = false;
}

void TstTrackStore::package_isWhole()
{
    const QStringList missing = TrackStore::missingResources();
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1String(", "))));
    // Both IDs must give an empty view, not bytes that belong to a packaged track.
    QVERIFY(TrackStore::resourceBytes(100).isEmpty());
    QVERIFY(TrackStore::resourceBytes(113).isEmpty());
}

void TstTrackStore::stage_writesTrackBytes_forEveryTrack_data()
{
    QTest::addColumn<int>("track");
    for (int track = 1; track <= TrackCatalogue::TrackCount; ++track)
        QTest::addRow("track %d", track) << track;
}

void TstTrackStore::stage_writesTrackBytes_forEveryTrack()
{
    QFETCH(int, track);
    const QByteArray bytes = trackBytes(track);

    // Packaged whole and unchanged: the source file, ID3v2 tag in front, ID3v1 tag last.
    QVERIFY(bytes.size() > 128);
    QCOMPARE(bytes.first(3), QByteArray("ID3"));
    // The last 128 bytes are the ID3v1 tag, so a package cut short at the end fails here even if
    // its start is right.
    QCOMPARE(bytes.sliced(bytes.size() - 128, 3), QByteArray("TAG"));
    const QString source = QStringLiteral(QUILLFEN_ALBUM_SOURCE "/tracks/%1.mp3")
                               .arg(track, 2, 10, QLatin1Char('0'));
    // The source file comes from the album directory set at build time, with two digits in the
    // name: track 7 is 07.mp3. This ties the packaged resource to the file it was made from.
    QVERIFY2(readFile(source) == bytes, qPrintable(source));

    const QString dir = makeDir(QStringLiteral("stage"));
    TrackStore store(dir, makeDir(QStringLiteral("fallback")));
    QString error;
    QVERIFY2(store.stage(track, &error), qPrintable(error));

    QCOMPARE(store.directory(), dir);
    QCOMPARE(store.scratchPath(), dir + QLatin1String("/xxxx.mp3"));
    QVERIFY(readFile(store.scratchPath()) == bytes);
    // The listing must hold the scratch file alone, so a temporary left over from staging fails
    // the test.
    QCOMPARE(leftovers(dir), QStringList { QStringLiteral("xxxx.mp3") });
}

void TstTrackStore::copyFromExecutable_copiesOnlyTheProgramsOwnBytes_data()
{
    QTest::addColumn<bool>("inExecutable");
    // The value -1 stands for the whole resource, and 1 for a single byte from its middle.
    QTest::addColumn<int>("length");

    QTest::addRow("a whole track, in the executable") << true << -1;
    QTest::addRow("one byte, in the executable") << true << 1;
    QTest::addRow("a copy on the heap") << false << -1;
}

void TstTrackStore::copyFromExecutable_copiesOnlyTheProgramsOwnBytes()
{
    QFETCH(bool, inExecutable);
    QFETCH(int, length);
    const QByteArrayView resource = TrackStore::resourceBytes(TrackCatalogue::ResourceId(3));
    QVERIFY(!resource.isEmpty());
    // Equal bytes at another address: the function has to refuse them because of where they are,
    // not what they are.
    const QByteArray heapCopy = resource.toByteArray();
    QByteArrayView bytes = inExecutable ? resource : QByteArrayView(heapCopy);
    if (length > 0)
        bytes = bytes.sliced(bytes.size() / 2, length);

    QFile target(makeDir(QStringLiteral("copy")) + QStringLiteral("/out"));
    QVERIFY(target.open(QIODevice::WriteOnly));
    const int result = copyFromExecutable(target.handle(), bytes);
    target.close();
    // Zero means that all bytes were copied. For the heap copy the result is -1 and the target
    // must still be empty, or a caller that then writes the bytes itself would have part of them
    // twice.
    if (inExecutable) {
        QCOMPARE(result, 0);
        QVERIFY(readFile(target.fileName()) == bytes);
    } else {
        // Not the program's own: the caller writes them, nothing was written here.
        QCOMPARE(result, -1);
        QCOMPARE(target.size(), 0);
    }
}

// The states the scratch name may be in when a track is staged again.
enum class Before { LongerStaleFile, SameTrackScribbledOver, OtherTrackStaged };

void TstTrackStore::stage_replacesExistingScratch_data()
{
    QTest::addColumn<Before>("before");
    QTest::addRow("stale file longer than the track") << Before::LongerStaleFile;
    QTest::addRow("same track staged, then scribbled over") << Before::SameTrackScribbledOver;
    QTest::addRow("another track staged") << Before::OtherTrackStaged;
}

void TstTrackStore::stage_replacesExistingScratch()
{
    QFETCH(Before, before);
    const int track = 2;
    const QString dir = makeDir(QStringLiteral("stage"));
    TrackStore store(dir, makeDir(QStringLiteral("fallback")));

    switch (before) {
    case Before::LongerStaleFile:
        // Longer than the track on purpose: without truncation or replacement, 4096 old bytes
        // would follow the new ones.
        QVERIFY(writeFile(store.scratchPath(), QByteArray(trackBytes(track).size() + 4096, 'x')));
        break;
    case Before::SameTrackScribbledOver: {
        QVERIFY(store.stage(track));
        QFile scratch(store.scratchPath());
        QVERIFY(scratch.open(QIODevice::ReadWrite));
        // Overwrites the first 8 bytes and keeps the length, so the damage shows only in the
        // content. The file is closed at the end of the braces, before the next stage.
        QVERIFY(scratch.write("scribble") == 8);
        break;
    }
    case Before::OtherTrackStaged:
        QVERIFY(store.stage(track + 1));
        break;
    }
    // The inode number tells a file renamed into place from one rewritten. The old file still
    // holds its number while its replacement is being written, so the new one cannot get the same.
    const ino_t oldInode = entry(store.scratchPath()).st_ino;

    QString error;
    QVERIFY2(store.stage(track, &error), qPrintable(error));

    QVERIFY(readFile(store.scratchPath()) == trackBytes(track));
    QVERIFY(entry(store.scratchPath()).st_ino != oldInode);
    QCOMPARE(leftovers(dir), QStringList { QStringLiteral("xxxx.mp3") });
}

void TstTrackStore::stage_fails_forTrackOffTheAlbum_data()
{
    QTest::addColumn<int>("track");
    QTest::addRow("zero") << 0;
    QTest::addRow("negative") << -1;
    // The first number past the end, which catches a bound that is off by one.
    QTest::addRow("one past the last") << TrackCatalogue::TrackCount + 1;
}

void TstTrackStore::stage_fails_forTrackOffTheAlbum()
{
    QFETCH(int, track);
    const QString dir = makeDir(QStringLiteral("stage"));
    TrackStore store(dir, makeDir(QStringLiteral("fallback")));

    QString error;
    QVERIFY(!store.stage(track, &error));
    QVERIFY2(error.contains(QString::number(track)), qPrintable(error));
    // A refused track must fail without leaving even an empty file or a temporary in the
    // directory.
    QCOMPARE(leftovers(dir), QStringList());
}

void TstTrackStore::stage_replacesLinkNotTarget_whenLinkPlanted()
{
    const QString dir = makeDir(QStringLiteral("stage"));
    const QString victim = makeDir(QStringLiteral("elsewhere")) + QLatin1String("/victim.txt");
    const QByteArray precious("not to be overwritten\n");
    QVERIFY(writeFile(victim, precious));
    TrackStore store(dir, makeDir(QStringLiteral("fallback")));
    // The link sits where the track is about to go. Afterwards the victim must be unchanged and
    // the name must hold a regular file, not a link to one.
    QVERIFY(makeLink(victim, store.scratchPath()));

    QString error;
    QVERIFY2(store.stage(1, &error), qPrintable(error));

    QCOMPARE(readFile(victim), precious);
    QVERIFY(isRegularFile(store.scratchPath()));
    QVERIFY(readFile(store.scratchPath()) == trackBytes(1));
    QCOMPARE(leftovers(dir), QStringList { QStringLiteral("xxxx.mp3") });
}

// The entries removeScratch has to cope with; for both links it is the link that goes, not what it
// points to.
enum class AtScratchName { Nothing, RegularFile, LinkToFile, DanglingLink };

void TstTrackStore::removeScratch_removesNameNotTarget_data()
{
    QTest::addColumn<AtScratchName>("atName");
    QTest::addRow("nothing") << AtScratchName::Nothing;
    QTest::addRow("regular file") << AtScratchName::RegularFile;
    QTest::addRow("link to another file") << AtScratchName::LinkToFile;
    QTest::addRow("dangling link") << AtScratchName::DanglingLink;
}

void TstTrackStore::removeScratch_removesNameNotTarget()
{
    QFETCH(AtScratchName, atName);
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
    case AtScratchName::LinkToFile:
        QVERIFY(makeLink(victim, store.scratchPath()));
        break;
    case AtScratchName::DanglingLink:
        QVERIFY(makeLink(elsewhere + QLatin1String("/gone.mp3"), store.scratchPath()));
        break;
    }

    QString error;
    QVERIFY2(store.removeScratch(&error), qPrintable(error));

    // Checked without following links, since a dangling link still at the name would otherwise
    // look like nothing.
    QVERIFY(!existsNoFollow(store.scratchPath()));
    QCOMPARE(readFile(victim), precious);
    QCOMPARE(leftovers(dir), QStringList());
}

void TstTrackStore::removeInterruptedStaging_removesOnlyItsTemporaries()
{
    const QString dir = makeDir(QStringLiteral("stage"));
    TrackStore store(dir, makeDir(QStringLiteral("fallback")));
    QVERIFY(store.stage(2));
    // What a staging killed half-way leaves, beside names that only look alike.
    const QStringList interrupted = { "xxxx.mp3.a1B2c3", "xxxx.mp3.ZZZZZZ" };
    const QStringList kept
        = { "xxxx.mp3.part", "xxxx.mp3.a1B2c3d", "xxxx.mp3.a1-2c3", "yyyy.mp3.a1B2c3", "xxxx.mp3" };
    // Only the first four of the kept names are written here. The fifth is the staged track
    // itself, whose bytes are compared at the end.
    for (const QString &name : interrupted + kept.mid(0, 4))
        QVERIFY(writeFile(dir + QLatin1Char('/') + name, "partial"));

    store.removeInterruptedStaging();

    QStringList expected = kept;
    expected.sort();
    QCOMPARE(leftovers(dir), expected);
    QCOMPARE(readFile(store.scratchPath()), trackBytes(2));
}

// Ways in which a directory can be unusable although there is space: the name is taken by a
// directory, the directory has gone, or the full path is too long.
enum class LocationFault { DirectoryAtName, DirectoryDeleted, NameTooLong };

void TstTrackStore::store_movesOn_whenLocationFails_data()
{
    QTest::addColumn<LocationFault>("fault");
    QTest::addColumn<bool>("fallbackFails");
    QTest::addRow("directory at the scratch name") << LocationFault::DirectoryAtName << false;
    QTest::addRow("directory deleted") << LocationFault::DirectoryDeleted << false;
    QTest::addRow("path too long for the scratch name") << LocationFault::NameTooLong << false;
    QTest::addRow("directory at the name in both, then a private directory")
        << LocationFault::DirectoryAtName << true;
}

// The location failing (not the space) moves the scratch file on, for staging
// and removal alike; what is at the old name stays as it was.
void TstTrackStore::store_movesOn_whenLocationFails()
{
    QFETCH(LocationFault, fault);
    QFETCH(bool, fallbackFails);
    QString dir = makeDir(QStringLiteral("stage"));
    const QString fallback = makeDir(QStringLiteral("fallback"));
    const QString temporary = makeDir(QStringLiteral("tmp"));
    const QByteArray savedTmpDir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary));
    // A failing check returns from the test at once, and the guard runs on that path too.
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", savedTmpDir); });
    if (fault == LocationFault::NameTooLong) {
        // Room for the directory, none for "/xxxx.mp3" and a temporary suffix.
        const int room = PATH_MAX - 1 - int(QFile::encodeName(dir).size()) - 4;
        // Adds a slash and up to 200 letters per round, well below the usual limit of 255 bytes
        // for one name. With 450 bytes of room the rounds add 201, 201 and 48. The directory path
        // ends 5 bytes short of PATH_MAX, and the 9 bytes of "/xxxx.mp3" take it 4 past.
        for (int left = room; left > 0; left -= 201)
            dir += u'/' + QString(qMin(200, left - 1), u'd');
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QFile::encodeName(dir + QLatin1String("/xxxx.mp3")).size() >= PATH_MAX);
    }
    // A file inside the directory at the scratch name, used to show that neither staging nor
    // removal empties that directory.
    const QString kept = dir + QLatin1String("/xxxx.mp3/kept.txt");
    auto store = std::make_unique<TrackStore>(dir, fallback);
    // The store starts out in dir for every fault. Two of them are made only below, and the
    // overlong path has room for the directory itself.
    QCOMPARE(store->directory(), dir);

    switch (fault) {
    case LocationFault::DirectoryAtName:
        QVERIFY(QDir().mkpath(store->scratchPath()));
        QVERIFY(writeFile(kept, "kept"));
        if (fallbackFails)
            QVERIFY(QDir().mkpath(fallback + QLatin1String("/xxxx.mp3")));
        break;
    case LocationFault::DirectoryDeleted:
        QVERIFY(QDir(dir).removeRecursively());
        break;
    case LocationFault::NameTooLong:
        break;
    }

    QString error;
    // Removal comes first, so it is the call that meets the fault. It has to move on and still
    // report success, and the stage after it uses the new place.
    QVERIFY2(store->removeScratch(&error), qPrintable(error));
    QVERIFY2(store->stage(1, &error), qPrintable(error));
    QVERIFY(readFile(store->scratchPath()) == trackBytes(1));
    if (fallbackFails) {
        // Made for this store alone: mode 0700, in the temporary directory.
        QVERIFY2(store->directory().startsWith(temporary + QLatin1String("/TheQuillfen-")),
                 qPrintable(store->directory()));
        // The mask drops the file type and keeps the permission, set-id and sticky bits, so any
        // bit besides 0700 fails.
        QCOMPARE(entry(store->directory()).st_mode & 07777, mode_t(0700));
        QCOMPARE(entry(store->directory()).st_uid, ::geteuid());
    } else {
        QCOMPARE(store->directory(), fallback);
    }
    // A second track shows that the new place goes on working and is not good for one file only.
    QVERIFY2(store->stage(2, &error), qPrintable(error));
    QVERIFY(readFile(store->scratchPath()) == trackBytes(2));
    if (fault == LocationFault::DirectoryAtName)
        QCOMPARE(readFile(kept), QByteArray("kept"));

    QVERIFY2(store->removeScratch(&error), qPrintable(error));
    // Destroying the store removes the private directory it made, so the temporary directory can
    // be expected empty.
    store.reset();
    QCOMPARE(leftovers(temporary), QStringList());
    // The directory planted in the fallback is empty and could be deleted with ease, yet it must
    // still be there: it is not the store's scratch file.
    QCOMPARE(leftovers(fallback),
             fallbackFails ? QStringList { QStringLiteral("xxxx.mp3") } : QStringList());
}

// Whether the copy left behind is still the store's own when it comes back for it.
enum class Meanwhile { NothingElse, ReplacedBySomeoneElse };

void TstTrackStore::removeScratch_removesCopyLeftBehind_data()
{
    QTest::addColumn<bool>("writableAgain");
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::addRow("directory writable again") << true << Meanwhile::NothingElse;
    QTest::addRow("directory still read-only") << false << Meanwhile::NothingElse;
    QTest::addRow("copy replaced by someone else's file")
        << true << Meanwhile::ReplacedBySomeoneElse;
}

// The scratch file staged before a move is removed wherever this store put it,
// once that directory lets it go; a file that has taken its place is not ours.
void TstTrackStore::removeScratch_removesCopyLeftBehind()
{
    QFETCH(bool, writableAgain);
    QFETCH(Meanwhile, meanwhile);
    const QString preferred = makeDir(QStringLiteral("preferred"));
    const QString fallback = makeDir(QStringLiteral("fallback"));
    // Large enough for a whole track, as track 1 is really staged here. The result is not checked,
    // because makeReadOnly below decides whether the case can run.
    m_filesystem.mountTmpfs(preferred, "size=16m");
    TrackStore store(preferred, fallback);
    QVERIFY(store.stage(1));
    if (!m_filesystem.makeReadOnly(preferred))
        QSKIP("neither a read-only mount nor file modes stop writes here");

    QString error;
    // Staging into a directory that has become read-only succeeds by moving to the fallback. Track
    // 1 cannot be deleted at that point and stays behind.
    QVERIFY2(store.stage(2, &error), qPrintable(error));
    QCOMPARE(store.directory(), fallback);
    const QString leftBehind = preferred + QLatin1String("/xxxx.mp3");
    QVERIFY(readFile(leftBehind) == trackBytes(1));

    if (writableAgain)
        QVERIFY(m_filesystem.makeWritable(preferred));
    // Deleted and written anew, not overwritten, so the name is the same but the file is another
    // one.
    if (meanwhile == Meanwhile::ReplacedBySomeoneElse) {
        QVERIFY(QFile::remove(leftBehind));
        QVERIFY(writeFile(leftBehind, "someone else's"));
    }
    // Success is expected in all three rows, even where the old directory is still read-only and
    // the copy there has to stay.
    QVERIFY2(store.removeScratch(&error), qPrintable(error));

    QCOMPARE(leftovers(fallback), QStringList());
    if (meanwhile == Meanwhile::ReplacedBySomeoneElse)
        QCOMPARE(readFile(leftBehind), QByteArray("someone else's"));
    else if (writableAgain)
        QCOMPARE(leftovers(preferred), QStringList());
    else
        QVERIFY(readFile(leftBehind) == trackBytes(1));
}

// Where the one-player lock cannot work, players started in one directory
// must not share, replace or delete each other's scratch file.
void TstTrackStore::stores_neverShareAScratchFile()
{
    const QString dir = makeDir(QStringLiteral("stage"));
    const QString fallback = makeDir(QStringLiteral("fallback"));
    const QString temporary = makeDir(QStringLiteral("tmp"));
    const QByteArray savedTmpDir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary));
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", savedTmpDir); });

    // Held by pointer so that each store keeps its address while the vector grows, and so that one
    // can be destroyed while the others live on.
    std::vector<std::unique_ptr<TrackStore>> stores;
    QStringList directories;
    for (int track = 1; track <= 3; ++track) {
        stores.push_back(std::make_unique<TrackStore>(dir, fallback));
        TrackStore &store = *stores.back();
        QString error;
        // Each newcomer removes before it stages, as this is the call that could delete the file
        // of a store already there. The loop further down reads all three files back to prove that
        // none was lost.
        QVERIFY2(store.removeScratch(&error), qPrintable(error));
        QVERIFY2(store.stage(track, &error), qPrintable(error));
        QVERIFY2(!directories.contains(store.directory()), qPrintable(store.directory()));
        directories << store.directory();
    }
    // The first store gets dir and the second the fallback. For the third only the difference from
    // these two is checked.
    QCOMPARE(directories.mid(0, 2), QStringList({ dir, fallback }));
    for (int track = 1; track <= 3; ++track) {
        const TrackStore &store = *stores.at(std::size_t(track - 1));
        QVERIFY(readFile(store.scratchPath()) == trackBytes(track));
    }

    // The first to close takes only its own file with it.
    QVERIFY(stores.front()->removeScratch());
    // Destroying the first store is what frees its directory. The remaining ones move down a
    // place, so index 0 now holds track 2 and index 1 track 3.
    stores.erase(stores.begin());
    QVERIFY(readFile(stores.at(0)->scratchPath()) == trackBytes(2));
    QVERIFY(readFile(stores.at(1)->scratchPath()) == trackBytes(3));
    // Free again: a new store takes the directory.
    TrackStore next(dir, fallback);
    QCOMPARE(next.directory(), dir);
}

void TstTrackStore::store_usesCurrentDirectory_byDefault()
{
    const QString dir = makeDir(QStringLiteral("current"));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir));
    // Declared before the store, so it runs after the store is destroyed: the current directory
    // does not change while the store is in use.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

    TrackStore store;
    QCOMPARE(store.directory(), dir);
    QCOMPARE(store.scratchPath(), dir + QLatin1String("/xxxx.mp3"));
    QCOMPARE(store.placeholderPath(), dir + QLatin1String("/blank.mp3"));
    QVERIFY(store.stage(5));
    // Read by its bare relative name, which proves that the file is where a program looking in the
    // current directory will find it.
    QVERIFY(readFile(QLatin1String(ScratchFile)) == trackBytes(5));
    QVERIFY(store.removeScratch());
    // The directory is empty again, so the placeholder path was only reported and no such file was
    // made by these calls.
    QCOMPARE(leftovers(dir), QStringList());
}

void TstTrackStore::store_usesFallback_whenPreferredReadOnly_data()
{
    QTest::addColumn<bool>("readOnlyAtStart");
    QTest::addColumn<bool>("removeFirst");
    QTest::addRow("read-only from the start") << true << true;
    QTest::addRow("turns read-only, then a track is staged") << false << false;
    QTest::addRow("turns read-only, then the stale file is removed") << false << true;
}

void TstTrackStore::store_usesFallback_whenPreferredReadOnly()
{
    QFETCH(bool, readOnlyAtStart);
    QFETCH(bool, removeFirst);
    const QString preferred = makeDir(QStringLiteral("preferred"));
    const QString fallback = makeDir(QStringLiteral("fallback"));
    // One megabyte is enough, since no track is ever staged here; it only has to hold the small
    // stranded file.
    m_filesystem.mountTmpfs(preferred, "size=1m");
    const QString strandedFile = preferred + QLatin1String("/xxxx.mp3");
    // Two old files with different fates. The stranded one is in a directory that turns read-only
    // and was not written by this store, so it stays; the stale one in the fallback is removed or
    // replaced.
    QVERIFY(writeFile(strandedFile, "stranded"));
    QVERIFY(writeFile(fallback + QLatin1String("/xxxx.mp3"), "stale"));
    const QString cannotLock
        = QStringLiteral("neither a read-only mount nor file modes stop writes here");

    std::unique_ptr<TrackStore> store;
    // Read-only before construction, the store picks the fallback at once. Read-only afterwards,
    // it starts in the preferred directory and finds out at its first removal or staging.
    if (readOnlyAtStart) {
        if (!m_filesystem.makeReadOnly(preferred))
            QSKIP(qPrintable(cannotLock));
        store = std::make_unique<TrackStore>(preferred, fallback);
        QCOMPARE(store->directory(), fallback);
    } else {
        store = std::make_unique<TrackStore>(preferred, fallback);
        QCOMPARE(store->directory(), preferred);
        if (!m_filesystem.makeReadOnly(preferred))
            QSKIP(qPrintable(cannotLock));
    }

    QString error;
    if (removeFirst) {
        QVERIFY2(store->removeScratch(&error), qPrintable(error));
        QCOMPARE(store->directory(), fallback);
        // The move has to finish the job in the new place as well: the stale file there is
        // deleted, not merely the directory switched.
        QCOMPARE(leftovers(fallback), QStringList());
    }
    QVERIFY2(store->stage(7, &error), qPrintable(error));
    QCOMPARE(store->directory(), fallback);
    QCOMPARE(store->scratchPath(), fallback + QLatin1String("/xxxx.mp3"));
    QVERIFY(readFile(store->scratchPath()) == trackBytes(7));

    QVERIFY2(store->removeScratch(&error), qPrintable(error));
    QCOMPARE(leftovers(fallback), QStringList());
    // The stranded file is still listed and unchanged after the last removal, although that
    // removal reported success.
    QCOMPARE(leftovers(preferred), QStringList { QStringLiteral("xxxx.mp3") });
    QCOMPARE(readFile(strandedFile), QByteArray("stranded"));
}

// States of XDG_RUNTIME_DIR. Only the private one may be used; each of the others lacks a single
// quality, or the variable is not set.
enum class Runtime { Private, Shared, OtherUsers, ReadOnly, Unset };

void TstTrackStore::store_picksDefaultFallback_data()
{
    QTest::addColumn<Runtime>("runtime");
    QTest::addRow("private runtime directory") << Runtime::Private;
    QTest::addRow("runtime directory others may read (0755)") << Runtime::Shared;
    QTest::addRow("runtime directory of another user") << Runtime::OtherUsers;
    QTest::addRow("runtime directory on a read-only mount") << Runtime::ReadOnly;
    QTest::addRow("no runtime directory at all") << Runtime::Unset;
}

// The fallback is never a directory that others can write to or that another
// user owns: the user's private runtime directory, else a private directory
// of the store's own in the temporary directory, even when that one is
// shared and has a file planted at the scratch name.
void TstTrackStore::store_picksDefaultFallback()
{
    QFETCH(Runtime, runtime);
    const QString preferred = makeDir(QStringLiteral("preferred"));
    m_filesystem.mountTmpfs(preferred, "size=1m");
    // With the preferred directory closed to writing, the store has to turn to its default
    // fallback, which is what this test is about.
    if (!m_filesystem.makeReadOnly(preferred))
        QSKIP("neither a read-only mount nor file modes stop writes here");
    const QString runtimeDir = makeDir(QStringLiteral("runtime"));
    const QString temporary = makeDir(QStringLiteral("tmp"));
    // Writable by everyone with the sticky bit, like an ordinary shared temporary directory.
    QVERIFY(::chmod(QFile::encodeName(temporary).constData(), 01777) == 0);
    const QString planted = temporary + QLatin1String("/xxxx.mp3");
    QVERIFY(writeFile(planted, "planted"));
    // Where Qt looks when XDG_RUNTIME_DIR is unset or refused; someone else's.
    const QString qtFallback = temporary + QLatin1String("/runtime-")
        + qEnvironmentVariable("USER", QStringLiteral("root"));
    QVERIFY(QDir().mkpath(qtFallback));
    const bool canChown = ::geteuid() == 0;
    if (canChown) {
        QVERIFY(::chown(QFile::encodeName(planted).constData(), 65534, 65534) == 0);
        QVERIFY(::chown(QFile::encodeName(qtFallback).constData(), 65534, 65534) == 0);
    }

    // Stays empty in every row but the private one, and empty means that a directory of the
    // store's own in the temporary directory is expected.
    QString expected;
    switch (runtime) {
    case Runtime::Private:
        QVERIFY(::chmod(QFile::encodeName(runtimeDir).constData(), 0700) == 0);
        expected = runtimeDir;
        break;
    case Runtime::Shared:
        QVERIFY(::chmod(QFile::encodeName(runtimeDir).constData(), 0755) == 0);
        break;
    case Runtime::OtherUsers:
        if (!canChown)
            QSKIP("giving a directory to another user needs root");
        // The mode is right on purpose, so that only the owner gives a reason to refuse the
        // directory.
        QVERIFY(::chmod(QFile::encodeName(runtimeDir).constData(), 0700) == 0);
        QVERIFY(::chown(QFile::encodeName(runtimeDir).constData(), 65534, 65534) == 0);
        break;
    case Runtime::ReadOnly:
        QVERIFY(::chmod(QFile::encodeName(runtimeDir).constData(), 0700) == 0);
        // The new mount hides the mode set above, so mode=0700 is given again as an option. Being
        // read-only is then the only thing wrong with it.
        if (!m_filesystem.mountTmpfs(runtimeDir, "size=1m,mode=0700")
            || !m_filesystem.makeReadOnly(runtimeDir))
            QSKIP("a read-only mount needs root");
        break;
    case Runtime::Unset:
        break;
    }
    // Without root the planted file and directory would belong to the test's own user and prove
    // nothing, so only the private row goes on.
    if (!canChown && runtime != Runtime::Private)
        QSKIP("planting a file of another user's needs root");

    const QByteArray savedRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
    // Remembered apart from the value, because an unset variable and an empty one both read as
    // empty but are restored differently.
    const bool hadRuntimeDir = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray savedTmpDir = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        if (hadRuntimeDir)
            qputenv("XDG_RUNTIME_DIR", savedRuntimeDir);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", savedTmpDir);
    });
    qputenv("TMPDIR", QFile::encodeName(temporary));
    if (runtime == Runtime::Unset)
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir));

    {
        // Built without a fallback argument, so the store works one out from the environment set
        // above. The block ends its life before the temporary directory is listed, which lets its
        // private directory disappear first.
        TrackStore store(preferred);
        QString error;
        QVERIFY2(store.removeScratch(&error), qPrintable(error));
        QVERIFY2(store.stage(6, &error), qPrintable(error));
        if (!expected.isEmpty()) {
            QCOMPARE(store.directory(), expected);
        } else {
            QVERIFY2(store.directory().startsWith(temporary + QLatin1String("/TheQuillfen-")),
                     qPrintable(store.directory()));
            QCOMPARE(entry(store.directory()).st_mode & 07777, mode_t(0700));
            QCOMPARE(entry(store.directory()).st_uid, ::geteuid());
        }
        QVERIFY(readFile(store.scratchPath()) == trackBytes(6));
        QVERIFY(store.removeScratch());
    }
    // The planted file is untouched, and the private directory gone with the store.
    QCOMPARE(readFile(planted), QByteArray("planted"));
    // Only the two planted entries may be left, in the order of the listing: names with "runtime-"
    // in front sort before "xxxx.mp3". A remaining private directory would be a third.
    QStringList expectedLeft = { QFileInfo(qtFallback).fileName(), QStringLiteral("xxxx.mp3") };
    QCOMPARE(leftovers(temporary), expectedLeft);
}

void TstTrackStore::stage_failsCleanly_whenDiskFull_data()
{
    QTest::addColumn<bool>("earlierScratch");
    QTest::addRow("no scratch file yet") << false;
    QTest::addRow("earlier scratch file present") << true;
}

void TstTrackStore::stage_failsCleanly_whenDiskFull()
{
    QFETCH(bool, earlierScratch);
    int track = 1;
    // Looks for the largest track; only a strictly larger one replaces the choice so far.
    for (int n = 2; n <= TrackCatalogue::TrackCount; ++n) {
        if (trackBytes(n).size() > trackBytes(track).size())
            track = n;
    }
    QVERIFY(trackBytes(track).size() > TinyLimit);
    const QString dir = makeDir(QStringLiteral("full"));
    const QString fallback = makeDir(QStringLiteral("fallback"));
    // A real full filesystem where mounting is allowed, else a file-size limit of the same 16384
    // bytes, so the case runs for any user.
    if (!m_filesystem.mountTmpfs(dir, "size=16k"))
        QVERIFY(limitFileSize(TinyLimit));
    TrackStore store(dir, fallback);
    if (earlierScratch)
        QVERIFY(writeFile(store.scratchPath(), "an earlier, shorter track"));

    QString error;
    const bool staged = store.stage(track, &error);
    // Done before the checks, as the limit also applies to whatever the test program writes. After
    // a successful mount there is nothing to undo and the call returns at once.
    restoreFileSizeLimit();

    QVERIFY(!staged);
    QVERIFY2(error.contains(store.scratchPath()), qPrintable(error));
    // Either reason is accepted, since it depends on which of the two faults was set up: ENOSPC
    // from the mount, EFBIG from the limit.
    QVERIFY2(error.contains(systemReason(ENOSPC)) || error.contains(systemReason(EFBIG)),
             qPrintable(error));
    QCOMPARE(store.directory(), dir);
    // Neither a partial file nor the earlier, shorter track may be left at the name after the
    // failure.
    QCOMPARE(leftovers(dir), QStringList());
    QCOMPARE(leftovers(fallback), QStringList());
}

QTEST_GUILESS_MAIN(TstTrackStore)
#include "tst_trackstore.moc"
