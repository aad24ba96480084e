#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

// Run from the one-file bundle, the player's GStreamer plugins, its fonts and a
// fallback set of keyboard descriptions lie beside the executable. GStreamer,
// fontconfig and xkbcommon only learn such places from environment variables, so
// they are set while those start and then put back as the user had them: nothing
// the player starts later (the browser behind a link) sees them.
class BundleEnvironment
{
public:
    // Sets the variables when the executable runs from a bundle; does nothing
    // otherwise. Must come before the application object and the engine start.
    BundleEnvironment();
    ~BundleEnvironment();
    BundleEnvironment(const BundleEnvironment &) = delete;
    BundleEnvironment &operator=(const BundleEnvironment &) = delete;

    // After the application object and the engine have started.
    void restore();

    bool active() const { return !m_saved.empty(); }

private:
    void set(const char *name, const QByteArray &value);
    void unset(const char *name);

    struct Saved
    {
        const char *name;
        std::optional<QByteArray> value;
    };
    std::vector<Saved> m_saved;
};
