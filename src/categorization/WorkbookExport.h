#pragma once

#include "categorization/CategorizationOperation.h"
#include "foundation/Errors.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// The failure of a workbook export. The cases carry their text; the
// description is that text alone.
class XLSXError : public QuillmoorError
{
public:
    enum class Kind {
        closeFailed,
        readFailed,
        thumbnailGenerationFailed,
        createWorkbookFailed,
    };

    XLSXError(Kind kind, QString payload = QString()) : m_kind(kind), m_payload(std::move(payload)) {}

    static XLSXError closeFailed(QString p) { return {Kind::closeFailed, std::move(p)}; }
    static XLSXError readFailed(QString p) { return {Kind::readFailed, std::move(p)}; }
    static XLSXError thumbnailGenerationFailed(QString p) { return {Kind::thumbnailGenerationFailed, std::move(p)}; }
    static XLSXError createWorkbookFailed() { return XLSXError(Kind::createWorkbookFailed); }

    Kind kind() const { return m_kind; }
    QString payload() const { return m_payload; }
    QString errorDescription() const override;

private:
    Kind m_kind;
    QString m_payload;
};

// The workbook of `operations`: one sheet, a header row and one row per
// operation in list order (creation date, source folder, a thumbnail, voice
// notes, transcript, media properties, target folder, name, tags, confidence,
// source file name). Written through a temporary file in the system's
// temporary folder, which is always removed again. Synchronous and blocking:
// the thumbnails are made one after another. Throws XLSXError.
QByteArray exportCategorizationOperationsToXLSX(const QList<CategorizationOperation> &operations);

// The PNG of the frame of `videoURL` at 1.0 s, upright, its longer side at
// most 300 pixels. Throws XLSXError::thumbnailGenerationFailed.
QByteArray makeThumbnailPNG(const QUrl &videoURL);
