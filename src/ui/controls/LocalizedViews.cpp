/*
 * Fills widgets and menu commands with localized text and refreshes them on the manager's changed
 * signal. Each of the three classes does its first lookup in its constructor, through the same
 * private method the signal runs later, so both cases take one path. The manager is held weakly:
 * if it is destroyed first, a later lookup falls back to the key. LocalizedPathText differs from
 * the other two in replacing its child widgets instead of setting a text.
 */
#include "ui/controls/LocalizedViews.h"

#include "controls/LocalizedPath.h"
#include "foundation/LocalizationManager.h"
#include "ui/controls/PlaceholderPathControl.h"

#include <QVBoxLayout>

namespace {

QString lookUp(const QPointer<LocalizationManager> &manager, const QString &key)
{
    return manager ? manager->localizedString(key) : key;
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

constexpr int kPathHeight = 22;
constexpr int kStackSpacing = 4;

} // namespace

LocalizedText::LocalizedText(QString key, LocalizationManager &manager, QWidget *parent)
    : QLabel(parent)
    , m_key(std::move(key))
    , m_manager(&manager)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    connect(m_manager, &LocalizationManager::changed, this, &LocalizedText::refresh);
    refresh();
}

void LocalizedText::setKey(const QString &key)
{
    m_key = key;
    refresh();
}

void LocalizedText::refresh()
{
    setText(lookUp(m_manager, m_key));
}

LocalizedMenuAction::LocalizedMenuAction(QString key, std::function<void()> action, LocalizationManager &manager,
                                         QObject *parent)
    : QAction(parent)
    , m_key(std::move(key))
    , m_action(std::move(action))
    , m_manager(&manager)
{
    // An empty std::function throws when called, so a command made without an action is tested for
    // here and does nothing.
    connect(this, &QAction::triggered, this, [this]() {
        if (m_action)
            m_action();
    });
    connect(m_manager, &LocalizationManager::changed, this, &LocalizedMenuAction::refresh);
    refresh();
}

void LocalizedMenuAction::refresh()
{
    // Stored before setText, which emits QAction::changed: a slot on that signal then reads an
    // identity() that already matches the new title.
    m_currentLocale = m_manager ? m_manager->currentLocaleIdentifier() : QString();
    QString title = lookUp(m_manager, m_key);
    // A menu would take "&" for a mnemonic and hide it.
    setText(title.replace(QLatin1Char('&'), QLatin1String("&&")));
}

LocalizedPathText::LocalizedPathText(QString key, QList<QPair<QString, QString>> replacements,
                                     LocalizationManager &manager, QWidget *parent)
    : QWidget(parent)
    , m_key(std::move(key))
    , m_replacements(std::move(replacements))
    , m_manager(&manager)
    , m_stack(new QVBoxLayout(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(kStackSpacing);
    m_stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    connect(m_manager, &LocalizationManager::changed, this, &LocalizedPathText::rebuild);
    rebuild();
}

void LocalizedPathText::rebuild()
{
    // takeAt() hands over the item but never the widget, so both are deleted; an old row left
    // alive would stay visible as a child of this widget. Pointers from an earlier rows() dangle
    // from here on.
    while (QLayoutItem *item = m_stack->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QString text =
        m_manager ? m_manager->localizedText(m_key, m_replacements) : fillPlaceholders(m_key, m_replacements);
    const LocalizedPathParts parts = splitLocalizedPath(text);
    if (!parts.path) {
        m_stack->addWidget(plainLabel(text, this));
        return;
    }
    // Empty parts get no label, as it would still cost a blank row and its spacing: a sentence
    // that starts with the path yields two rows, not three.
    if (!parts.before.isEmpty())
        m_stack->addWidget(plainLabel(parts.before, this));
    auto *path = new PlaceholderPathControl(*parts.path, PathControl::Style::standard, this);
    path->setFixedHeight(kPathHeight);
    m_stack->addWidget(path);
    if (!parts.after.isEmpty())
        m_stack->addWidget(plainLabel(parts.after, this));
}

void LocalizedPathText::setReplacements(QList<QPair<QString, QString>> replacements)
{
    // Equal values keep the present rows, and with them the pointers rows() handed out.
    if (replacements == m_replacements)
        return;
    m_replacements = std::move(replacements);
    rebuild();
}

QList<QWidget *> LocalizedPathText::rows() const
{
    QList<QWidget *> widgets;
    for (int i = 0; i < m_stack->count(); ++i)
        if (QWidget *widget = m_stack->itemAt(i)->widget())
            widgets << widget;
    return widgets;
}
