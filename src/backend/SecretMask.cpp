#include "backend/SecretMask.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <utility>

namespace SecretMask {

namespace {

constexpr qsizetype kShortestSecret = 4;
// A long session sees a handful of tokens; the oldest are dropped first.
constexpr qsizetype kRemembered = 256;
// A base64 run cut out of a longer encoding is hidden only from this length
// on: shorter runs would hide chance matches in unrelated text.
constexpr qsizetype kShortestBase64Run = 8;
// The names of JSON members and URL parameters whose values are secrets,
// remembered or not.
constexpr QLatin1String kSecretNames("access|refresh|access_token|refresh_token|id_token|token|password|code|"
                                     "authorization_code|code_verifier|client_secret");

// One remembered secret in the forms it may travel in: as written, and in
// base64 (standard and URL alphabets, whole and as the run it leaves inside
// a longer encoding). Each form is also found JSON-escaped or percent-encoded
// (see matchAt).
struct Remembered
{
    QString secret;
    QStringList forms;
};

QMutex &lock()
{
    static QMutex mutex;
    return mutex;
}

QList<Remembered> &secrets()
{
    static QList<Remembered> list;
    return list;
}

// Every form, longest first, so that a secret holding another is hidden as a
// whole, and the forms by their first unit written as itself. Rebuilt on each
// remember() (rare), read on each apply().
struct FormIndex
{
    QStringList forms;
    QHash<char16_t, QList<qsizetype>> byFirstUnit;
};

FormIndex &formIndex()
{
    static FormIndex index;
    return index;
}

QStringList base64Forms(const QString &secret)
{
    const QByteArray bytes = secret.toUtf8();
    QStringList forms;
    for (int shift = 0; shift < 3; ++shift) {
        // Encoded behind `shift` other bytes: the first characters mix those
        // bytes in, and so does the last one when a group is left open.
        const QByteArray shifted = QByteArray(shift, '\0') + bytes;
        const QByteArray encoded = shifted.toBase64(QByteArray::OmitTrailingEquals);
        const qsizetype head = shift == 0 ? 0 : shift + 1;
        const qsizetype tail = shifted.size() % 3 == 0 ? 0 : 1;
        QByteArray run = encoded.mid(head, encoded.size() - head - tail);
        if (shift == 0) {
            // The whole encoding of the secret on its own, with and without padding.
            for (const auto alphabet : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
                forms << QString::fromLatin1(bytes.toBase64(alphabet))
                      << QString::fromLatin1(bytes.toBase64(alphabet | QByteArray::OmitTrailingEquals));
            }
        }
        if (run.size() < kShortestBase64Run)
            continue;
        const QString standard = QString::fromLatin1(run);
        QString url = standard;
        url.replace(QLatin1Char('+'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('_'));
        forms << standard << url;
    }
    forms.removeDuplicates();
    return forms;
}

void rebuildForms()
{
    QStringList all;
    for (const Remembered &entry : std::as_const(secrets()))
        all << entry.forms;
    all.removeDuplicates();
    std::stable_sort(all.begin(), all.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    FormIndex index;
    for (qsizetype i = 0; i < all.size(); ++i)
        index.byFirstUnit[all[i].front().unicode()].append(i);
    index.forms = std::move(all);
    formIndex() = std::move(index);
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The value of `digits` hexadecimal digits at `at`, or -1.
int hexAt(QStringView text, qsizetype at, int digits)
{
    if (at + digits > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = hexValue(text[at + i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Where one UTF-16 unit `unit` of a secret may end when the text at `at`
// carries it as itself or JSON-escaped: up to two ends (a backslash is both
// itself and the start of its escape), -1 for none.
std::array<qsizetype, 2> unitEnds(QStringView text, qsizetype at, char16_t unit)
{
    std::array<qsizetype, 2> ends{-1, -1};
    if (at >= text.size())
        return ends;
    if (text[at].unicode() == unit)
        ends[0] = at + 1;
    if (text[at] != QLatin1Char('\\') || at + 1 >= text.size())
        return ends;
    const char16_t escaped = text[at + 1].unicode();
    if (escaped == 'u') {
        if (hexAt(text, at + 2, 4) == int(unit))
            ends[1] = at + 6;
        return ends;
    }
    static constexpr std::pair<char16_t, char16_t> kShort[] = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'b', '\b'},
                                                               {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'}};
    for (const auto &[letter, value] : kShort)
        if (escaped == letter && unit == value)
            ends[1] = at + 2;
    return ends;
}

// Up to this many ways a character can be read at one place.
using Ends = QVarLengthArray<qsizetype, 8>;

// Where one byte ends when the text at `at` carries it percent-encoded once
// or more ("%XX", "%25XX", ...: each layer encodes the "%" of the one
// below); every layer count that fits is an end.
void percentByteEnds(QStringView text, qsizetype at, int byte, Ends &ends)
{
    if (at >= text.size() || text[at] != QLatin1Char('%'))
        return;
    for (qsizetype digits = at + 1;; digits += 2) {
        const int value = hexAt(text, digits, 2);
        if (value < 0)
            return;
        if (value == byte)
            ends.append(digits + 2);
        if (value != 0x25)
            return;
    }
}

// Where the code point `point` (UTF-8 `utf8`) ends when the text at `at`
// carries it percent-encoded, once or more ("%XX" per byte, either case;
// "+" for a space in a form body, and that "+" encoded in turn).
void percentEnds(QStringView text, qsizetype at, char32_t point, const QByteArray &utf8, Ends &ends)
{
    if (point == U' ') {
        if (at < text.size() && text[at] == QLatin1Char('+'))
            ends.append(at + 1);
        percentByteEnds(text, at, '+', ends);
    }
    if (utf8.size() == 1) {
        percentByteEnds(text, at, uchar(utf8[0]), ends);
        return;
    }
    // The bytes of a longer character are none of them "%": each has one end.
    qsizetype pos = at;
    for (const char byte : utf8) {
        Ends one;
        percentByteEnds(text, pos, uchar(byte), one);
        if (one.isEmpty())
            return;
        pos = one.front();
    }
    ends.append(pos);
}

// Where the code point `point` ends when the text at `at` carries it as an
// HTML character reference: "&#NN;", "&#xHH;" or one of the five named
// ones XML knows ("&quot;", "&amp;", "&lt;", "&gt;", "&apos;").
qsizetype entityAt(QStringView text, qsizetype at, char32_t point)
{
    if (at + 3 >= text.size() || text[at] != QLatin1Char('&'))
        return -1;
    static constexpr std::pair<QLatin1String, char32_t> kNamed[] = {{QLatin1String("quot;"), U'"'},
                                                                    {QLatin1String("amp;"), U'&'},
                                                                    {QLatin1String("lt;"), U'<'},
                                                                    {QLatin1String("gt;"), U'>'},
                                                                    {QLatin1String("apos;"), U'\''}};
    const QStringView rest = text.mid(at + 1);
    if (rest[0] != QLatin1Char('#')) {
        for (const auto &[name, value] : kNamed)
            if (value == point && rest.startsWith(name))
                return at + 1 + name.size();
        return -1;
    }
    const bool hex = rest[1] == QLatin1Char('x') || rest[1] == QLatin1Char('X');
    qsizetype pos = at + (hex ? 3 : 2);
    char32_t value = 0;
    const qsizetype digitsFrom = pos;
    // Past this many digits no code point is left, only leading zeros.
    while (pos < text.size() && pos - digitsFrom < 12) {
        const int digit = hexValue(text[pos]);
        if (digit < 0 || (!hex && digit > 9))
            break;
        value = value * (hex ? 16 : 10) + char32_t(digit);
        if (value > 0x10FFFF)
            return -1;
        ++pos;
    }
    if (pos == digitsFrom || pos >= text.size() || text[pos] != QLatin1Char(';') || value != point)
        return -1;
    return pos + 1;
}

// Where `form` (from its unit `i` on) ends when the text at `at` holds it,
// each character as itself, JSON-escaped, percent-encoded (once or more) or
// as an HTML character reference (mixed, as layers of quoting leave it); -1
// when it does not. Where a character can be read in several ways, each is
// tried.
qsizetype matchAt(QStringView text, qsizetype at, QStringView form, qsizetype i = 0)
{
    qsizetype pos = at;
    while (i < form.size()) {
        const bool pair = form[i].isHighSurrogate() && i + 1 < form.size() && form[i + 1].isLowSurrogate();
        const qsizetype width = pair ? 2 : 1;
        Ends ends;
        // As itself or JSON-escaped (a pair as two units, each either way).
        const std::array<qsizetype, 2> first = unitEnds(text, pos, form[i].unicode());
        for (int k = 0; k < 2; ++k) {
            if (first[k] < 0)
                continue;
            if (!pair) {
                ends.append(first[k]);
                continue;
            }
            const std::array<qsizetype, 2> second = unitEnds(text, first[k], form[i + 1].unicode());
            if (second[0] >= 0 || second[1] >= 0)
                ends.append(second[0] >= 0 ? second[0] : second[1]);
        }
        const char32_t point = pair ? QChar::surrogateToUcs4(form[i], form[i + 1]) : char32_t(form[i].unicode());
        percentEnds(text, pos, point, form.mid(i, width).toUtf8(), ends);
        if (const qsizetype entity = entityAt(text, pos, point); entity >= 0)
            ends.append(entity);

        if (ends.isEmpty())
            return -1;
        i += width;
        if (ends.size() == 1) {
            pos = ends.front();
            continue;
        }
        for (const qsizetype end : std::as_const(ends)) {
            const qsizetype rest = matchAt(text, end, form, i);
            if (rest >= 0)
                return rest;
        }
        return -1;
    }
    return pos;
}

} // namespace

void remember(const QString &secret)
{
    if (secret.size() < kShortestSecret)
        return;
    QMutexLocker locker(&lock());
    QList<Remembered> &list = secrets();
    for (const Remembered &entry : std::as_const(list))
        if (entry.secret == secret)
            return;
    if (list.size() >= kRemembered)
        list.removeFirst();
    list.append(Remembered{secret, QStringList{secret} + base64Forms(secret)});
    rebuildForms();
}

QString apply(const QString &text)
{
    QString out;
    {
        QMutexLocker locker(&lock());
        const FormIndex &index = formIndex();
        const QStringList &forms = index.forms;
        if (forms.isEmpty()) {
            out = text;
        } else {
            out.reserve(text.size());
            const QStringView view(text);
            qsizetype pos = 0;
            while (pos < text.size()) {
                const QChar c = text[pos];
                qsizetype end = -1;
                // An escape may start any form; otherwise only the forms
                // that begin with this unit can match here.
                if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('+') || c == QLatin1Char('&')) {
                    for (const QString &form : forms) {
                        end = matchAt(view, pos, form);
                        if (end >= 0)
                            break;
                    }
                }
                if (end < 0) {
                    const auto candidates = index.byFirstUnit.constFind(c.unicode());
                    if (candidates != index.byFirstUnit.cend()) {
                        for (const qsizetype i : *candidates) {
                            end = matchAt(view, pos, forms[i]);
                            if (end >= 0)
                                break;
                        }
                    }
                }
                if (end > pos) {
                    out += QLatin1String(kMask);
                    pos = end;
                } else {
                    out += c;
                    ++pos;
                }
            }
        }
    }
    static const QRegularExpression bearer(QStringLiteral(R"((\bbearer)\s+[A-Za-z0-9\-._~+/]+=*)"),
                                           QRegularExpression::CaseInsensitiveOption);
    out.replace(bearer, QStringLiteral("\\1 ") + QLatin1String(kMask));
    static const QRegularExpression member(
        QStringLiteral(R"re(("(?:%1)"\s*:\s*)"(?:[^"\\]|\\.)*")re").arg(kSecretNames),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(member, QStringLiteral("\\1\"") + QLatin1String(kMask) + QLatin1Char('"'));
    // The same names as parameters of a URL's query or fragment (or of a
    // form body): the value runs to the next separator, quote or escape.
    static const QRegularExpression parameter(
        QStringLiteral(R"re(((?<![\w.~-])(?:%1)=)[^&#;\s"'<>\\]+)re").arg(kSecretNames),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(parameter, QStringLiteral("\\1") + QLatin1String(kMask));
    return out;
}

QString excerpt(const QString &text)
{
    QString masked = apply(text);
    if (masked.size() > kMaxExcerptLength) {
        qsizetype cut = kMaxExcerptLength;
        if (masked.at(cut - 1).isHighSurrogate())
            --cut;
        masked.truncate(cut);
    }
    return masked;
}

QString excerpt(const QByteArray &body, const QString &undecodable)
{
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return undecodable;
    return excerpt(text);
}

} // namespace SecretMask
