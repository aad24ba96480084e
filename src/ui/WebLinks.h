#pragma once

#include <QString>
#include <QUrl>

// The band's pages: the site address fixed at build time followed by a fixed path.
namespace WebLinks {

// The site address as the listener sees it, without a trailing slash.
QString SiteAddress();

QUrl HomePage();
QUrl OrderPage();
QUrl LyricsPage();

} // namespace WebLinks
