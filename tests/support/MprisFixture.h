#pragma once

#include "desktop/Mpris.h"
#include "playback/PlayerRules.h"
#include "support/FakePlayer.h"
#include "support/TemporaryCurrentDir.h"
#include "support/TemporaryRuntimeDir.h"
#include "tracks/TrackStore.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

// Records what the player announces on the bus.
class BusListener : public QObject
{
    Q_OBJECT

public:
    QList<QVariantMap> changes;
    QList<qlonglong> seeks;

    // Every value that `property` was announced with, in order.
    QVariantList announced(const QString &property) const
    {
        QVariantList values;
        for (const QVariantMap &change : changes) {
            if (change.contains(property))
                values << change.value(property);
        }
        return values;
    }

public slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changed,
                           const QStringList &)
    {
        if (interface == Mpris::PlayerInterface)
            changes << changed;
    }
    void seeked(qlonglong position) { seeks << position; }
};

// What the player hands the desktop interface, put together without a window:
// a fake player that the test steers, the real track store in a current directory
// of its own and the play-mode rules over both. The cover goes into a runtime
// directory of its own.
struct InterfaceParts
{
    TemporaryRuntimeDir runtimeDir;
    TemporaryCurrentDir dir;
    FakePlayer player;
    TrackStore store { dir.path() };
    PlayerRules rules { player, store };
    std::unique_ptr<Mpris> mpris;

    QString scratchPath() const { return dir.filePath(QLatin1String(ScratchFile)); }
    // A new interface over the same parts, offered on the bus.
    bool startMpris()
    {
        mpris = std::make_unique<Mpris>(rules, player);
        return mpris->start();
    }
    // Runs the play-mode command that chooses `mode`, as its label's click does;
    // false when none does.
    bool runModeCommand(int mode)
    {
        switch (mode) {
        case ModeAlbum:
            rules.PlayAlbum();
            return true;
        case ModeSingleTrack:
            rules.PlaySingleTrack();
            return true;
        case ModeRepeatTrack:
            rules.RepeatSingleTrack();
            return true;
        case ModeRepeatAlbum:
            rules.RepeatAlbum();
            return true;
        default:
            return false;
        }
    }
};
