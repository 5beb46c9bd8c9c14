#pragma once

#include <QByteArray>
#include <QString>

// The secrets the backend client has handled in this process: bearer and
// refresh tokens, passwords, authorization codes and code verifiers. Any text
// made from what a server sent (a reply body echoing the request, an error
// record) passes through apply() before a log line or an error text is built
// from it, so a secret never reaches the log or the screen. Thread-safe.
namespace SecretMask {

inline constexpr qsizetype kMaxExcerptLength = 512;
inline constexpr const char *kMask = "[hidden]";

// Remembers a secret for the rest of the run (texts shorter than 4
// characters are not taken: hiding them would garble every line).
void remember(const QString &secret);

// `text` with every remembered secret (as written, JSON-escaped, percent-encoded
// once or more, HTML-escaped or in base64), every "Bearer <token>", and the
// values of token, password, code and client_secret members of JSON text and
// of URL or form parameters of those names (access_token=...) replaced by
// "[hidden]".
QString apply(const QString &text);

// A text from a server for a log line or an error text: masked, then cut to
// 512 characters.
QString excerpt(const QString &text);
// The same for a reply body; `undecodable` when it is not UTF-8.
QString excerpt(const QByteArray &body, const QString &undecodable);

} // namespace SecretMask
