#pragma once

// The help's tutorial text: the localized Markdown with its placeholders
// filled in. The sorted folder's name comes from the user's disk, so it never
// enters the text itself (where it could form a link, a clip placeholder or a
// block of the tutorial's own format): the text carries a private marker in
// its place, and each view shows the name where it draws the marker, as
// plain text.

#include <QString>

#include <functional>

namespace TutorialText {

// The localized text of a key (the key itself when there is none).
using Lookup = std::function<QString(const QString &key)>;

// Stands for the sorted folder's name in the text (a private-use character).
inline const QString kSortedFolderMarker = QString(QChar(0xE001));

// The narration of a tutorial clip with its own placeholders filled in:
// "{agent-name}" and "{red}", nothing else.
QString clipAudioText(const QString &key, const Lookup &lookup);

// "tutorial.markdown_text" with the sorted folder's marker, the keywords, the
// agent's name, the four narration texts and the clapper-board emoji in place
// of their placeholders, filled in one pass.
QString buildTutorialMarkdown(const Lookup &lookup);

// `text` with the sorted folder's name where the marker stands.
QString revealSortedFolder(QString text, const QString &sortedFolderName);

} // namespace TutorialText
