/*
 * Keeps a picture's paths, key and pixels in one shared block that all copies point to, so a read
 * through one copy serves the others. The first call of pixmap(), directly or by toImage(), reads
 * the file; the other accessors leave it untouched.
 */
#include "ui/Picture.h"

#include <QImage>

#include <atomic>

struct Picture::Data
{
    QString source;
    QString doubleSizeSource;
    qint64 key = 0;
    bool read = false;
    QPixmap pixmap;
};

namespace {

qint64 nextKey()
{
    // Incremented before use, so keys start at 1 and 0 stays free for the null picture.
    static std::atomic<qint64> last { 0 };
    return ++last;
}

const QString &noSource()
{
    static const QString none;
    return none;
}

} // namespace

Picture::Picture(const QString &source, const QString &doubleSizeSource)
    : m_data(std::make_shared<Data>())
{
    m_data->source = source;
    m_data->doubleSizeSource = doubleSizeSource;
    m_data->key = nextKey();
}

qint64 Picture::cacheKey() const
{
    return m_data ? m_data->key : 0;
}

const QPixmap &Picture::pixmap() const
{
    static const QPixmap none;
    if (!m_data)
        return none;
    if (!m_data->read) {
        // Set whatever the outcome: a file that fails to load stays a null pixmap and is not tried
        // again.
        m_data->read = true;
        // Through QImage: QPixmap's own loader would hand out one cached object for
        // every picture of the same file.
        m_data->pixmap = QPixmap::fromImage(QImage(m_data->source));
    }
    return m_data->pixmap;
}

bool Picture::isLoaded() const
{
    return m_data && m_data->read;
}

QImage Picture::toImage() const
{
    return pixmap().toImage();
}

const QString &Picture::doubleSizeSource() const
{
    return m_data ? m_data->doubleSizeSource : noSource();
}
