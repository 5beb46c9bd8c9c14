#include "help/TutorialText.h"

namespace TutorialText {

namespace {

QString agentName(const Lookup &lookup)
{
    // The agent's name is its own key.
    return lookup(QStringLiteral("Zuli"));
}

} // namespace

QString clipAudioText(const QString &key, const Lookup &lookup)
{
    QString text = lookup(key);
    text.replace(QStringLiteral("{agent-name}"), agentName(lookup));
    text.replace(QStringLiteral("{red}"), lookup(QStringLiteral("tutorial.keyword.red")));
    return text;
}

QString buildTutorialMarkdown(const Lookup &lookup)
{
    QString text = lookup(QStringLiteral("tutorial.markdown_text"));
    text.replace(QStringLiteral("{sorted-folder-name}"), kSortedFolderMarker);
    for (const char *keyword : {"trash", "party", "red", "cocktail", "city"}) {
        const QString name = QString::fromLatin1(keyword);
        text.replace(QLatin1Char('{') + name + QLatin1Char('}'), lookup(QStringLiteral("tutorial.keyword.") + name));
    }
    text.replace(QStringLiteral("{agent-name}"), agentName(lookup));
    for (const char *clip : {"clip_of_dancing", "clip_of_city", "clip_of_drink", "clip_of_venue"}) {
        const QString key = QStringLiteral("tutorial.") + QLatin1String(clip) + QStringLiteral(".audio");
        text.replace(QLatin1Char('{') + QLatin1String(clip) + QStringLiteral(".audio}"), clipAudioText(key, lookup));
    }
    text.replace(QStringLiteral("{clapboard-icon}"), QStringLiteral("\U0001F3AC"));
    return text;
}

QString revealSortedFolder(QString text, const QString &sortedFolderName)
{
    return text.replace(kSortedFolderMarker, sortedFolderName);
}

} // namespace TutorialText
