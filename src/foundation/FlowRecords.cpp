/*
 * Converts voice note and duration records to and from JSON, compares and hashes folder trees, and
 * reports which case a flow state holds. Reading is strict: a missing or mistyped field yields no
 * record at all, so a caller never gets one half filled with defaults.
 */
#include "foundation/FlowRecords.h"

#include <QJsonValue>

CategorizationFlowState::Case CategorizationFlowState::kind() const
{
    // The indexes follow the order of the alternatives in m_value's variant, so reordering them
    // there means renumbering here.
    switch (m_value.index()) {
    case 0:
        return Case::transcribing;
    case 1:
        return Case::applying;
    case 2:
        return Case::showingErrors;
    default:
        return std::get<Case>(m_value);
    }
}

QJsonObject VoicenoteData::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("transcription"), transcription},
        {QStringLiteral("startSeconds"), startSeconds},
        {QStringLiteral("durationSeconds"), durationSeconds},
    };
}

std::optional<VoicenoteData> VoicenoteData::fromJson(const QJsonObject &object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue text = object.value(QStringLiteral("transcription"));
    const QJsonValue start = object.value(QStringLiteral("startSeconds"));
    const QJsonValue duration = object.value(QStringLiteral("durationSeconds"));
    if (!id.isString() || !text.isString() || !start.isDouble() || !duration.isDouble())
        return std::nullopt;
    // The standard text form only: 8-4-4-4-12 hexadecimal digits, no braces.
    const QString idText = id.toString();
    if (idText.size() != 36)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(idText);
    // fromString gives the null id both for malformed text and for the valid all-zero id, so the
    // text tells the two apart.
    if (uuid.isNull() && idText != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return VoicenoteData{uuid, text.toString(), start.toDouble(), duration.toDouble()};
}

QJsonObject WavDurationData::toJson() const
{
    return QJsonObject{{QStringLiteral("wavDuration"), wavDuration}};
}

std::optional<WavDurationData> WavDurationData::fromJson(const QJsonObject &object)
{
    const QJsonValue v = object.value(QStringLiteral("wavDuration"));
    if (!v.isDouble())
        return std::nullopt;
    return WavDurationData{v.toDouble()};
}

bool FolderNode::operator==(const FolderNode &other) const
{
    // Children compare recursively and in order: the same children listed differently make unequal
    // nodes.
    return id == other.id && name == other.name && children == other.children;
}

size_t qHash(const FolderNode &node, size_t seed) noexcept
{
    // Each result seeds the next hash, so the order of children counts here as it does in
    // operator==.
    size_t h = ::qHash(node.id, seed);
    h = ::qHash(node.name, h);
    h = ::qHash(node.children.size(), h);
    for (const FolderNode &child : node.children)
        h = qHash(child, h);
    return h;
}

ManualUpdateCheckStateEnum ManualUpdateCheckStateEnum::error(QString message)
{
    ManualUpdateCheckStateEnum state(Case::error);
    state.m_message = std::move(message);
    return state;
}
