#pragma once

#include <QDir>
#include <QTemporaryDir>

// A fresh temporary directory made the current one, where the scratch file goes
// as it does for a listener; the previous current directory comes back when it
// is destroyed.
class TemporaryCurrentDir
{
public:
    TemporaryCurrentDir() { m_entered = m_dir.isValid() && QDir::setCurrent(m_dir.path()); }
    ~TemporaryCurrentDir() { QDir::setCurrent(m_previous); }

    bool isValid() const { return m_entered; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QString m_previous = QDir::currentPath();
    QTemporaryDir m_dir;
    bool m_entered = false;
};
