#pragma once

#include <QLocalSocket>
#include <QString>

#include <algorithm>
#include <memory>
#include <vector>

// Clients that connect to the one-player socket and never say a word, as a hung
// or hostile program would: the player must hold only a few of them at a time
// and drop the silent ones.
class IdleClients
{
public:
    // Connects `count` more clients to the server at `socketPath`; false when one
    // of them was not connected within a second.
    bool connect(const QString &socketPath, int count)
    {
        for (int i = 0; i < count; ++i) {
            m_clients.push_back(std::make_unique<QLocalSocket>());
            m_clients.back()->connectToServer(socketPath);
            if (!m_clients.back()->waitForConnected(1000))
                return false;
        }
        return true;
    }

    int size() const { return int(m_clients.size()); }

    // Whether the server has closed every one of them.
    bool allDropped() const
    {
        return std::all_of(m_clients.begin(), m_clients.end(), [](const auto &client) {
            return client->state() == QLocalSocket::UnconnectedState;
        });
    }

    void clear() { m_clients.clear(); }

private:
    std::vector<std::unique_ptr<QLocalSocket>> m_clients;
};
