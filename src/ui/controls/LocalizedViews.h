#pragma once

// Interface texts looked up by dotted key in the current interface language
// and kept current when the language changes. Texts are shown as written:
// plain text, no markup ("<b>" shows as "<b>") and, in menus, no mnemonics.
// A key the language lacks, or no language at all, shows the key itself.

#include <QAction>
#include <QLabel>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class LocalizationManager;
class QVBoxLayout;

// A label with the text of `key`, looked up again whenever the manager
// announces a change (a new language, or the same one reloaded).
class LocalizedText : public QLabel
{
    Q_OBJECT
public:
    // `manager` is held, not owned.
    LocalizedText(QString key, LocalizationManager &manager, QWidget *parent = nullptr);

    QString key() const { return m_key; }
    void setKey(const QString &key);

private:
    void refresh();

    QString m_key;
    QPointer<LocalizationManager> m_manager;
};

// A menu command titled by `key`: add it to a QMenu (or a menu bar's menu).
// Triggering it runs `action`. Whenever the manager announces a change of
// language (it does so before it posts "localeChanged") it reads the
// manager's current language again and retitles itself.
class LocalizedMenuAction : public QAction
{
    Q_OBJECT
public:
    // Titled from `manager`, held, not owned.
    LocalizedMenuAction(QString key, std::function<void()> action, LocalizationManager &manager,
                        QObject *parent = nullptr);

    QString key() const { return m_key; }
    // The interface language this command was last titled in.
    QString currentLocale() const { return m_currentLocale; }
    // key + "_" + currentLocale: changes when the command is retitled for
    // another language.
    QString identity() const { return m_key + QLatin1Char('_') + m_currentLocale; }

private:
    void refresh();

    QString m_key;
    QString m_currentLocale;
    std::function<void()> m_action;
    QPointer<LocalizationManager> m_manager;
};

// A localized sentence that quotes a path ("Clips go to `path Family/Trips`.")
// drawn as the text before it, a path control, and the text after it, one
// under the other. `replacements` ("{name}" and its text) are filled first. A
// sentence without such a quote is one label.
class LocalizedPathText : public QWidget
{
    Q_OBJECT
public:
    LocalizedPathText(QString key, QList<QPair<QString, QString>> replacements, LocalizationManager &manager,
                      QWidget *parent = nullptr);

    // The rows on show, top to bottom: QLabels and at most one
    // PlaceholderPathControl.
    QList<QWidget *> rows() const;
    // New values for the placeholders (a name being typed elsewhere); the
    // sentence is drawn again when they differ.
    void setReplacements(QList<QPair<QString, QString>> replacements);

private:
    void rebuild();

    QString m_key;
    QList<QPair<QString, QString>> m_replacements;
    QPointer<LocalizationManager> m_manager;
    QVBoxLayout *m_stack;
};
