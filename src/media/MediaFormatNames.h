#pragma once

// Short names of media codes for the review table and the workbook: codecs,
// HDR formats, colour spaces, sample rates and channel layouts.
#include <QString>

#include <cstdint>
#include <optional>

// Display name of a four-character code (most significant byte first), e.g.
// 'avc1' -> "H.264". Unknown codes come back trimmed; codes that are not
// readable ASCII, or only blanks, come back as "0x%08X".
QString codecDisplayName(std::uint32_t code);

// "HLG", "HDR10" or nothing, from a transfer-function name such as
// "ITU_R_2100_HLG" or "SMPTE_ST_2084_PQ".
std::optional<QString> hdrFormatName(const QString &transferFunction);

// "Rec. 709", "Rec. 2020", "Display P3", "SMPTE-C" or nothing, from a
// colour-primaries name such as "ITU_R_709_2" or "P3_D65".
std::optional<QString> colorSpaceName(const QString &colorPrimaries);

// "48.0 kHz" for rates of at least 1000 Hz, otherwise "800 Hz".
QString sampleRateText(double hertz);

// "Mono", "Stereo", "5.1", "7.1" or "<n> ch"; nothing for 0 channels.
std::optional<QString> channelLayoutText(std::uint32_t channels);

// The four-character code of four ASCII characters, first character in the
// most significant byte.
constexpr std::uint32_t fourCharCode(const char (&text)[5])
{
    return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16)
        | (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}
