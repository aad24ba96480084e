#pragma once

#include <QPixmap>
#include <QString>

#include <memory>

// A picture object of the window: read from its file when it is first drawn or
// looked at, then kept, and shared by every picture box that is given it. Its
// identity (cacheKey) is the object's, not its content's: two pictures read from
// the same file are two pictures, and a picture that nothing draws is never
// decoded. It may name a drawing of itself at twice its size, for screens that
// scale by more than 1.
class Picture
{
public:
    Picture() = default;
    explicit Picture(const QString &source, const QString &doubleSizeSource = QString());

    bool isNull() const { return !m_data; }
    // Unique to this object and its copies; 0 for the null picture.
    qint64 cacheKey() const;
    // The pixels, read from the file the first time they are asked for.
    const QPixmap &pixmap() const;
    // Whether the pixels have been read.
    bool isLoaded() const;
    QImage toImage() const;
    const QString &doubleSizeSource() const;

private:
    struct Data;
    std::shared_ptr<Data> m_data;
};
