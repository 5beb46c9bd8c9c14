#pragma once

// The tutorial drawn as sections: the text is cut by the tutorial parser and
// each section gets its view (Markdown, animation, clip, path, arrow,
// folder tree, spoken-command demo) in a column 16 points apart. It parses
// anew, with new ids, each time it really comes on screen; it owns the one
// playback manager its clips share, routes the links of its Markdown and
// scrolls a section to the middle of the help when its clip starts.

#include "help/TutorialLinks.h"
#include "help/TutorialParser.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;
class Settings;
class VideoPlaybackManager;

class RichTextView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSectionSpacing = 16;
    static constexpr int kGifMaximumHeight = 300;
    static constexpr int kScrollMs = 500;

    // `markdown` is the assembled tutorial text (TutorialText); `scrollArea`
    // is the help's, which the view scrolls.
    RichTextView(QString markdown, Settings *settings, QScrollArea *scrollArea, QWidget *parent = nullptr);
    ~RichTextView() override;

    void setOnSettingsLinkTapped(std::function<void(std::optional<QString>)> callback);
    void setOnHelpLinkTapped(std::function<void()> callback);
    // Reveals the sorted folder (tests replace it).
    void setOpenFolder(std::function<void(QByteArray)> openFolder);
    // The sorted folder's name as shown; the settings' display name unless
    // replaced (tests).
    void setSortedFolderName(std::function<QString()> name);

    QString markdown() const { return m_markdown; }
    // A new text for the next opening: the sections on screen stay until
    // the view is shown again.
    void setMarkdown(QString markdown) { m_markdown = std::move(markdown); }
    const QList<TutorialSection> &sections() const { return m_sections; }
    QWidget *sectionView(const QUuid &id) const { return m_views.value(id); }
    VideoPlaybackManager *playbackManager() const { return m_playbackManager; }

    // Cuts the text into sections and builds their views.
    void parseSections();
    // A link of a Markdown section.
    TutorialLinkOutcome handleLink(const QString &href);
    // Scrolls, in half a second, so the section sits in the middle of the help.
    void scrollToSection(const QUuid &id);
    // Where the scroll bar will be once that is done.
    int scrollTargetFor(const QUuid &id) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeSectionView(const TutorialSection &section);
    QString sortedFolderName() const;

    QString m_markdown;
    QPointer<Settings> m_settings;
    QPointer<QScrollArea> m_scrollArea;
    VideoPlaybackManager *m_playbackManager;
    QVBoxLayout *m_column;
    TutorialLinkHandlers m_handlers;
    std::function<QString()> m_sortedFolderName;
    QString m_shownFolderName;
    QList<TutorialSection> m_sections;
    QHash<QUuid, QWidget *> m_views;
};
