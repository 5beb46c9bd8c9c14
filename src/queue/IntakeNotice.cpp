/*
 * Reports refused intake items as one log line per batch and as text in a message kept for
 * display. The refusal methods ignore counts of zero or less, build both texts and pass them to
 * add(). That method logs on the calling thread but changes the message on the object's own
 * thread, through a queued call when the caller runs elsewhere. Texts pile up as paragraphs until
 * setMessage() replaces or clears them.
 */
#include "queue/IntakeNotice.h"

#include "foundation/Localization.h"
#include "foundation/LogActor.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace {

QString filled(const char *key, const QList<QPair<QString, QString>> &values)
{
    QString text = localizedString(QString::fromLatin1(key));
    // Placeholders are filled in list order, so a value put in early is searched again for the
    // later ones. With the folder last, a folder named "{count}" keeps its name.
    for (const auto &[placeholder, value] : values)
        text.replace(placeholder, value);
    return text;
}

} // namespace

IntakeNotice &IntakeNotice::shared()
{
    static IntakeNotice *instance = [] {
        auto *notice = new IntakeNotice();
        // Its message belongs to the GUI thread, whichever thread asked first.
        if (QCoreApplication *app = QCoreApplication::instance())
            notice->moveToThread(app->thread());
        return notice;
    }();
    return *instance;
}

void IntakeNotice::setMessage(const std::optional<QString> &message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}

void IntakeNotice::refuseOverLimit(qsizetype refused, qsizetype limit)
{
    if (refused <= 0)
        return;
    add(QStringLiteral("Refused ") + QString::number(refused)
            + QStringLiteral(" item(s) of one hand-over past the first ") + QString::number(limit),
        filled("error.intake_refused.too_many",
               {{QStringLiteral("{refused}"), QString::number(refused)},
                {QStringLiteral("{limit}"), QString::number(limit)}}));
}

void IntakeNotice::refuseUndecodable(const QString &folder, qsizetype count)
{
    if (count <= 0)
        return;
    add(QStringLiteral("Refused ") + QString::number(count) + QStringLiteral(" item(s) in '") + folder
            + QStringLiteral("' whose names are not valid UTF-8"),
        filled("error.intake_refused.undecodable",
               {{QStringLiteral("{count}"), QString::number(count)}, {QStringLiteral("{folder}"), folder}}));
}

void IntakeNotice::add(const QString &logLine, const QString &text)
{
    globalLog().logMessage(logLine, LogSeverity::warn);
    if (QThread::currentThread() != thread()) {
        QPointer<IntakeNotice> self(this);
        // The old message is read inside the queued call, not here, so batches from several
        // threads append in turn: "A" with "B" and then "C" queued becomes three paragraphs.
        QMetaObject::invokeMethod(
            this,
            [self, text] {
                if (self)
                    self->setMessage(self->m_message ? *self->m_message + QStringLiteral("\n\n") + text : text);
            },
            Qt::QueuedConnection);
        return;
    }
    setMessage(m_message ? *m_message + QStringLiteral("\n\n") + text : text);
}
