/*
 * Cuts the tutorial text into sections and stacks one child view per section in a column. Setting
 * a text or a folder name changes nothing on screen: a show event that does not come from the
 * window system runs parseSections, which drops the old views and builds new ones from the text,
 * settings and handlers held at that moment. The section id ties the rest together: it keys the
 * view map, and clip callbacks carry it back so that scrollToSection can find the view to centre.
 */
#include "ui/help/RichTextView.h"

#include "categorization/PathBlocks.h"
#include "controls/Links.h"
#include "controls/VideoPlaybackManager.h"
#include "foundation/Settings.h"
#include "help/TutorialText.h"
#include "ui/controls/MarkdownView.h"
#include "ui/controls/PlaceholderPathControl.h"
#include "ui/help/TutorialStaticViews.h"
#include "ui/help/VideoPlayerView.h"
#include "ui/help/VideoWithCommandResultView.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

// Builds the empty column and no sections; those come with the first show, so setters called
// between construction and show still take effect.
RichTextView::RichTextView(QString markdown, Settings *settings, QScrollArea *scrollArea, QWidget *parent)
    : QWidget(parent)
    , m_markdown(std::move(markdown))
    , m_settings(settings)
    , m_scrollArea(scrollArea)
    , m_playbackManager(new VideoPlaybackManager(this))
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(kSectionSpacing);
    m_column->setAlignment(Qt::AlignTop);
}

RichTextView::~RichTextView() = default;

void RichTextView::setOnSettingsLinkTapped(std::function<void(std::optional<QString>)> callback)
{
    m_handlers.onSettingsLinkTapped = std::move(callback);
}

void RichTextView::setOnHelpLinkTapped(std::function<void()> callback)
{
    m_handlers.onHelpLinkTapped = std::move(callback);
}

void RichTextView::setOpenFolder(std::function<void(QByteArray)> openFolder)
{
    m_handlers.openFolder = std::move(openFolder);
}

void RichTextView::setSortedFolderName(std::function<QString()> name)
{
    m_sortedFolderName = std::move(name);
}

QString RichTextView::sortedFolderName() const
{
    // A replacement function wins over the settings. The settings pointer is guarded, so once they
    // are deleted the name is an empty string.
    if (m_sortedFolderName)
        return m_sortedFolderName();
    return m_settings ? m_settings->sortedFolderDisplayName() : QString();
}

void RichTextView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from the task bar is no new opening.
    if (!event->spontaneous())
        parseSections();
}

void RichTextView::parseSections()
{
    // New sections, new views: every clip and demo starts afresh.
    for (QWidget *view : std::as_const(m_views)) {
        // deleteLater leaves the old view alive until the event loop gets to it, so it is taken
        // out of the column and hidden at once; otherwise it would still take up room beside the
        // new sections.
        m_column->removeWidget(view);
        view->hide();
        view->deleteLater();
    }
    m_views.clear();
    // Read once, before the loop: makeSectionView takes the name from this field, so all sections
    // of one build show the same name even if the settings change later.
    m_shownFolderName = sortedFolderName();
    m_sections = ::parseSections(m_markdown);
    for (const TutorialSection &section : std::as_const(m_sections)) {
        QWidget *view = makeSectionView(section);
        m_views.insert(section.id, view);
        m_column->addWidget(view);
    }
    // The help's scroll area sizes its content only when asked.
    updateGeometry();
    // Posted rather than sent, so the scroll area handles it after this call, which may still be
    // inside showEvent, has returned.
    if (m_scrollArea)
        QCoreApplication::postEvent(m_scrollArea, new QEvent(QEvent::LayoutRequest));
}

QWidget *RichTextView::makeSectionView(const TutorialSection &section)
{
    using Kind = TutorialSection::Kind;
    const QString &name = m_shownFolderName; // shown as plain text where the text has its marker
    // A copy for the callbacks below: `section` refers into m_sections, which the next parse
    // replaces.
    const QUuid id = section.id;
    switch (section.kind) {
    case Kind::gif: {
        auto *view = new GIFImageView(section.name, this);
        view->setMaximumHeight(kGifMaximumHeight);
        return view;
    }
    case Kind::video: {
        auto *view = new VideoPlayerView(section.name, std::nullopt, m_playbackManager, this);
        // The guarded pointer turns a start reported after this view is gone into a no-op.
        QPointer<RichTextView> self(this);
        view->setOnPlaybackStarted([self, id] {
            if (self)
                self->scrollToSection(id);
        });
        return view;
    }
    case Kind::path: {
        auto *holder = new QWidget(this);
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(makeTutorialPathControl(section.path, name, holder));
        // The stretch takes the spare width and keeps the path at the left edge.
        row->addStretch(1);
        holder->setFixedHeight(ArrowConnectionView::kPathControlHeight);
        return holder;
    }
    case Kind::arrowConnection: {
        auto *view = new ArrowConnectionView(section.line1, section.line2, name, this);
        // The application's own links belong to the Markdown sections: these
        // lines reach only the desktop, and only for web and mail addresses.
        connect(view, &ArrowConnectionView::linkActivated, this, [](const QString &href) { openExternalLink(href); });
        return view;
    }
    case Kind::videoWithCommandResult: {
        // The fallback locale applies once the settings are gone.
        const QString locale = m_settings ? m_settings->transcriptionLocaleIdentifier() : QStringLiteral("en-US");
        auto *view = new VideoWithCommandResultView(section.videoName, section.command, section.path, locale,
                                                    m_playbackManager, this);
        view->setSortedFolderName(name);
        QPointer<RichTextView> self(this);
        view->setScrollToSection([self, id] {
            if (self)
                self->scrollToSection(id);
        });
        return view;
    }
    case Kind::pathsCodeBlock:
        return new PathsListView(HelpPaths::buildFolderTree(section.lines), name, this);
    case Kind::markdown: {
        auto *view = new MarkdownView(this);
        view->setMarkdownText(section.content);
        view->setTextSubstitution(TutorialText::kSortedFolderMarker, name);
        connect(view, &MarkdownView::linkActivated, this, [this](const QString &href) { handleLink(href); });
        return view;
    }
    }
    // Reached for a kind that no case names. The caller puts the result into the map and the
    // column unchecked, so it must never be null.
    return new QWidget(this);
}

TutorialLinkOutcome RichTextView::handleLink(const QString &href)
{
    // A copy, completed with the sorted folder as it is at the click, so a folder changed since
    // the sections were built is the one used.
    TutorialLinkHandlers handlers = m_handlers;
    handlers.sortedFolder = m_settings ? m_settings->sortedFolder() : std::nullopt;
    return handleTutorialLink(href, handlers);
}

int RichTextView::scrollTargetFor(const QUuid &id) const
{
    QWidget *view = m_views.value(id);
    if (!view || !m_scrollArea || !m_scrollArea->widget())
        return 0;
    // mapTo requires the view to be a descendant of the scroll area's widget.
    const int top = view->mapTo(m_scrollArea->widget(), QPoint(0, 0)).y();
    // A view 300 high at 1000 in a viewport of 800 gives 1000 + 150 - 400 = 750. At 100 the sum is
    // -150, which the clamp turns into 0, since the first sections cannot reach the middle.
    const int centre = top + view->height() / 2 - m_scrollArea->viewport()->height() / 2;
    return std::clamp(centre, 0, m_scrollArea->verticalScrollBar()->maximum());
}

void RichTextView::scrollToSection(const QUuid &id)
{
    if (!m_scrollArea || !m_views.contains(id))
        return;
    QScrollBar *bar = m_scrollArea->verticalScrollBar();
    auto *animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(kScrollMs);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The two control points mirror each other, so the scroll starts and ends gently and is half
    // way after 250 of the 500 ms.
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    animation->setEasingCurve(curve);
    animation->setStartValue(bar->value());
    // Fixed when the animation starts; a layout change during the scroll does not move the target.
    animation->setEndValue(scrollTargetFor(id));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
