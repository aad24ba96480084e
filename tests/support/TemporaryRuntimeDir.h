#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

// A fresh private directory (mode 0700) made this process's runtime directory, for
// what a player puts there (the desktop's cover, a fallback scratch file); the
// previous one comes back when it is destroyed.
class TemporaryRuntimeDir
{
public:
    TemporaryRuntimeDir()
    {
        if (m_dir.isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    }
    ~TemporaryRuntimeDir()
    {
        if (m_wasSet)
            qputenv("XDG_RUNTIME_DIR", m_previous);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    TemporaryRuntimeDir(const TemporaryRuntimeDir &) = delete;
    TemporaryRuntimeDir &operator=(const TemporaryRuntimeDir &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    bool m_wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    QByteArray m_previous = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir m_dir;
};
