#include "TitleBar.h"

// Qt's Wayland client loads this from the player's own plugin directory, which
// the player alone adds to its search path: no other program finds it.
class TitleBarPlugin : public QtWaylandClient::QWaylandDecorationPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QWaylandDecorationFactoryInterface_iid FILE "titlebar.json")
public:
    QtWaylandClient::QWaylandAbstractDecoration *create(const QString &key,
                                                        const QStringList &parameters) override
    {
        Q_UNUSED(parameters);
        return key.compare(QLatin1String("quillfen"), Qt::CaseInsensitive) == 0 ? new TitleBar
                                                                                : nullptr;
    }
};

#include "TitleBarPlugin.moc"
