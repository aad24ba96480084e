// Where a track store puts the scratch file: the preferred directory, a
// fallback when that fails or turns read-only, a private directory of its own
// when the fallback is unusable too; and stores that must never share a file.
#include "support/PlayerEnvironment.h"
#include "support/TestFiles.h"
#include "support/TrackStoreFixture.h"
#include "tracks/TrackCatalogue.h"
#include "tracks/TrackStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <climits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Breaks, locks, shares or unsets real directories around TrackStore objects, then checks the
// directory each store settled in, the bytes of its scratch file and what remains on disk. A slot
// ending in _data fills a table, and its namesake without the suffix runs once per row, between
// init and cleanup. The usual path is to prepare directories and environment, build a store, call
// removeScratch and stage, compare, then remove again and look at leftovers. Environment and
// current directory belong to the whole process, so tests that alter them do so through objects
// tied to the scope.
class TrackLocationsTest : public QObject, private TrackStoreFixture
{
    Q_OBJECT

private slots:
    void init() { createCaseDirectory(); }
    // Qt Test calls this after a row even when a failed check or a skip returned early, so the
    // tests leave their case directory to it.
    void cleanup() { removeCaseDirectory(); }

    void store_movesOn_whenLocationFails_data();
    void store_movesOn_whenLocationFails();
    void removeScratch_removesCopyLeftBehind_data();
    void removeScratch_removesCopyLeftBehind();
    void stores_neverShareAScratchFile();
    void store_usesCurrentDirectory_byDefault();
    void store_usesFallback_whenPreferredReadOnly_data();
    void store_usesFallback_whenPreferredReadOnly();
    void store_picksDefaultFallback_data();
    void store_picksDefaultFallback();
    void store_withoutTemporaryDirectory_usesCacheOrHome_orNothing_data();
    void store_withoutTemporaryDirectory_usesCacheOrHome_orNothing();
};

// DirectoryAtName puts a directory where the file should go, so it can be neither opened for
// writing nor unlinked as a file. DirectoryDeleted takes away the parent directory. NameTooLong
// leaves a usable directory in which the full file path exceeds the system limit.
enum class LocationFault { DirectoryAtName, DirectoryDeleted, NameTooLong };

void TrackLocationsTest::store_movesOn_whenLocationFails_data()
{
    // Column names and types here must match the QFETCH lines of the test function, which look
    // values up by name at run time.
    QTest::addColumn<LocationFault>("fault");
    QTest::addColumn<bool>("fallbackFails");
    QTest::addRow("directory at the scratch name") << LocationFault::DirectoryAtName << false;
    QTest::addRow("directory deleted") << LocationFault::DirectoryDeleted << false;
    QTest::addRow("path too long for the scratch name") << LocationFault::NameTooLong << false;
    // The one row in which the second choice fails too, so the store has to go on to a third
    // place.
    QTest::addRow("directory at the name in both, then a private directory")
        << LocationFault::DirectoryAtName << true;
}

// The location failing (not the space) moves the scratch file on, for staging
// and removal alike; what is at the old name stays as it was.
void TrackLocationsTest::store_movesOn_whenLocationFails()
{
    QFETCH(LocationFault, fault);
    QFETCH(bool, fallbackFails);
    QString dir = makeDir(QStringLiteral("stage"));
    const QString fallback = makeDir(QStringLiteral("fallback"));
    const QString temporary = makeDir(QStringLiteral("tmp"));
    EnvironmentOverride environment;
    // Set in every row, so that a private directory made as the last resort lands inside the case
    // directory, where the check for leftovers can see it.
    environment.set("TMPDIR", QFile::encodeName(temporary));
    if (fault == LocationFault::NameTooLong) {
        dir = directoryNearPathLimit(dir);
        QVERIFY(QDir().mkpath(dir));
        // PATH_MAX counts the terminating null, so a path of exactly that many bytes is already
        // too long: with 4096, the longest usable path has 4095. The size is taken from the
        // encoded name because the limit is in bytes, not in QString characters.
        QVERIFY(QFile::encodeName(dir + QLatin1Char('/') + scratchName()).size() >= PATH_MAX);
    }
    const QString kept = dir + QLatin1Char('/') + scratchName() + QLatin1String("/kept.txt");
    auto store = std::make_unique<TrackStore>(dir, fallback);
    // The constructor settles on the preferred directory in every row, even where the full name is
    // too long already; that fault shows itself when the file is used.
    QCOMPARE(store->directory(), dir);

    // The first two faults are made after construction, so the store has to notice them while
    // running and cannot simply choose better at the start.
    switch (fault) {
    case LocationFault::DirectoryAtName:
        QVERIFY(QDir().mkpath(store->scratchPath()));
        // A file inside makes the directory at the scratch name non-empty, so a plain rmdir would
        // fail, and its content later proves that nothing was cleared away recursively.
        QVERIFY(writeFile(kept, "kept"));
        if (fallbackFails)
            QVERIFY(QDir().mkpath(fallback + QLatin1Char('/') + scratchName()));
        break;
    case LocationFault::DirectoryDeleted:
        QVERIFY(QDir(dir).removeRecursively());
        break;
    case LocationFault::NameTooLong:
        break;
    }

    QString error;
    // Removal comes first and must report success despite the fault; the directory is compared
    // after staging, so either call may be the one that moves the store.
    QVERIFY2(store->removeScratch(&error), qPrintable(error));
    QVERIFY2(store->stage(1, &error), qPrintable(error));
    QVERIFY(readFile(store->scratchPath()) == trackBytes(1));
    if (fallbackFails) {
        // Made for this store alone: mode 0700, in the temporary directory.
        QVERIFY2(store->directory().startsWith(temporary + QLatin1String("/TheQuillfen-")),
                 qPrintable(store->directory()));
        // The mask keeps the setuid, setgid and sticky bits along with the permissions, so a
        // directory of mode 01700 would fail here just as 0755 would.
        QCOMPARE(entryOf(store->directory()).st_mode & 07777, mode_t(0700));
        QCOMPARE(entryOf(store->directory()).st_uid, ::geteuid());
    } else {
        QCOMPARE(store->directory(), fallback);
    }
    // A second track shows that the store keeps working after the move and replaces the first
    // track's bytes.
    QVERIFY2(store->stage(2, &error), qPrintable(error));
    QVERIFY(readFile(store->scratchPath()) == trackBytes(2));
    if (fault == LocationFault::DirectoryAtName)
        QCOMPARE(readFile(kept), QByteArray("kept"));

    QVERIFY2(store->removeScratch(&error), qPrintable(error));
    // The store is destroyed before the temporary directory is examined, because a private
    // directory may last as long as its store.
    store.reset();
    QCOMPARE(leftovers(temporary), QStringList());
    // Where the fallback was blocked, the directory planted at the scratch name must still be its
    // single entry; otherwise the fallback ends empty.
    QCOMPARE(leftovers(fallback), fallbackFails ? QStringList { scratchName() } : QStringList());
}

// What happens to the first copy between the store's move to the fallback and the call that
// removes it.
enum class Meanwhile { NothingElse, ReplacedBySomeoneElse };

void TrackLocationsTest::removeScratch_removesCopyLeftBehind_data()
{
    QTest::addColumn<bool>("writableAgain");
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::addRow("directory writable again") << true << Meanwhile::NothingElse;
    QTest::addRow("directory still read-only") << false << Meanwhile::NothingElse;
    // Swapping the file needs write access to the directory, so this row is writable again as
    // well.
    QTest::addRow("copy replaced by someone else's file")
        << true << Meanwhile::ReplacedBySomeoneElse;
}

// The scratch file staged before a move is removed wherever this store put it,
// once that directory lets it go; a file that has taken its place is not ours.
void TrackLocationsTest::removeScratch_removesCopyLeftBehind()
{
    QFETCH(bool, writableAgain);
    QFETCH(Meanwhile, meanwhile);
    const QString preferred = makeDir(QStringLiteral("preferred"));
    const QString fallback = makeDir(QStringLiteral("fallback"));
    // The result is not checked: without a mount the test goes on in the plain directory, and
    // makeReadOnly decides whether it can continue.
    m_filesystem.mountTmpfs(preferred, "size=16m");
    TrackStore store(preferred, fallback);
    // Staged while the directory is still writable, so the store has a copy of its own there that
    // it cannot delete once writing stops.
    QVERIFY(store.stage(1));
    if (!m_filesystem.makeReadOnly(preferred))
        QSKIP("neither a read-only mount nor file modes stop writes here");

    QString error;
    // Staging again forces the move: track 2 goes to the fallback while track 1 stays stuck in the
    // preferred directory.
    QVERIFY2(store.stage(2, &error), qPrintable(error));
    QCOMPARE(store.directory(), fallback);
    const QString leftBehind = preferred + QLatin1Char('/') + scratchName();
    QVERIFY(readFile(leftBehind) == trackBytes(1));

    if (writableAgain)
        QVERIFY(m_filesystem.makeWritable(preferred));
    if (meanwhile == Meanwhile::ReplacedBySomeoneElse) {
        // Removing and rewriting gives a different file under the same path, so the store cannot
        // recognise its own copy by path alone.
        QVERIFY(QFile::remove(leftBehind));
        QVERIFY(writeFile(leftBehind, "someone else's"));
    }
    // Success is expected in all three rows, so an old copy that still cannot be deleted, or is no
    // longer the store's, does not count as an error.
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
void TrackLocationsTest::stores_neverShareAScratchFile()
{
    const QString dir = makeDir(QStringLiteral("stage"));
    const QString fallback = makeDir(QStringLiteral("fallback"));
    const QString temporary = makeDir(QStringLiteral("tmp"));
    EnvironmentOverride environment;
    environment.set("TMPDIR", QFile::encodeName(temporary));

    std::vector<std::unique_ptr<TrackStore>> stores;
    QStringList directories;
    // All three stores stay alive with the same two arguments. Each calls removeScratch while the
    // earlier ones have files staged, so a store that deleted by name alone would destroy
    // another's track.
    for (int track = 1; track <= 3; ++track) {
        stores.push_back(std::make_unique<TrackStore>(dir, fallback));
        TrackStore &store = *stores.back();
        QString error;
        QVERIFY2(store.removeScratch(&error), qPrintable(error));
        QVERIFY2(store.stage(track, &error), qPrintable(error));
        QVERIFY2(!directories.contains(store.directory()), qPrintable(store.directory()));
        directories << store.directory();
    }
    // The first two places are fixed by the arguments. The third is not pinned down; the loop has
    // shown that it differs from both.
    QCOMPARE(directories.mid(0, 2), QStringList({ dir, fallback }));
    // Read again after all three have staged, so a later store that overwrote an earlier file is
    // caught: the store at index 0 must hold track 1, index 2 track 3.
    for (int track = 1; track <= 3; ++track) {
        const TrackStore &store = *stores.at(std::size_t(track - 1));
        QVERIFY(readFile(store.scratchPath()) == trackBytes(track));
    }

    // The first to close takes only its own file with it.
    QVERIFY(stores.front()->removeScratch());
    // Erasing destroys the first store and shifts the rest down, so index 0 now holds track 2 and
    // index 1 track 3.
    stores.erase(stores.begin());
    QVERIFY(readFile(stores.at(0)->scratchPath()) == trackBytes(2));
    QVERIFY(readFile(stores.at(1)->scratchPath()) == trackBytes(3));
    // Free again: a new store takes the directory.
    TrackStore next(dir, fallback);
    // Nothing has been staged by this store yet: the constructor alone must find the directory
    // free, while the other two stores are still alive.
    QCOMPARE(next.directory(), dir);
}

void TrackLocationsTest::store_usesCurrentDirectory_byDefault()
{
    const QString dir = makeDir(QStringLiteral("current"));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir));
    // A failed check returns from the function at once, so the guard is what brings the process
    // back out of the case directory before cleanup removes it.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

    TrackStore store;
    QCOMPARE(store.directory(), dir);
    QCOMPARE(store.scratchPath(), dir + QLatin1Char('/') + scratchName());
    QCOMPARE(store.placeholderPath(), dir + QLatin1String("/blank.mp3"));
    QVERIFY(store.stage(5));
    // Read through the bare relative name, which finds the file only if it really lies in the
    // current directory.
    QVERIFY(readFile(QLatin1String(ScratchFile)) == trackBytes(5));
    QVERIFY(store.removeScratch());
    QCOMPARE(leftovers(dir), QStringList());
}

void TrackLocationsTest::store_usesFallback_whenPreferredReadOnly_data()
{
    QTest::addColumn<bool>("readOnlyAtStart");
    QTest::addColumn<bool>("removeFirst");
    // The two flags vary when the directory becomes read-only and whether removal or staging is
    // the first call to meet it.
    QTest::addRow("read-only from the start") << true << true;
    QTest::addRow("turns read-only, then a track is staged") << false << false;
    QTest::addRow("turns read-only, then the stale file is removed") << false << true;
}

void TrackLocationsTest::store_usesFallback_whenPreferredReadOnly()
{
    QFETCH(bool, readOnlyAtStart);
    QFETCH(bool, removeFirst);
    const QString preferred = makeDir(QStringLiteral("preferred"));
    const QString fallback = makeDir(QStringLiteral("fallback"));
    m_filesystem.mountTmpfs(preferred, "size=1m");
    const QString strandedFile = preferred + QLatin1Char('/') + scratchName();
    // Both directories start with a file at the scratch name that this store did not write. The
    // one in the preferred directory has to be written before writing is stopped.
    QVERIFY(writeFile(strandedFile, "stranded"));
    QVERIFY(writeFile(fallback + QLatin1Char('/') + scratchName(), "stale"));
    const QString cannotLock
        = QStringLiteral("neither a read-only mount nor file modes stop writes here");

    std::unique_ptr<TrackStore> store;
    // The order of these steps decides who finds the fault. Locked first, the constructor must
    // already answer with the fallback; locked afterwards, it has chosen the preferred directory
    // and must change its mind on first use.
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
        // Removal has to follow the move through: having gone to the fallback, it also deletes the
        // stale file there.
        QCOMPARE(leftovers(fallback), QStringList());
    }
    // In the row without prior removal, the stale file is still in the fallback and must be
    // replaced by track 7.
    QVERIFY2(store->stage(7, &error), qPrintable(error));
    QCOMPARE(store->directory(), fallback);
    QCOMPARE(store->scratchPath(), fallback + QLatin1Char('/') + scratchName());
    QVERIFY(readFile(store->scratchPath()) == trackBytes(7));

    QVERIFY2(store->removeScratch(&error), qPrintable(error));
    QCOMPARE(leftovers(fallback), QStringList());
    QCOMPARE(leftovers(preferred), QStringList { scratchName() });
    QCOMPARE(readFile(strandedFile), QByteArray("stranded"));
}

// States of XDG_RUNTIME_DIR. Only Private is acceptable as it stands; the other four must send the
// store to a directory of its own.
enum class Runtime { Private, Shared, OtherUsers, ReadOnly, Unset };

void TrackLocationsTest::store_picksDefaultFallback_data()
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
void TrackLocationsTest::store_picksDefaultFallback()
{
    QFETCH(Runtime, runtime);
    const QString preferred = makeDir(QStringLiteral("preferred"));
    m_filesystem.mountTmpfs(preferred, "size=1m");
    // With the preferred directory closed and no fallback passed to the constructor below, the
    // store has to find a default one.
    if (!m_filesystem.makeReadOnly(preferred))
        QSKIP("neither a read-only mount nor file modes stop writes here");
    const QString runtimeDir = makeDir(QStringLiteral("runtime"));
    const QString temporary = makeDir(QStringLiteral("tmp"));
    // World-writable with the sticky bit, the usual mode of a shared temporary directory: anyone
    // may create files, but not remove those of others.
    QVERIFY(::chmod(QFile::encodeName(temporary).constData(), 01777) == 0);
    const QString planted = temporary + QLatin1Char('/') + scratchName();
    QVERIFY(writeFile(planted, "planted"));
    // Where Qt looks when XDG_RUNTIME_DIR is unset or refused; someone else's.
    const QString qtFallback = qtFallbackRuntimeDirectory(temporary);
    QVERIFY(QDir().mkpath(qtFallback));
    // Giving a file to another user needs root. Without it these entries keep the test's own user,
    // and the rows that depend on foreign ownership are skipped below.
    const bool canChown = ::geteuid() == 0;
    if (canChown) {
        QVERIFY(::chown(QFile::encodeName(planted).constData(), 65534, 65534) == 0);
        QVERIFY(::chown(QFile::encodeName(qtFallback).constData(), 65534, 65534) == 0);
    }

    // Left empty, this means that the store should make a private directory in the temporary one.
    QString expected;
    switch (runtime) {
    case Runtime::Private:
        QVERIFY(::chmod(QFile::encodeName(runtimeDir).constData(), 0700) == 0);
        expected = runtimeDir;
        break;
    case Runtime::Shared:
        // Others may list and enter the directory but not write to it, and that is already enough
        // for it to be refused.
        QVERIFY(::chmod(QFile::encodeName(runtimeDir).constData(), 0755) == 0);
        break;
    case Runtime::OtherUsers:
        if (!canChown)
            QSKIP("giving a directory to another user needs root");
        QVERIFY(::chmod(QFile::encodeName(runtimeDir).constData(), 0700) == 0);
        QVERIFY(::chown(QFile::encodeName(runtimeDir).constData(), 65534, 65534) == 0);
        break;
    case Runtime::ReadOnly:
        QVERIFY(::chmod(QFile::encodeName(runtimeDir).constData(), 0700) == 0);
        // A new tmpfs has a root with its own mode, which hides the chmod above. Passing 0700
        // again leaves being read-only as the sole reason to refuse it.
        if (!m_filesystem.mountTmpfs(runtimeDir, "size=1m,mode=0700")
            || !m_filesystem.makeReadOnly(runtimeDir))
            QSKIP("a read-only mount needs root");
        break;
    case Runtime::Unset:
        break;
    }
    if (!canChown && runtime != Runtime::Private)
        QSKIP("planting a file of another user's needs root");

    EnvironmentOverride environment;
    environment.set("TMPDIR", QFile::encodeName(temporary));
    if (runtime == Runtime::Unset)
        environment.unset("XDG_RUNTIME_DIR");
    else
        environment.set("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir));

    {
        // The inner block destroys the store before the temporary directory is listed. Removal
        // runs ahead of staging to show that it spares the planted file.
        TrackStore store(preferred);
        QString error;
        QVERIFY2(store.removeScratch(&error), qPrintable(error));
        QVERIFY2(store.stage(6, &error), qPrintable(error));
        if (!expected.isEmpty()) {
            QCOMPARE(store.directory(), expected);
        } else {
            QVERIFY2(store.directory().startsWith(temporary + QLatin1String("/TheQuillfen-")),
                     qPrintable(store.directory()));
            QCOMPARE(entryOf(store.directory()).st_mode & 07777, mode_t(0700));
            QCOMPARE(entryOf(store.directory()).st_uid, ::geteuid());
        }
        QVERIFY(readFile(store.scratchPath()) == trackBytes(6));
        QVERIFY(store.removeScratch());
    }
    // The planted file is untouched, and the private directory gone with the store.
    QCOMPARE(readFile(planted), QByteArray("planted"));
    // List comparison depends on order, so the names stand in the order in which leftovers is
    // expected to return them.
    QStringList expectedLeft = { QFileInfo(qtFallback).fileName(), scratchName() };
    QCOMPARE(leftovers(temporary), expectedLeft);
}

// Where the private directory should be made; Nowhere means that staging must fail.
enum class Place { Cache, CacheMadeNow, Home, Nowhere };

void TrackLocationsTest::store_withoutTemporaryDirectory_usesCacheOrHome_orNothing_data()
{
    QTest::addColumn<Place>("expected");
    QTest::addRow("TMPDIR missing: the cache") << Place::Cache;
    QTest::addRow("TMPDIR missing, no cache directory yet: made, in the home")
        << Place::CacheMadeNow;
    QTest::addRow("TMPDIR missing, a cache others may write to: the home") << Place::Home;
    QTest::addRow("TMPDIR the root, HOME missing: nowhere") << Place::Nowhere;
}

// With no runtime directory, a shared current directory and no temporary
// directory, the scratch file goes to a private directory in the user's cache
// or home; never to the filesystem root, the current directory through a
// relative name, or anywhere shared. With none of them, nothing is staged.
void TrackLocationsTest::store_withoutTemporaryDirectory_usesCacheOrHome_orNothing()
{
    QFETCH(Place, expected);
    const QString shared = makeDir(QStringLiteral("shared"));
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
    const QString home = makeDir(QStringLiteral("home"));
    // With XDG_CACHE_HOME unset below, this is the standard cache location under HOME.
    const QString cache = home + QLatin1String("/.cache");
    const QString previous = QDir::currentPath();
    // Shared and current at once: a file made through a relative name would land here and show up
    // in the leftovers.
    QVERIFY(QDir::setCurrent(shared));
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

    EnvironmentOverride environment;
    environment.unset("XDG_RUNTIME_DIR");
    environment.unset("XDG_CACHE_HOME");
    // This path is not created, so the temporary directory is named but does not exist.
    environment.set("TMPDIR", QFile::encodeName(m_tmp->filePath(QStringLiteral("missing"))));
    environment.set("HOME", QFile::encodeName(home));
    QString where;
    switch (expected) {
    case Place::Cache:
        QVERIFY(QDir().mkpath(cache));
        where = cache;
        break;
    case Place::CacheMadeNow:
        where = cache;
        break;
    case Place::Home:
        QVERIFY(QDir().mkpath(cache));
        // A separate chmod is needed because the umask would normally strip the write bits when
        // the directory is created.
        QVERIFY(::chmod(QFile::encodeName(cache).constData(), 0777) == 0);
        where = home;
        break;
    case Place::Nowhere:
        // The root exists, and a process running as root could write to it, so it has to be
        // refused for what it is and not because writing fails.
        environment.set("TMPDIR", "/");
        environment.set("HOME", QFile::encodeName(m_tmp->filePath(QStringLiteral("gone"))));
        break;
    }

    {
        TrackStore store(shared);
        QString error;
        // Succeeds in the Nowhere row too, since having no place also means having nothing to
        // remove.
        QVERIFY2(store.removeScratch(&error), qPrintable(error));
        if (expected == Place::Nowhere) {
            QVERIFY2(!store.stage(3, &error), qPrintable(store.directory()));
            QVERIFY2(error.startsWith(QLatin1String("There is no private place for the scratch "
                                                    "file, so nothing is played: ")),
                     qPrintable(error));
            QCOMPARE(store.directory(), QString());
            // The path must be empty as well: an empty directory joined with a slash and the
            // scratch name would point into the filesystem root.
            QCOMPARE(store.scratchPath(), QString());
            QVERIFY(store.removeScratch());
        } else {
            QVERIFY2(store.stage(3, &error), qPrintable(error));
            QVERIFY2(store.directory().startsWith(where + QLatin1String("/TheQuillfen-")),
                     qPrintable(store.directory()));
            QCOMPARE(entryOf(store.directory()).st_mode & 07777, mode_t(0700));
            QCOMPARE(entryOf(where).st_uid, ::geteuid());
            // A cache directory made by the store must be closed to others, not left to the umask:
            // 0755 would fail here.
            if (expected == Place::CacheMadeNow)
                QCOMPARE(entryOf(cache).st_mode & 07777, mode_t(0700));
            QVERIFY(readFile(store.scratchPath()) == trackBytes(3));
            QVERIFY(store.removeScratch());
        }
        QCOMPARE(leftovers(shared), QStringList());
    }
    // Joining an empty base directory with the prefix would give exactly this path.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/TheQuillfen-")));
    // The store is gone by now, and its private directory with it. The filter passes over other
    // entries, such as the cache directory inside the home.
    if (!where.isEmpty())
        QCOMPARE(leftovers(where).filter(QStringLiteral("TheQuillfen-")), QStringList());
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TrackLocationsTest)
#include "tst_tracklocations.moc"
