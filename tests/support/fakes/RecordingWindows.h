#pragma once

// A window list that records what it is asked. It answers `list` for the
// open windows; activating succeeds for an id among them, opening always
// succeeds (as a registered factory would) and so does closing. What it does
// not override (bringing the application forward, activating by index) runs
// as AppWindows does it, through these.

#include "foundation/DesktopServices.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>

class RecordingWindows final : public AppWindows
{
public:
    QList<AppWindowInfo> list;
    QStringList activated;
    QStringList opened;
    QStringList closed;
    // Every call, as "activate <id>", "open <id>" or "close <id>", in order,
    // into a record the test may share with other recorders.
    QStringList *events = nullptr;

    QList<AppWindowInfo> windows() const override { return list; }
    bool activateWindow(const QString &identifier) override
    {
        activated << identifier;
        note(QStringLiteral("activate "), identifier);
        return std::any_of(list.begin(), list.end(),
                           [&identifier](const AppWindowInfo &w) { return w.identifier == identifier; });
    }
    bool openWindow(const QString &identifier) override
    {
        opened << identifier;
        note(QStringLiteral("open "), identifier);
        return true;
    }
    bool closeWindow(const QString &identifier) override
    {
        closed << identifier;
        note(QStringLiteral("close "), identifier);
        return true;
    }

private:
    void note(const QString &what, const QString &identifier)
    {
        if (events)
            events->append(what + identifier);
    }
};
