/*
 * Turns a debug policy value into its English picker text by using the value's number as the row
 * of a constant table. Every public overload binds one enum to one table and hands both to a
 * shared helper, one helper for titles and one for descriptions. Nothing is kept between calls, so
 * they need no order. The tables work only while row n holds the texts of the case numbered n; the
 * compiler checks neither that order nor that a table has as many rows as its enum has cases.
 */
#include "settingswindow/DebugPolicyTexts.h"

#include <array>
#include <utility>

namespace {

using Texts = std::pair<const char *, const char *>; // title, description (null: none)

template<typename E, size_t N>
QString titleOf(const std::array<Texts, N> &table, E value)
{
    // A negative value would wrap to a very large size_t, so the single upper-bound test below
    // covers both ends.
    const size_t row = size_t(value);
    return row < N ? QString::fromUtf8(table[row].first) : QString();
}

template<typename E, size_t N>
std::optional<QString> descriptionOf(const std::array<Texts, N> &table, E value)
{
    const size_t row = size_t(value);
    // Null arises in two ways: the row has no description, or the value lies past the table. In
    // kRequest, 0 gives null from the row, 1 gives a text and 4 gives null from the bound.
    const char *text = row < N ? table[row].second : nullptr;
    // The test keeps "no description" apart from an empty one: QString::fromUtf8(nullptr) yields
    // an empty string, which would reach the caller as a description that is present.
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

// One row per case, in case order.
constexpr std::array<Texts, 4> kRequest{{
    {"Use Quillmoor API (default)", nullptr},
    {"Simulate response (auto-generate)", "Auto-generate a valid API response with random data"},
    {"Simulate response (static)", "Create a response using the static test data provided underneath"},
    {"Simulate AI timeout",
     "Simulate the situation where repeated polls of GET /api/quillmoor/v1/categorize-voicenotes/<requestId>/ "
     "doesn't provide the categorization data within the retry limit"},
}};

constexpr std::array<Texts, 3> kTranscription{{
    {"Use PocketSphinx (default)", nullptr},
    {"Simulate response (auto-generate)",
     "Auto-generate voicenote responses with random combinations (25% each: both empty, start only, end only, both "
     "present)"},
    {"Simulate response (static)",
     "Return voicenotes from the static array below, cycling through based on video index"},
}};

// The error domains and codes in these texts are plain words with no tie to a constant, so a
// change to a simulated error has to be repeated here by hand.
constexpr std::array<Texts, 4> kPrepare{{
    {"Normal code path (default)", nullptr},
    {"Throw API Error (500)", "Immediately throw APIError.serverError(statusCode: 500, message: ...)"},
    {"Throw NSError (code 12345)",
     "Immediately throw NSError(domain: 'prepareCategorizationOperationsPolicy', code: 12345)"},
    {"No access to source file", "Modify first video's sourceURL to point to a non-existent local file"},
}};

constexpr std::array<Texts, 2> kApplyPending{{
    {"Normal code path (default)", nullptr},
    {"Throw NSError (code 12345)",
     "Immediately throw NSError(domain: 'applyPendingCategorizationPolicy', code: 12345)"},
}};

// Raising the size without adding a row still compiles: the extra pair holds two null pointers,
// which read as an empty title and no description. Inserting a row in the middle moves the texts
// of all later cases.
constexpr std::array<Texts, 6> kApplyOperations{{
    {"Normal code path (default)", nullptr},
    {"Simulate single copy error", "Simulate situation where the first video can't be copied"},
    {"Simulate single transcription error", "Simulate situation where there is a single transcription error"},
    {"Simulate single tag error", "Simulate situation where there is a single tagging error"},
    {"Throw NSError (code 12345)", "Immediately throw NSError(domain: 'applyCategorizationOperations', code: 12345)"},
    {"Throw Bookmark Resolution Failed", "Immediately throw FileManagerError.bookmarkResolutionFailed(...)"},
}};

constexpr std::array<Texts, 3> kAboutUpdate{{
    {"Software is up to date (default)", nullptr},
    {"Update available",
     "Simulate finding an update: 1s 'Checking...', 5s 'Downloading...', then 'Restart for new version'"},
    {"Update check failed", "Simulate error: 1s 'Checking...', then 'Update check failed' with 'Try again' option"},
}};

} // namespace

namespace DebugPolicyTexts {

// titleOf accepts any enum with any table, so the pairing made in these overloads is what keeps a
// value from being looked up in the wrong texts.
QString title(CategorizeVoicenotesAPIPolicyEnum value)
{
    return titleOf(kRequest, value);
}
std::optional<QString> description(CategorizeVoicenotesAPIPolicyEnum value)
{
    return descriptionOf(kRequest, value);
}
QString title(TranscriptionPolicyEnum value)
{
    return titleOf(kTranscription, value);
}
std::optional<QString> description(TranscriptionPolicyEnum value)
{
    return descriptionOf(kTranscription, value);
}
QString title(PrepareCategorizationOperationsPolicyEnum value)
{
    return titleOf(kPrepare, value);
}
std::optional<QString> description(PrepareCategorizationOperationsPolicyEnum value)
{
    return descriptionOf(kPrepare, value);
}
QString title(ApplyPendingCategorizationPolicyEnum value)
{
    return titleOf(kApplyPending, value);
}
std::optional<QString> description(ApplyPendingCategorizationPolicyEnum value)
{
    return descriptionOf(kApplyPending, value);
}
QString title(ApplyCategorizationOperationsPolicyEnum value)
{
    return titleOf(kApplyOperations, value);
}
std::optional<QString> description(ApplyCategorizationOperationsPolicyEnum value)
{
    return descriptionOf(kApplyOperations, value);
}
QString title(AboutUpdateProcessPolicyEnum value)
{
    return titleOf(kAboutUpdate, value);
}
std::optional<QString> description(AboutUpdateProcessPolicyEnum value)
{
    return descriptionOf(kAboutUpdate, value);
}

} // namespace DebugPolicyTexts
