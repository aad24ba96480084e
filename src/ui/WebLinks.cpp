/*
 * Joins the site address and a path as plain text, then parses strictly, so a malformed result
 * becomes an invalid QUrl instead of being repaired.
 */
#include "ui/WebLinks.h"

namespace WebLinks {
namespace {

QUrl page(const QString &path)
{
    return QUrl(SiteAddress() + path, QUrl::StrictMode);
}

} // namespace

QString SiteAddress()
{
    return QStringLiteral(QUILLFEN_SITE_ADDRESS);
}

QUrl HomePage()
{
    return page(QStringLiteral("/"));
}

QUrl OrderPage()
{
    return page(QStringLiteral("/thequillfen/order.html"));
}

QUrl LyricsPage()
{
    return page(QStringLiteral("/thequillfen/lyrics.html"));
}

} // namespace WebLinks
