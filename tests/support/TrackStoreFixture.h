#pragma once

#include "support/FilesystemFaults.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// What the track store tests share: a temporary directory of each case's own,
// made by the test's init() and gone in its cleanup(), together with whatever
// filesystem fault the case put on a directory in it.
class TrackStoreFixture
{
protected:
    void createCaseDirectory()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY2(m_tmp->isValid(), qPrintable(m_tmp->errorString()));
    }

    void removeCaseDirectory()
    {
        m_filesystem.restore();
        m_tmp.reset();
    }

    // A fresh directory inside this case's temporary directory; empty when it
    // could not be made.
    QString makeDir(const QString &name) const
    {
        const QString path = m_tmp->filePath(name);
        return QDir().mkpath(path) ? path : QString();
    }

    std::unique_ptr<QTemporaryDir> m_tmp;
    FilesystemFaults m_filesystem;
};
