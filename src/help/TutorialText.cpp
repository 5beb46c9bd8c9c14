#include "help/TutorialText.h"

#include "foundation/Localization.h"

namespace TutorialText {

namespace {

QString agentName(const Lookup &lookup)
{
    // The agent's name is its own key.
    return lookup(QString::fromLatin1(kAgentName));
}

} // namespace

QString clipAudioText(const QString &key, const Lookup &lookup)
{
    return fillPlaceholders(lookup(key), {{QStringLiteral("{red}"), lookup(QStringLiteral("tutorial.keyword.red"))}},
                            agentName(lookup));
}

QString buildTutorialMarkdown(const Lookup &lookup)
{
    // One pass: a keyword or a clip's narration put into the text is not
    // searched again, so a placeholder inside one stays as written.
    Placeholders values{{QStringLiteral("{sorted-folder-name}"), kSortedFolderMarker}};
    for (const char *keyword : {"trash", "party", "red", "cocktail", "city"}) {
        const QString name = QString::fromLatin1(keyword);
        values.append({QLatin1Char('{') + name + QLatin1Char('}'), lookup(QStringLiteral("tutorial.keyword.") + name)});
    }
    for (const char *clip : {"clip_of_dancing", "clip_of_city", "clip_of_drink", "clip_of_venue"}) {
        const QString key = QStringLiteral("tutorial.") + QLatin1String(clip) + QStringLiteral(".audio");
        values.append({QLatin1Char('{') + QLatin1String(clip) + QStringLiteral(".audio}"), clipAudioText(key, lookup)});
    }
    values.append({QStringLiteral("{clapboard-icon}"), QStringLiteral("\U0001F3AC")});
    return fillPlaceholders(lookup(QStringLiteral("tutorial.markdown_text")), values, agentName(lookup));
}

QString revealSortedFolder(QString text, const QString &sortedFolderName)
{
    return text.replace(kSortedFolderMarker, sortedFolderName);
}

} // namespace TutorialText
