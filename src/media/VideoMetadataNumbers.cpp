/*
 * Turns floating-point values into log text through one shared template, to which each overload
 * passes the power of two up to which its type holds every whole number exactly.
 */
#include "media/VideoMetadata.h"

#include <charconv>
#include <cmath>

// The log's numbers, apart from the rest of VideoMetadata: the media module
// writes them too.
namespace {

template<typename T>
QString shortestText(T value, T exponentialFrom)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buffer[64];
    const T magnitude = std::fabs(value);
    // Zero and magnitudes from 0.0001 up to the limit print in fixed form, others with an
    // exponent: 30 becomes "30.0", but 0.00005 becomes "5e-05".
    const bool plain = magnitude == 0 || (magnitude >= T(1e-4) && magnitude < exponentialFrom);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (plain && !text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

namespace VideoMetadataLogic {

QString numberText(double value)
{
    return shortestText(value, 0x1p53);
}

QString numberText(float value)
{
    return shortestText(value, 0x1p24f);
}

} // namespace VideoMetadataLogic
