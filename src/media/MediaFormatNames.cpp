/*
 * Turns raw media codes, names and numbers into short display texts, or into an empty optional
 * where there is nothing sensible to show. The functions share no mutable state and can be called
 * in any order. The colour and transfer names are matched by substring, so spellings with a suffix
 * are recognised too, while codec codes must match whole after trimming.
 */
#include "media/MediaFormatNames.h"

#include <array>
#include <utility>

namespace {

QString trimBlanksAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString hexCode(std::uint32_t code)
{
    return QString::asprintf("0x%08X", code);
}

} // namespace

QString codecDisplayName(std::uint32_t code)
{
    // Reads the bytes from the most significant down, so 0x61766331 gives "avc1" and then "H.264".
    // One byte above 127 abandons the text for the hexadecimal form.
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const std::uint8_t byte = std::uint8_t(code >> shift);
        if (byte > 127)
            return hexCode(code);
        text.append(QChar(char16_t(byte)));
    }
    const QString trimmed = trimBlanksAndTabs(text);
    if (trimmed.isEmpty())
        return hexCode(code);

    static const std::array<std::pair<const char *, const char *>, 12> names = {{
        {"avc1", "H.264"},
        {"hvc1", "HEVC (H.265)"},
        {"hev1", "HEVC (H.265)"},
        {"vp09", "VP9"},
        {"av01", "AV1"},
        {"mp4a", "AAC"},
        {"ac-3", "AC-3"},
        {"ec-3", "E-AC-3"},
        {".mp3", "MP3"},
        {"aac ", "AAC"},
        {"samr", "AMR"},
        {"opus", "Opus"},
    }};
    for (const auto &[key, name] : names) {
        // The key is trimmed as well, otherwise "aac " could not equal the already trimmed "aac".
        // The comparison is case-sensitive.
        if (trimmed == trimBlanksAndTabs(QString::fromLatin1(key)))
            return QString::fromLatin1(name);
    }
    return trimmed;
}

std::optional<QString> hdrFormatName(const QString &transferFunction)
{
    if (transferFunction.contains(QLatin1String("ITU_R_2100_HLG")))
        return QStringLiteral("HLG");
    if (transferFunction.contains(QLatin1String("SMPTE_ST_2084")))
        return QStringLiteral("HDR10");
    return std::nullopt;
}

std::optional<QString> colorSpaceName(const QString &colorPrimaries)
{
    if (colorPrimaries.contains(QLatin1String("ITU_R_709")))
        return QStringLiteral("Rec. 709");
    if (colorPrimaries.contains(QLatin1String("ITU_R_2020")))
        return QStringLiteral("Rec. 2020");
    // Matches both "P3_D65" and "DCI_P3", which therefore share one display name.
    if (colorPrimaries.contains(QLatin1String("P3")))
        return QStringLiteral("Display P3");
    if (colorPrimaries.contains(QLatin1String("SMPTE_C")))
        return QStringLiteral("SMPTE-C");
    return std::nullopt;
}

QString sampleRateText(double hertz)
{
    // 44100 gives "44.1 kHz", since one decimal is kept.
    if (hertz >= 1000)
        return QString::asprintf("%.1f kHz", hertz / 1000);
    return QString::asprintf("%.0f Hz", hertz);
}

std::optional<QString> channelLayoutText(std::uint32_t channels)
{
    switch (channels) {
    case 0:
        return std::nullopt;
    case 1:
        return QStringLiteral("Mono");
    case 2:
        return QStringLiteral("Stereo");
    case 6:
        return QStringLiteral("5.1");
    case 8:
        return QStringLiteral("7.1");
    default:
        return QString::number(channels) + QStringLiteral(" ch");
    }
}
