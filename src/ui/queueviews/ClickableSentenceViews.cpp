/*
 * Shows a sentence in which the sorted folder's name is a pressable link, and keeps it within the
 * width it is given. Subclasses build a LinkedSentence in refresh() and hand it to the base's
 * show(), which fills the row and measures the full link; fitLink() then shortens the name if
 * needed, there and on each resize. A press reads the folder bookmark from the current settings
 * and passes it to the open action. The completion view keeps fixed counts, while the folder view
 * also follows settings and language signals.
 */
#include "ui/queueviews/ClickableSentenceViews.h"

#include "categorization/SortedFolderReveal.h"
#include "foundation/Async.h"
#include "foundation/LocalizationManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

QFont sentenceFont(const QFont &base, bool caption)
{
    return Theme::font(caption ? Theme::TextStyle::caption : Theme::TextStyle::headline, base);
}

} // namespace

ClickableSentenceView::ClickableSentenceView(Settings *settings, bool caption, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_hadSettings(settings != nullptr)
    , m_caption(caption)
    , m_row(new QHBoxLayout(this))
    , m_prefix(new QLabel(this))
    , m_icon(new QLabel(this))
    , m_link(new QPushButton(this))
    , m_suffix(new QLabel(this))
{
    // fitLink() subtracts only the widths of the row's items from the view's width, so margins or
    // spacing set here would have to be counted there too.
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    // May be given less than the whole sentence: the folder name is then
    // shortened to fit (fitLink).
    setMinimumWidth(1);
    const QFont font = sentenceFont(this->font(), caption);
    const ThemeColor textRole = caption ? ThemeColor::secondaryText : ThemeColor::primaryText;
    const QColor textColour = Theme::color(textRole, palette());
    for (QLabel *label : {m_prefix, m_suffix}) {
        label->setFont(font);
        Theme::applyTextRole(label, textRole);
    }
    const int iconSize = QFontMetrics(font).height();
    m_icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("folder.fill"), iconSize, textColour, devicePixelRatioF()));
    QFont linkFont = font;
    linkFont.setUnderline(true);
    m_link->setFont(linkFont);
    m_link->setFlat(true);
    m_link->setCursor(Qt::PointingHandCursor);
    m_link->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0 0 0 4px; }")
                              .arg(Theme::color(ThemeColor::blue, palette()).name()));
    // Subclasses append their own widgets and a closing stretch; the two equal stretches then
    // centre the content.
    m_row->addStretch(1);
    m_row->addWidget(m_prefix, 0, Qt::AlignVCenter);
    m_row->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_row->addWidget(m_link, 0, Qt::AlignVCenter);
    m_row->addWidget(m_suffix, 0, Qt::AlignVCenter);
    m_openFolder = [](QByteArray bookmark) {
        fireAndForget(openSortedFolder(bookmark), QStringLiteral("open the sorted folder"));
    };
    connect(m_link, &QPushButton::clicked, this, &ClickableSentenceView::openFolder);
}

// Replaces the sentence and undoes any shortening of the last one. The link first gets the full
// name, because its size hint at that moment is the full width that sizeHint() and fitLink()
// reckon with. Fitting comes last, since it depends on which parts are hidden.
void ClickableSentenceView::show(const LinkedSentence &sentence)
{
    m_prefix->setText(sentence.prefix);
    m_prefix->setVisible(!sentence.prefix.isEmpty());
    m_icon->setVisible(sentence.hasLink);
    m_fullLink = sentence.link;
    m_link->setText(sentence.link);
    m_link->setToolTip(QString());
    m_link->setMinimumWidth(0);
    m_link->setMaximumWidth(QWIDGETSIZE_MAX);
    m_fullLinkWidth = m_link->sizeHint().width();
    m_link->setFixedWidth(m_fullLinkWidth);
    m_link->setVisible(sentence.hasLink && !sentence.link.isEmpty());
    m_suffix->setText(sentence.suffix);
    m_suffix->setVisible(!sentence.suffix.isEmpty());
    fitLink();
}

// The row reports the link at its present fixed width, so what fitLink() took away is added back:
// with a full width of 204 and a link cut to 97, the hint grows by 107. Without this a shortened
// sentence would ask its parent only for the shortened width.
QSize ClickableSentenceView::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    if (!m_link->isHidden())
        hint.rwidth() += m_fullLinkWidth - m_link->minimumWidth();
    return hint;
}

void ClickableSentenceView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitLink();
}

void ClickableSentenceView::fitLink()
{
    if (m_link->isHidden() || m_fullLink.isEmpty())
        return;
    // The room the other parts of the row leave to the link.
    int others = 0;
    // Spacers have no widget but still count: a stretch adds 0, the folder view's gap adds 4.
    for (int i = 0; i < m_row->count(); ++i) {
        QLayoutItem *item = m_row->itemAt(i);
        QWidget *widget = item->widget();
        if (widget == m_link || (widget && widget->isHidden()))
            continue;
        others += item->sizeHint().width();
    }
    const QFontMetrics metrics(m_link->font());
    const int room = std::max(width() - others, 1);
    // The link's width is set outright, so the row never squeezes its text.
    QString text = m_fullLink;
    int textWidth = metrics.horizontalAdvance(text);
    // The button is wider than its text by a constant margin, which comes off the room before
    // eliding. Say the full width is 204 for a text of 200 and the room is 100: the text may take
    // 96, and if it then measures 93 the link becomes 204 - 200 + 93 = 97 wide.
    if (m_fullLinkWidth > room) {
        text = metrics.elidedText(m_fullLink, Qt::ElideMiddle, std::max(room - (m_fullLinkWidth - textWidth), 0));
        textWidth = metrics.horizontalAdvance(text);
    }
    // The cap matters for very short names, where the ellipsis can measure wider than the name it
    // replaces.
    const int linkWidth =
        std::min(m_fullLinkWidth, m_fullLinkWidth - metrics.horizontalAdvance(m_fullLink) + textWidth);
    m_link->setToolTip(text == m_fullLink ? QString() : m_fullLink);
    if (m_link->text() == text && m_link->minimumWidth() == linkWidth)
        return;
    m_link->setText(text);
    m_link->setFixedWidth(linkWidth);
    // Often called from within the row's own layout pass: lay it out again now.
    m_row->invalidate();
    m_row->activate();
}

QString ClickableSentenceView::prefixText() const
{
    return m_prefix->text();
}

QString ClickableSentenceView::linkText() const
{
    return m_link->isVisibleTo(this) ? m_fullLink : QString();
}

QString ClickableSentenceView::suffixText() const
{
    return m_suffix->text();
}

bool ClickableSentenceView::hasLink() const
{
    return m_link->isVisibleTo(this);
}

// The folder is looked up at the moment of the press, not when the sentence was built. Nothing
// happens when the settings object is gone or no folder is set.
void ClickableSentenceView::openFolder()
{
    if (!m_settings)
        return;
    const std::optional<QByteArray> bookmark = m_settings->sortedFolder();
    if (bookmark && m_openFolder)
        m_openFolder(*bookmark);
}

ClickableCompletionTextView::ClickableCompletionTextView(qint64 videoCount, qint64 totalAttempted, qint64 errorCount,
                                                         Settings *settings, QWidget *parent)
    : ClickableSentenceView(settings, false, parent)
    , m_videoCount(videoCount)
    , m_totalAttempted(totalAttempted)
    , m_errorCount(errorCount)
{
    row()->addStretch(1);
    refresh();
}

void ClickableCompletionTextView::refresh()
{
    show(CompletionSentence::completion(m_videoCount, m_totalAttempted, m_errorCount, settings()));
}

ClickableFolderTextView::ClickableFolderTextView(Settings *settings, LocalizationManager &localization, QWidget *parent)
    : ClickableFolderTextView(settings, nullptr, localization, parent)
{}

ClickableFolderTextView::ClickableFolderTextView(SettingsManager &manager, LocalizationManager &localization,
                                                 QWidget *parent)
    : ClickableFolderTextView(manager.currentSettings(), &manager, localization, parent)
{}

// Both public constructors end here; the manager is null when only a settings object was given.
// The base gets null settings because setSettings() installs the object together with its
// connections. That call comes last, as it fills the texts and needs m_change.
ClickableFolderTextView::ClickableFolderTextView(Settings *settings, SettingsManager *manager,
                                                 LocalizationManager &localization, QWidget *parent)
    : ClickableSentenceView(nullptr, true, parent)
    , m_localization(&localization)
    , m_change(new QPushButton(this))
{
    row()->addSpacing(4);
    m_change->setFont(Theme::font(Theme::TextStyle::caption, m_change->font()));
    m_change->setFlat(true);
    row()->addWidget(m_change, 0, Qt::AlignVCenter);
    row()->addStretch(1);
    if (manager) {
        // The action may run after the manager is destroyed, so it holds a guarded pointer.
        QPointer<SettingsManager> chooser(manager);
        m_changeAction = [chooser]() {
            if (chooser)
                fireAndForget(chooser->chooseSortedFolder(), QStringLiteral("choose the sorted folder"));
        };
    }
    connect(m_change, &QPushButton::clicked, this, [this]() {
        if (m_changeAction)
            m_changeAction();
    });
    connect(m_localization, &LocalizationManager::changed, this, &ClickableFolderTextView::refresh);
    if (manager) {
        // A raw pointer is enough here, as Qt drops the connection when the manager, its sender,
        // is destroyed.
        connect(manager, &SettingsManager::currentSettingsChanged, this,
                [this, manager]() { setSettings(manager->currentSettings()); });
    }
    setSettings(settings);
}

void ClickableFolderTextView::setSettings(Settings *settings)
{
    // Without this a replaced object would go on refreshing the view. On the first call both
    // handles are empty and disconnecting does nothing.
    disconnect(m_folderConnection);
    disconnect(m_goneConnection);
    setSettingsObject(settings);
    if (settings) {
        m_folderConnection = connect(settings, &Settings::sortedFolderChanged, this, &ClickableFolderTextView::refresh);
        // Queued: by the time it runs the object is gone and the view shows none.
        m_goneConnection =
            connect(settings, &QObject::destroyed, this, &ClickableFolderTextView::refresh, Qt::QueuedConnection);
    }
    refresh();
}

void ClickableFolderTextView::refresh()
{
    show(CompletionSentence::sortedFolder(settings()));
    const QString key = QStringLiteral("main.change_target_folder_button");
    m_change->setText(m_localization ? m_localization->localizedString(key) : key);
}
