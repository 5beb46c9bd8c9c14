#include "ui/shell/SettingsContent.h"

#include "foundation/Async.h"
#include "foundation/SettingsManager.h"
#include "ui/queueviews/ClickableSentenceViews.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

QWidget *makeSettingsContent(Settings *settings, SettingsManager *manager, const QString &tab, QWidget *parent)
{
    Q_UNUSED(tab);
    auto *content = new QWidget(parent);
    content->setObjectName(QStringLiteral("settingsContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    auto *folder = new ClickableFolderTextView(settings, content);
    folder->setObjectName(QStringLiteral("sortedFolderLine"));
    QPointer<SettingsManager> target(manager);
    folder->setChangeAction([target] {
        if (target)
            fireAndForget(target->chooseSortedFolder(), QStringLiteral("sorted folder choice"));
    });
    // The sentence follows a new choice.
    QObject::connect(settings, &Settings::sortedFolderChanged, folder, &ClickableFolderTextView::refresh);
    column->addStretch(1);
    column->addWidget(folder);
    column->addStretch(1);
    return content;
}
