#pragma once

#include <QString>

#include <optional>

// Where the backend lives. The production and development origins are fixed
// when the application is built; the environment variable below replaces
// either for local runs and tests.
namespace BackendConfig {

inline constexpr const char *kOriginEnvironmentVariable = "QUILLMOOR_API_ORIGIN";

QString productionOrigin();
QString developmentOrigin();

// `text` as an origin ("scheme://host[:port]", a trailing "/" dropped), or
// nothing with the reason in `problem`. https is accepted for any host; plain
// http only for a loopback host (localhost, 127.0.0.0/8, ::1). A path, query,
// fragment or user information is refused.
std::optional<QString> normalizedOrigin(const QString &text, QString *problem = nullptr);

// The origin to use: a valid override wins; otherwise the development origin
// under the test harness and the production origin elsewhere. An override that
// is set but not valid is ignored and `warning` says why.
QString resolveApiBaseURL(const QString &overrideText, bool runningTests, const QString &production,
                          const QString &development, QString *warning = nullptr);

} // namespace BackendConfig

// The backend origin of this process, computed once on first use; every
// endpoint URL is this text followed by the endpoint's path.
QString apiBaseURL();
