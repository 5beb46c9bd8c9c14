#include "backend/SecretMask.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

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

// Where the code point `point` (UTF-8 `utf8`) ends when the text at `at`
// carries it percent-encoded ("%XX" per byte, either case; "+" for a space).
qsizetype percentAt(QStringView text, qsizetype at, char32_t point, const QByteArray &utf8)
{
    if (point == U' ' && at < text.size() && text[at] == QLatin1Char('+'))
        return at + 1;
    qsizetype pos = at;
    for (const char byte : utf8) {
        if (pos >= text.size() || text[pos] != QLatin1Char('%') || hexAt(text, pos + 1, 2) != int(uchar(byte)))
            return -1;
        pos += 3;
    }
    return pos;
}

// Where `form` (from its unit `i` on) ends when the text at `at` holds it,
// each character as itself, JSON-escaped or percent-encoded (mixed, as
// layers of quoting leave it); -1 when it does not. Where a character can be
// read in two ways, both are tried.
qsizetype matchAt(QStringView text, qsizetype at, QStringView form, qsizetype i = 0)
{
    qsizetype pos = at;
    while (i < form.size()) {
        const bool pair = form[i].isHighSurrogate() && i + 1 < form.size() && form[i + 1].isLowSurrogate();
        const qsizetype width = pair ? 2 : 1;
        std::array<qsizetype, 3> ends{-1, -1, -1};
        // As itself or JSON-escaped (a pair as two units, each either way).
        const std::array<qsizetype, 2> first = unitEnds(text, pos, form[i].unicode());
        for (int k = 0; k < 2; ++k) {
            if (first[k] < 0)
                continue;
            if (!pair) {
                ends[k] = first[k];
                continue;
            }
            const std::array<qsizetype, 2> second = unitEnds(text, first[k], form[i + 1].unicode());
            ends[k] = second[0] >= 0 ? second[0] : second[1];
        }
        const char32_t point = pair ? QChar::surrogateToUcs4(form[i], form[i + 1]) : char32_t(form[i].unicode());
        ends[2] = percentAt(text, pos, point, form.mid(i, width).toUtf8());

        qsizetype only = -1;
        int count = 0;
        for (const qsizetype end : ends) {
            if (end >= 0) {
                only = end;
                ++count;
            }
        }
        if (count == 0)
            return -1;
        i += width;
        if (count == 1) {
            pos = only;
            continue;
        }
        for (const qsizetype end : ends) {
            if (end < 0)
                continue;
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
                if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('+')) {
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
        QStringLiteral(
            R"re(("(?:access|refresh|access_token|refresh_token|id_token|token|password|code|authorization_code|code_verifier)"\s*:\s*)"(?:[^"\\]|\\.)*")re"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(member, QStringLiteral("\\1\"") + QLatin1String(kMask) + QLatin1Char('"'));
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
