#pragma once

// A secret store that holds nothing and whose removal fails as the Secret
// Service can (a locked collection).

#include "backend/KeychainService.h"

struct FailingSecrets final : KeychainServiceProtocol
{
    std::optional<QByteArray> read(const QString &, const QString &) override { return std::nullopt; }
    void store(const QByteArray &, const QString &, const QString &) override {}
    void removeAll(const QString &) override {}
    KeychainRemoval removeAllReporting(const QString &) override
    {
        return {KeychainRemoval::Outcome::failed, 2, QStringLiteral("The collection is locked")};
    }
};
