/*
 * Converts the settings document between JSON bytes and SettingsData, and builds the values a
 * fresh document starts with. decode throws SettingsDecodingError for text that is not a JSON
 * object. Below that level each key goes through a small reader that yields nothing for an absent
 * or mistyped value, and take then leaves the field at its fallback. encode writes the same keys
 * back, so the two must change together. defaults is a separate path: it adds localized texts and
 * a sorted folder that it creates on disk, neither of which decode supplies.
 */
#include "foundation/SettingsData.h"

#include "foundation/Bookmark.h"
#include "foundation/Localization.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <cmath>

#ifndef QUILLMOOR_VERSION
// Used when the build defines no version. A definition from outside must also be a quoted literal,
// because makeNew wraps it in QStringLiteral.
#define QUILLMOOR_VERSION "0.0.0"
#endif
#ifndef QUILLMOOR_BUILD_NUMBER
#define QUILLMOOR_BUILD_NUMBER ""
#endif

namespace {

// These names are the stored format, shared by decode and encode. Renaming one makes decode miss
// the value in documents already saved, so that setting silently returns to its fallback.
const QString kMetadata = QStringLiteral("metadata");
const QString kUserLocaleIdentifier = QStringLiteral("userLocaleIdentifier");
const QString kShowQuickStartHelpButton = QStringLiteral("showQuickStartHelpButton");
const QString kShowOnboardingWizardOnLogin = QStringLiteral("showOnboardingWizardOnLogin");
const QString kUnsortedSubfolder = QStringLiteral("unsortedSubfolder");
const QString kNoVoicenotePolicy = QStringLiteral("noVoicenotePolicy");
const QString kSortedFolderBookmark = QStringLiteral("sortedFolderBookmark");
const QString kCreateTranscriptionFile = QStringLiteral("createTranscriptionFile");
const QString kRenameSortedFiles = QStringLiteral("renameSortedFiles");
const QString kFilenameTemplate = QStringLiteral("filenameTemplate");
const QString kTranscriptionLocaleIdentifier = QStringLiteral("transcriptionLocaleIdentifier");
const QString kTopicsDiscussed = QStringLiteral("topicsDiscussed");
const QString kTermsCommonlyUsed = QStringLiteral("termsCommonlyUsed");
const QString kTags = QStringLiteral("tags");
const QString kCategorizeVoiceNotesAPIPolicy = QStringLiteral("categorizeVoiceNotesAPIPolicy");
const QString kCategorizeVoiceNotesStaticResponse = QStringLiteral("categorizeVoiceNotesStaticResponse");
const QString kTranscriptionPolicy = QStringLiteral("transcriptionPolicy");
const QString kTranscriptionStaticResponse = QStringLiteral("transcriptionStaticResponse");
const QString kPrepareCategorizationOperationsPolicy = QStringLiteral("prepareCategorizationOperationsPolicy");
const QString kApplyPendingCategorizationPolicy = QStringLiteral("applyPendingCategorizationPolicy");
const QString kApplyCategorizationOperationsPolicy = QStringLiteral("applyCategorizationOperationsPolicy");
const QString kAboutUpdateProcessPolicy = QStringLiteral("aboutUpdateProcessPolicy");
const QString kCategorizeVideoSummaryTableColumns = QStringLiteral("categorizeVideoSummaryTableColumns");

// Yields a whole number only: 42 and 42.0 give 42, while 42.5, "42" and a missing key give
// nothing.
std::optional<qint64> integerFromJson(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The bound is 2^53, up to which a double holds every integer exactly. It also has to be
    // tested before the cast, since converting a double outside the range of qint64 is undefined
    // behaviour.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.007199254740992e15)
        return std::nullopt;
    return qint64(d);
}

// An ISO 8601 instant with a zone, to the whole second.
std::optional<QDateTime> dateFromJson(const QJsonValue &v)
{
    // The shape is checked first because Qt::ISODate also accepts a bare date or a time without a
    // zone, which would be read as local time. Fractional seconds do not match either. For
    // example, "2024-05-01T10:00:00+02:00" passes and comes back as 08:00:00 UTC.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:?\\d{2})$"));
    if (!v.isString() || !form.match(v.toString()).hasMatch())
        return std::nullopt;
    // The pattern only counts digits, so a month of 13 gets this far and is turned away by
    // isValid.
    const QDateTime dt = QDateTime::fromString(v.toString(), Qt::ISODate);
    if (!dt.isValid())
        return std::nullopt;
    return dt.toUTC();
}

// Writes the form dateFromJson accepts: UTC, whole seconds, ending in Z. A time of 10:15:30.789 at
// +02:00 becomes 08:15:30Z, so the milliseconds do not survive a round trip.
QString dateToJson(const QDateTime &dt)
{
    QDateTime utc = dt.toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(Qt::ISODate);
}

// All or nothing: one missing or malformed member rejects the whole object, and decode then stamps
// new metadata instead of mixing stored and current values. When it succeeds, the stored
// schemaVersion is kept as read, without comparing it to kSchemaVersion.
std::optional<Metadata> metadataFromJson(const QJsonValue &v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    const auto build = integerFromJson(o.value(QStringLiteral("build")));
    const QJsonValue version = o.value(QStringLiteral("version"));
    const auto schema = integerFromJson(o.value(QStringLiteral("schemaVersion")));
    const auto lastUpdated = dateFromJson(o.value(QStringLiteral("lastUpdated")));
    if (!build || !version.isString() || !schema || !lastUpdated)
        return std::nullopt;
    return Metadata{*build, version.toString(), *schema, *lastUpdated};
}

// Strict base64 as the encoder writes it: the standard alphabet with padding.
std::optional<QByteArray> bytesFromBase64(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    // The encoder pads its output to groups of four characters (5 bytes become 8), so any other
    // length means cut or altered text.
    const QByteArray text = v.toString().toLatin1();
    if (v.toString().size() != text.size() || text.size() % 4 != 0)
        return std::nullopt;
    // Without the abort option the decoder skips illegal characters and returns whatever bytes
    // remain. With it, one bad character makes the whole value unreadable.
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

// An empty string counts as a value, so a text the user has cleared stays cleared instead of
// falling back to the default.
std::optional<QString> stringFromJson(const QJsonValue &v)
{
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// There is no coercion: 1 and "true" both give nothing.
std::optional<bool> boolFromJson(const QJsonValue &v)
{
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

// Assigns the decoded value when there is one; the field keeps its fallback otherwise.
template<typename T>
void take(T &field, std::optional<T> decoded)
{
    // T is deduced from the field and from the optional alike, so pairing a field with a reader of
    // another type does not compile.
    if (decoded)
        field = std::move(*decoded);
}

} // namespace

Metadata Metadata::makeNew()
{
    // An empty build text is handed on as an invalid QVariant, which make ignores, leaving build
    // at its initial value.
    const QString build = QStringLiteral(QUILLMOOR_BUILD_NUMBER);
    return make(build.isEmpty() ? QVariant() : QVariant(build), QVariant(QStringLiteral(QUILLMOOR_VERSION)),
                QDateTime::currentDateTimeUtc());
}

// The entries are variants so that an absent one, or one that is not a string, simply leaves its
// member at the initial value. The time is passed in, so the result depends on the arguments
// alone.
Metadata Metadata::make(const QVariant &buildEntry, const QVariant &versionEntry, const QDateTime &now)
{
    Metadata m;
    if (buildEntry.typeId() == QMetaType::QString) {
        // toLongLong tolerates surrounding whitespace, which the pattern rules out, while ok
        // catches digits too large for qint64. "+12" gives 12; "1.2" and " 12" leave build
        // untouched.
        static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
        const QString text = buildEntry.toString();
        bool ok = false;
        const qint64 value = text.toLongLong(&ok, 10);
        if (integer.match(text).hasMatch() && ok)
            m.build = value;
    }
    if (versionEntry.typeId() == QMetaType::QString)
        m.version = versionEntry.toString();
    m.schemaVersion = kSchemaVersion;
    m.lastUpdated = now;
    return m;
}

// The records are filled by position. Swapping the two string members of CategorizationStub would
// still compile and silently exchange these texts.
QList<CategorizationStub> SettingsData::defaultCategorizationStubs()
{
    return {
        {{}, QStringLiteral("personal"), QStringLiteral("Grocery reminder"), 0.95},
        {{QStringLiteral("Red"), QStringLiteral("Yellow")},
         QStringLiteral("work"),
         QStringLiteral("Meeting: Q3 results with John"),
         0.85},
        {{QStringLiteral("Green")}, QStringLiteral("random"), QStringLiteral("Interesting AI podcast"), 0.5},
    };
}

// Also filled by position, with two strings per record. Between them the records cover the first
// text alone, the second alone, and neither.
QList<TranscriptionStub> SettingsData::defaultTranscriptionStubs()
{
    return {
        {QStringLiteral("I'm at the party, drinking a cocktail!"), QString()},
        {QString(), QString()},
        {QString(), QStringLiteral("Trash this video")},
        {QStringLiteral("Just taking a walk around the city"), QString()},
    };
}

QStringList SettingsData::defaultSummaryTableColumns()
{
    return {QStringLiteral("showSourceFile"), QStringLiteral("showTargetFolder"), QStringLiteral("showTargetName"),
            QStringLiteral("showTags"), QStringLiteral("showConfidence")};
}

// Empty pieces are dropped before the trim, so "red,, blue" gives "red" and "blue". Order and
// duplicates are kept.
QStringList SettingsData::splitDefaultTags(const QString &csv)
{
    QStringList tags;
    for (const QString &piece : csv.split(QLatin1Char(','), Qt::SkipEmptyParts))
        tags.append(piece.trimmed());
    return tags;
}

// The lookup is passed in so the caller decides which language the texts come from. tagsCSV stays
// one string here; splitDefaultTags turns it into a list.
SettingsData::DefaultTexts SettingsData::defaultTexts(const std::function<QString(const QString &key)> &lookup)
{
    DefaultTexts texts;
    texts.unsortedSubfolder = lookup(QStringLiteral("settings.files_and_folders.unsorted_subfolder.default"));
    texts.topicsDiscussed = lookup(QStringLiteral("settings.transcription.topics_discussed.default"));
    texts.termsCommonlyUsed = lookup(QStringLiteral("settings.transcription.terms_commonly_used.default"));
    texts.tagsCSV = lookup(QStringLiteral("settings.default_tags_csv"));
    return texts;
}

// Not a pure function: it reads the clock and may create the default sorted folder on disk.
// Members not assigned here keep the initial values of SettingsData.
SettingsData SettingsData::defaults()
{
    const DefaultTexts texts = defaultTexts([](const QString &key) { return localizedString(key); });
    SettingsData d;
    d.metadata = Metadata::makeNew();
    d.unsortedSubfolder = texts.unsortedSubfolder;
    d.sortedFolderBookmark = defaultSortedFolderBookmark();
    d.topicsDiscussed = texts.topicsDiscussed;
    d.termsCommonlyUsed = texts.termsCommonlyUsed;
    d.tags = splitDefaultTags(texts.tagsCSV);
    return d;
}

// One bad value costs only its own setting: with "renameSortedFiles": "no" and
// "createTranscriptionFile": true, the first keeps its fallback and the second is applied. Unknown
// keys are ignored, and since encode writes only the keys it knows, they are gone after the next
// save.
SettingsData SettingsData::decode(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw SettingsDecodingError(QStringLiteral("The settings document is not valid JSON: ")
                                    + parseError.errorString() + QStringLiteral(" at offset ")
                                    + QString::number(parseError.offset));
    // An array at the top level is valid JSON and passes the parser, but it has no keys to read.
    if (!doc.isObject())
        throw SettingsDecodingError(QStringLiteral("The settings document is not a JSON object"));
    const QJsonObject o = doc.object();

    SettingsData d; // every field starts at its fallback
    if (auto m = metadataFromJson(o.value(kMetadata)))
        d.metadata = *m;
    else
        d.metadata = Metadata::makeNew();
    take(d.userLocaleIdentifier, stringFromJson(o.value(kUserLocaleIdentifier)));
    take(d.showQuickStartHelpButton, boolFromJson(o.value(kShowQuickStartHelpButton)));
    take(d.showOnboardingWizardOnLogin, boolFromJson(o.value(kShowOnboardingWizardOnLogin)));
    take(d.unsortedSubfolder, stringFromJson(o.value(kUnsortedSubfolder)));
    take(d.noVoicenotePolicy, settingEnumFromJson<NoVoicenotePolicyEnum>(o.value(kNoVoicenotePolicy)));
    // A bookmark that cannot be read counts as no sorted folder; it must not
    // cost the user every other setting.
    d.sortedFolderBookmark = bytesFromBase64(o.value(kSortedFolderBookmark));
    take(d.createTranscriptionFile, boolFromJson(o.value(kCreateTranscriptionFile)));
    take(d.renameSortedFiles, boolFromJson(o.value(kRenameSortedFiles)));
    take(d.filenameTemplate, settingEnumFromJson<FilenameTemplateEnum>(o.value(kFilenameTemplate)));
    take(d.transcriptionLocaleIdentifier, stringFromJson(o.value(kTranscriptionLocaleIdentifier)));
    take(d.topicsDiscussed, stringFromJson(o.value(kTopicsDiscussed)));
    take(d.termsCommonlyUsed, stringFromJson(o.value(kTermsCommonlyUsed)));
    take(d.tags, stringListFromJson(o.value(kTags)));
    take(d.categorizeVoiceNotesAPIPolicy,
         settingEnumFromJson<CategorizeVoicenotesAPIPolicyEnum>(o.value(kCategorizeVoiceNotesAPIPolicy)));
    take(d.categorizeVoiceNotesStaticResponse,
         listFromJson<CategorizationStub>(o.value(kCategorizeVoiceNotesStaticResponse)));
    take(d.transcriptionPolicy, settingEnumFromJson<TranscriptionPolicyEnum>(o.value(kTranscriptionPolicy)));
    take(d.transcriptionStaticResponse, listFromJson<TranscriptionStub>(o.value(kTranscriptionStaticResponse)));
    take(d.prepareCategorizationOperationsPolicy,
         settingEnumFromJson<PrepareCategorizationOperationsPolicyEnum>(
             o.value(kPrepareCategorizationOperationsPolicy)));
    take(d.applyPendingCategorizationPolicy,
         settingEnumFromJson<ApplyPendingCategorizationPolicyEnum>(o.value(kApplyPendingCategorizationPolicy)));
    take(d.applyCategorizationOperationsPolicy,
         settingEnumFromJson<ApplyCategorizationOperationsPolicyEnum>(o.value(kApplyCategorizationOperationsPolicy)));
    take(d.aboutUpdateProcessPolicy,
         settingEnumFromJson<AboutUpdateProcessPolicyEnum>(o.value(kAboutUpdateProcessPolicy)));
    take(d.categorizeVideoSummaryTableColumns, stringListFromJson(o.value(kCategorizeVideoSummaryTableColumns)));
    return d;
}

// Writes the metadata exactly as held; lastUpdated is not refreshed here, so a caller that wants a
// new time must set it beforehand.
QByteArray SettingsData::encode() const
{
    // QJsonObject keeps its keys sorted, which gives the sorted output.
    QJsonObject o;
    o.insert(kMetadata,
             QJsonObject{
                 {QStringLiteral("build"), metadata.build},
                 {QStringLiteral("version"), metadata.version},
                 {QStringLiteral("schemaVersion"), metadata.schemaVersion},
                 {QStringLiteral("lastUpdated"), dateToJson(metadata.lastUpdated)},
             });
    o.insert(kUserLocaleIdentifier, userLocaleIdentifier);
    o.insert(kShowQuickStartHelpButton, showQuickStartHelpButton);
    o.insert(kShowOnboardingWizardOnLogin, showOnboardingWizardOnLogin);
    o.insert(kUnsortedSubfolder, unsortedSubfolder);
    // Choices leave through rawValue and return through settingEnumFromJson, so both must agree on
    // the value of each choice.
    o.insert(kNoVoicenotePolicy, rawValue(noVoicenotePolicy));
    // With no folder the key is left out altogether, which decode reads back as no folder. The
    // default base64 form has the alphabet and padding that bytesFromBase64 insists on.
    if (sortedFolderBookmark)
        o.insert(kSortedFolderBookmark, QString::fromLatin1(sortedFolderBookmark->toBase64()));
    o.insert(kCreateTranscriptionFile, createTranscriptionFile);
    o.insert(kRenameSortedFiles, renameSortedFiles);
    o.insert(kFilenameTemplate, rawValue(filenameTemplate));
    o.insert(kTranscriptionLocaleIdentifier, transcriptionLocaleIdentifier);
    o.insert(kTopicsDiscussed, topicsDiscussed);
    o.insert(kTermsCommonlyUsed, termsCommonlyUsed);
    o.insert(kTags, QJsonArray::fromStringList(tags));
    o.insert(kCategorizeVoiceNotesAPIPolicy, rawValue(categorizeVoiceNotesAPIPolicy));
    o.insert(kCategorizeVoiceNotesStaticResponse, listToJson(categorizeVoiceNotesStaticResponse));
    o.insert(kTranscriptionPolicy, rawValue(transcriptionPolicy));
    o.insert(kTranscriptionStaticResponse, listToJson(transcriptionStaticResponse));
    o.insert(kPrepareCategorizationOperationsPolicy, rawValue(prepareCategorizationOperationsPolicy));
    o.insert(kApplyPendingCategorizationPolicy, rawValue(applyPendingCategorizationPolicy));
    o.insert(kApplyCategorizationOperationsPolicy, rawValue(applyCategorizationOperationsPolicy));
    o.insert(kAboutUpdateProcessPolicy, rawValue(aboutUpdateProcessPolicy));
    o.insert(kCategorizeVideoSummaryTableColumns, QJsonArray::fromStringList(categorizeVideoSummaryTableColumns));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Any failure along the way means no sorted folder, so defaults can still deliver a complete
// document.
std::optional<QByteArray> defaultSortedFolderBookmark()
{
    const QStringList movies = QStandardPaths::standardLocations(QStandardPaths::MoviesLocation);
    // The list must be tested before first() is called on it. An empty first entry would turn the
    // path below into a folder at the file system root.
    if (movies.isEmpty() || movies.first().isEmpty())
        return std::nullopt;
    const QString folder = movies.first() + QStringLiteral("/Quillmoor");
    // mkpath creates missing parents and also succeeds when the folder already exists, so repeated
    // calls are harmless. It runs before the bookmark is made, so the bookmark refers to a folder
    // that is there.
    if (!QDir().mkpath(folder))
        return std::nullopt;
    try {
        return Bookmark::create(QUrl::fromLocalFile(folder));
    } catch (const std::exception &) {
        // Only exceptions derived from std::exception become an empty result; anything else passes
        // on to the caller.
        return std::nullopt;
    }
}
