/*
 * Maps a column to its flag, stored key and title through one constant table, which the functions
 * here either index or loop over. Stored text is decoded to a list of keys or a reason for
 * failure, and the keys then become flags plus leftovers that were not recognised. The way back is
 * shownKeys followed by encodeColumnKeys. The adjustment for the current mode works on a copy, so
 * what is drawn can differ from what the user chose.
 */
#include "review/ColumnVisibility.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <array>

namespace {

using Column = ColumnVisibility::Column;

// The title here is only the last part of the localization key; titleKey adds the prefix.
struct ColumnInfo
{
    Column column;
    const char *key;
    const char *title;
    // A pointer to member names a flag without naming an object, so this one constant table serves
    // any ColumnVisibility value.
    bool ColumnVisibility::*flag;
};

// The one list of columns: order, stored key, title key and flag.
constexpr std::array<ColumnInfo, ColumnVisibility::kColumnCount> kColumns{{
    {Column::creationDate, "showCreationDate", "creation_date", &ColumnVisibility::showCreationDate},
    {Column::sourcePath, "showSourcePath", "source_path", &ColumnVisibility::showSourcePath},
    {Column::sourceFile, "showSourceFile", "source_file", &ColumnVisibility::showSourceFile},
    {Column::voicenote, "showVoicenote", "voicenote", &ColumnVisibility::showVoicenote},
    {Column::transcription, "showTranscription", "transcription", &ColumnVisibility::showTranscription},
    {Column::duration, "showDuration", "duration", &ColumnVisibility::showDuration},
    {Column::frameRate, "showFrameRate", "frame_rate", &ColumnVisibility::showFrameRate},
    {Column::bitRate, "showBitRate", "bit_rate", &ColumnVisibility::showBitRate},
    {Column::aspectRatio, "showAspectRatio", "aspect_ratio", &ColumnVisibility::showAspectRatio},
    {Column::resolution, "showResolution", "resolution", &ColumnVisibility::showResolution},
    {Column::width, "showWidth", "width", &ColumnVisibility::showWidth},
    {Column::height, "showHeight", "height", &ColumnVisibility::showHeight},
    {Column::videoCodec, "showVideoCodec", "video_codec", &ColumnVisibility::showVideoCodec},
    {Column::audioCodec, "showAudioCodec", "audio_codec", &ColumnVisibility::showAudioCodec},
    {Column::fileFormat, "showFileFormat", "file_format", &ColumnVisibility::showFileFormat},
    {Column::camera, "showCamera", "camera", &ColumnVisibility::showCamera},
    {Column::author, "showAuthor", "author", &ColumnVisibility::showAuthor},
    {Column::fileSize, "showFileSize", "file_size", &ColumnVisibility::showFileSize},
    {Column::audioSampleRate, "showAudioSampleRate", "audio_sample_rate", &ColumnVisibility::showAudioSampleRate},
    {Column::audioChannels, "showAudioChannels", "audio_channels", &ColumnVisibility::showAudioChannels},
    {Column::colorSpace, "showColorSpace", "color_space", &ColumnVisibility::showColorSpace},
    {Column::hdrFormat, "showHDRFormat", "hdr_format", &ColumnVisibility::showHDRFormat},
    {Column::gpsLocation, "showGPSLocation", "gps_location", &ColumnVisibility::showGPSLocation},
    {Column::software, "showSoftware", "software", &ColumnVisibility::showSoftware},
    {Column::targetFolder, "showTargetFolder", "target_folder", &ColumnVisibility::showTargetFolder},
    {Column::targetName, "showTargetName", "target_name", &ColumnVisibility::showTargetName},
    {Column::tags, "showTags", "tags", &ColumnVisibility::showTags},
    {Column::confidence, "showConfidence", "confidence", &ColumnVisibility::showConfidence},
    {Column::preview, "showPreview", "preview", &ColumnVisibility::showPreview},
}};

// info() uses the enum value as the row index, so a misplaced row would switch the wrong column.
// Column::sourceFile has the value 2 and must be row 2. A row left out is caught too: the array
// fills up with zeroed entries whose column is 0, which does not match their index. A new column
// therefore needs its enumerator, its flag, its row and a higher kColumnCount together.
constexpr bool tableFollowsEnum()
{
    for (size_t i = 0; i < kColumns.size(); ++i)
        if (size_t(kColumns[i].column) != i)
            return false;
    return true;
}
static_assert(tableFollowsEnum(), "the column table must list the columns in enum order");

// The index is not checked, so the argument must be a declared enumerator.
const ColumnInfo &info(Column column)
{
    return kColumns[size_t(column)];
}

// Neither key has a table row, so columnForKey does not find them and columnVisibilityFromKeys
// tests for them itself. They are not written back either: a list holding "showStartingVoicenote"
// is saved as "showVoicenote".
constexpr const char *kStartingVoicenoteKey = "showStartingVoicenote";
constexpr const char *kEndingVoicenoteKey = "showEndingVoicenote";

// The words complete the "found ..." part of the message in decodeColumnKeys. The switch has no
// default, so a compiler can warn about a type that is not handled.
QString jsonTypeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

} // namespace

const QList<Column> &ColumnVisibility::allColumns()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<Column> columns = [] {
        QList<Column> out;
        for (const ColumnInfo &c : kColumns)
            out.append(c.column);
        return out;
    }();
    return columns;
}

QString ColumnVisibility::key(Column column)
{
    return QString::fromLatin1(info(column).key);
}

// Title and key are spelled differently: Column::hdrFormat gives
// "categorize_summary.column.hdr_format" here but "showHDRFormat" from key().
QString ColumnVisibility::titleKey(Column column)
{
    return QStringLiteral("categorize_summary.column.") + QString::fromLatin1(info(column).title);
}

// The match is exact and case-sensitive: "showTags" finds the tags column, while "tags" and
// "showtags" give nullopt.
std::optional<Column> ColumnVisibility::columnForKey(const QString &key)
{
    for (const ColumnInfo &c : kColumns)
        if (key == QLatin1String(c.key))
            return c.column;
    return std::nullopt;
}

bool ColumnVisibility::isShown(Column column) const
{
    // The dot binds tighter than ->*, so the flag pointer is fetched from the row first and then
    // applied to this object.
    return this->*info(column).flag;
}

void ColumnVisibility::setShown(Column column, bool shown)
{
    this->*info(column).flag = shown;
}

ColumnVisibility ColumnVisibility::noneShown()
{
    // A fresh value starts with five flags on, so they have to be cleared one by one through the
    // table.
    ColumnVisibility none;
    for (const ColumnInfo &c : kColumns)
        none.*c.flag = false;
    return none;
}

// The order in which the user turned columns on is not kept. A fresh value gives showSourceFile,
// showVoicenote, showTargetFolder, showTags, showPreview.
QStringList ColumnVisibility::shownKeys() const
{
    QStringList keys;
    for (const ColumnInfo &c : kColumns)
        if (this->*c.flag)
            keys.append(QString::fromLatin1(c.key));
    return keys;
}

ColumnVisibility effectiveColumnVisibility(ColumnVisibility visibility, SummaryViewMode mode, bool hasAnyTranscription)
{
    // The visibility was passed by value, so these changes do not reach the caller's stored
    // choice.
    visibility.showTranscription = visibility.showTranscription && hasAnyTranscription;
    visibility.showTargetFolder = true;
    // These four override the user's choice in preview: a fresh value has tags on, yet they are
    // hidden here. In review the user's own flags stand.
    if (mode == SummaryViewMode::preview) {
        visibility.showVoicenote = true;
        visibility.showTargetName = false;
        visibility.showTags = false;
        visibility.showConfidence = false;
    }
    return visibility;
}

// Written out by hand rather than built from the struct, so a changed default must be changed here
// as well. The order differs from shownKeys, but reading the list gives the same flags as a fresh
// value.
QString fallbackColumnsJSON()
{
    return QStringLiteral(R"(["showPreview","showVoicenote","showTargetFolder","showTags","showSourceFile"])");
}

ColumnKeysReading columnVisibilityFromKeys(const QStringList &keys)
{
    // Starting with all columns hidden makes a missing key mean "off". From the defaults, a column
    // the user had hidden would come back. An empty list hides all of them.
    ColumnKeysReading reading{ColumnVisibility::noneShown(), {}};
    // For "showTags", "showTags", "foo" this turns tags on and returns "foo" as unknown. Unknown
    // keys keep their order and their repeats.
    for (const QString &key : keys) {
        if (const std::optional<Column> column = ColumnVisibility::columnForKey(key))
            reading.visibility.setShown(*column, true);
        else if (key == QLatin1String(kStartingVoicenoteKey))
            reading.visibility.showVoicenote = true;
        else if (key != QLatin1String(kEndingVoicenoteKey))
            reading.unknownKeys.append(key);
    }
    return reading;
}

// The alternative held tells the outcome: a QStringList is success, even when empty as for "[]",
// and a QString is the reason for failure.
std::variant<QStringList, QString> decodeColumnKeys(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return error.errorString() + QStringLiteral(" at offset ") + QString::number(error.offset);
    if (!document.isArray())
        return QStringLiteral("expected an array of strings, found ")
            + (document.isObject() ? QStringLiteral("an object") : QStringLiteral("nothing"));
    QStringList keys;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue value = array.at(i);
        // One wrong element rejects the whole list, and the keys read so far are dropped. The text
        // ["showTags",5] gives "expected a string at index 1, found a number".
        if (!value.isString())
            return QStringLiteral("expected a string at index ") + QString::number(i) + QStringLiteral(", found ")
                + jsonTypeName(value);
        keys.append(value.toString());
    }
    return keys;
}

// The keys are written as given, without checking that they name a column. An empty list becomes
// "[]", which decodeColumnKeys reads back as an empty list.
QString encodeColumnKeys(const QStringList &keys)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact));
}
