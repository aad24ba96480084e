#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <windows.h>

// The PulseAudio null sink that a test under Wine plays into (the harness sets
// PULSE_SERVER), recorded from its monitor by the host's own `parec`, which Wine
// starts as a host program. On Windows itself there is no such sink.
class WineSink
{
public:
    WineSink() = default;
    WineSink(const WineSink &) = delete;
    WineSink &operator=(const WineSink &) = delete;
    ~WineSink() { stop(); }

    // Why nothing can be recorded here, as a reason to skip; empty when it can.
    static QString unavailable()
    {
        if (!hostFileName)
            return QStringLiteral("not running under Wine: no PulseAudio sink to record");
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            return QStringLiteral("PULSE_SERVER is not set: no PulseAudio sink to record");
        for (const char *program : { "/bin/sh", "/bin/kill", "/usr/bin/parec" }) {
            if (!QFileInfo::exists(windowsName(program)))
                return QStringLiteral("%1 is missing on the host").arg(QLatin1String(program));
        }
        return {};
    }

    // Starts recording the sink into a file; false when the recording did not
    // start flowing within ten seconds.
    bool start()
    {
        stop();
        if (!m_dir.isValid())
            return false;
        m_file = m_dir.filePath(QStringLiteral("sink.raw"));
        m_pidFile = m_dir.filePath(QStringLiteral("recorder.pid"));
        // The host's shell notes the recorder's process so it can be ended, and a
        // bound ends it anyway should this test die first.
        const QString script
            = QStringLiteral("echo $$ > %1; exec /usr/bin/timeout 300 /usr/bin/parec --server=%2 "
                             "--device=@DEFAULT_MONITOR@ --latency-msec=20 --raw --format=s16le "
                             "--rate=44100 --channels=2 %3")
                  .arg(hostName(m_pidFile), qEnvironmentVariable("PULSE_SERVER"), hostName(m_file));
        if (!QProcess::startDetached(windowsName("/bin/sh"), { QStringLiteral("-c"), script }))
            return false;
        const QDeadlineTimer deadline(10000);
        while (size() <= 0 && !deadline.hasExpired())
            QTest::qWait(20);
        return size() > 0;
    }

    // Ends the recording.
    void stop()
    {
        const QByteArray pid = readAll(m_pidFile).trimmed();
        if (!pid.isEmpty())
            QProcess::startDetached(windowsName("/bin/kill"), { QString::fromLatin1(pid) });
        if (!m_pidFile.isEmpty())
            QFile::remove(m_pidFile);
        m_pidFile.clear();
    }

    // Bytes recorded so far.
    qint64 size() const { return m_file.isEmpty() ? -1 : QFileInfo(m_file).size(); }

    // Records for `milliseconds` from now, with the event loop running, and
    // returns the loudest sample heard, 0..1; -1 when not that much was recorded.
    double loudestOf(int milliseconds)
    {
        const qint64 from = size();
        const qint64 bytes = qint64(milliseconds) * 44100 / 1000 * 4;
        const QDeadlineTimer deadline(milliseconds + 5000);
        while (size() < from + bytes && !deadline.hasExpired())
            QTest::qWait(20);
        return loudestBetween(from, from + bytes);
    }

    // The loudest sample between two byte offsets of the recording, 0..1; -1
    // when the recording does not reach `to`.
    double loudestBetween(qint64 from, qint64 to) const
    {
        QFile file(m_file);
        if (from < 0 || !file.open(QIODevice::ReadOnly) || !file.seek(from & ~qint64(3)))
            return -1;
        const QByteArray recorded = file.read(to - (from & ~qint64(3)));
        if (recorded.size() < to - from)
            return -1;
        int loudest = 0;
        for (qsizetype i = 0; i + 1 < recorded.size(); i += 2) {
            std::int16_t sample = 0;
            std::memcpy(&sample, recorded.constData() + i, sizeof sample);
            loudest = std::max(loudest, std::abs(int(sample)));
        }
        return double(loudest) / 32768.0;
    }

private:
    using HostFileName = char *(CDECL *)(const wchar_t *);
    using WindowsFileName = wchar_t *(CDECL *)(const char *);

    static void *wineFunction(const char *name)
    {
        return reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name));
    }

    // Wine's own mapping between its file names and the host's.
    static inline const HostFileName hostFileName
        = reinterpret_cast<HostFileName>(wineFunction("wine_get_unix_file_name"));
    static inline const WindowsFileName windowsFileName
        = reinterpret_cast<WindowsFileName>(wineFunction("wine_get_dos_file_name"));

    static QString hostName(const QString &path)
    {
        char *name = hostFileName(
            reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()));
        const QString host = name ? QString::fromLocal8Bit(name) : QString();
        HeapFree(GetProcessHeap(), 0, name);
        return host;
    }

    static QString windowsName(const char *hostPath)
    {
        wchar_t *name = windowsFileName ? windowsFileName(hostPath) : nullptr;
        const QString windows = name ? QString::fromWCharArray(name) : QString();
        HeapFree(GetProcessHeap(), 0, name);
        return windows;
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return !path.isEmpty() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_file;
    QString m_pidFile;
};
