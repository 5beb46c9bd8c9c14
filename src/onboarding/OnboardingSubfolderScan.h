#pragma once

// What the subfolder page of the onboarding wizard knows: the folders below
// the sorted folder, listed again on every tick of the page's timer, and
// whether there are enough of them to go on (two or more, nested ones
// counted). The listing runs in the background; while one runs, further
// ticks are skipped, so a slow tree is never listed twice at once and an older
// listing never overwrites a newer one.
//
// The result also goes to the wizard through `setCanProceed`, even when the
// listing ends after the page (and this object) is gone; the list itself then
// goes nowhere.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <functional>
#include <memory>

struct FolderInfo;
class OutputFolderUtilsProtocol;
class Settings;

class OnboardingSubfolderScan : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<QStringList> allFolders READ allFolders NOTIFY allFoldersChanged)

public:
    // Going on needs more entries than this.
    static constexpr int kTooFewFolders = 1;

    // `settings` holds the sorted folder's bookmark, read at every scan;
    // `setCanProceed` is the wizard's flag; `scanner` lists the folders (the
    // real folder scan when null).
    OnboardingSubfolderScan(Settings *settings, std::function<void(bool)> setCanProceed,
                            std::shared_ptr<const OutputFolderUtilsProtocol> scanner = nullptr,
                            QObject *parent = nullptr);

    // One entry per folder below the sorted folder, as its path components,
    // sorted; empty until the first listing ends.
    const QList<QStringList> &allFolders() const { return m_allFolders; }
    bool hasEnoughFolders() const { return m_allFolders.size() > kTooFewFolders; }
    // True from the start of a listing until its result is in.
    bool isListing() const { return m_listing; }

    // Reads the bookmark and starts a listing; returns at once. Without a
    // bookmark the list empties at once; the bookmark is resolved on the
    // worker pool, and one that no longer resolves ends the listing with an
    // empty list. Does nothing while a listing runs.
    void scanFolders();

    // The folders' relative paths ("a/b") split into components and sorted by
    // their "/"-joined form, ignoring case, in the user's language's order;
    // equal ones keep their order.
    static QList<QStringList> sortedFolderPaths(const QList<FolderInfo> &folders);

signals:
    void allFoldersChanged();
    // A listing ended (its result applied).
    void listingFinished();

private:
    static QCoro::Task<void> runListing(QPointer<OnboardingSubfolderScan> scan,
                                        std::shared_ptr<const OutputFolderUtilsProtocol> scanner, QByteArray bookmark,
                                        std::function<void(bool)> setCanProceed);
    void setAllFolders(QList<QStringList> folders);
    void listingEnded(QList<QStringList> folders);
    void folderMissing();

    QPointer<Settings> m_settings;
    std::function<void(bool)> m_setCanProceed;
    std::shared_ptr<const OutputFolderUtilsProtocol> m_scanner;
    QList<QStringList> m_allFolders;
    bool m_listing = false;
};
