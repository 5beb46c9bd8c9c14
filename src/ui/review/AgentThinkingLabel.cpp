/*
 * Shows a randomly drawn message and draws another at a fixed interval while the label is shown.
 * The show event starts the timer and the hide event stops it. Each timeout queues drawNext(),
 * which picks from the shared list, sets the text and emits messageDrawn().
 */
#include "ui/review/AgentThinkingLabel.h"

#include "ui/controls/Theme.h"

#include <QRandomGenerator>
#include <QTimer>

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. It must not become empty, as drawMessage() picks an entry without checking. The
// texts are fixed and do not go through the localization.
const QStringList &AgentThinkingLabel::messages()
{
    static const QStringList list{
        QStringLiteral("Deep in thought..."),
        QStringLiteral("Reading tea leaves..."),
        QStringLiteral("Shuffling tarot cards..."),
        QStringLiteral("Reading between the lines..."),
        QStringLiteral("Consulting the muses..."),
        QStringLiteral("Whispering to the algorithm..."),
        QStringLiteral("Cross-referencing your chaos..."),
        QStringLiteral("Summoning the librarian spirits..."),
        QStringLiteral("Parsing your past lives..."),
        QStringLiteral("Debating Dewey decimal codes..."),
        QStringLiteral("Conferencing with tiny hamsters..."),
        QStringLiteral("Folding timelines like origami..."),
        QStringLiteral("Dusting off the archives..."),
        QStringLiteral("Negotiating with probability gremlins..."),
        QStringLiteral("Knitting meaning from noise..."),
        QStringLiteral("Listening for subplots..."),
        QStringLiteral("Consulting the oracle of clips..."),
        QStringLiteral("Aligning stars and tags..."),
        QStringLiteral("Summoning inner film critic..."),
        QStringLiteral("Doing interpretive data dance..."),
        QStringLiteral("Teaching neurons new tricks..."),
        QStringLiteral("Whispering sweet nothings to data..."),
        QStringLiteral("Categorizing by vibes alone..."),
        QStringLiteral("Debating recalcitrant frogs..."),
        QStringLiteral("Polishing your digital scrapbooks..."),
        QStringLiteral("Arguing with Bayesian probabilities..."),
        QStringLiteral("Translating chaos into categories..."),
        QStringLiteral("Meditating on metadata..."),
        QStringLiteral("Putting moments under microscope..."),
        QStringLiteral("Searching for the perfect thumbnail..."),
        QStringLiteral("Indexing by giggles per second..."),
        QStringLiteral("Extracting meaning with tweezers..."),
        QStringLiteral("Playing detective with home movies..."),
        QStringLiteral("Listening for background gossip..."),
        QStringLiteral("Counting smiles per minute..."),
        QStringLiteral("Consulting the Book of Tags..."),
        QStringLiteral("Drafting your unofficial director's cut..."),
        QStringLiteral("Color-coding your chaos..."),
        QStringLiteral("Running pattern-spotting marathons..."),
        QStringLiteral("Cross-stitching narrative threads..."),
        QStringLiteral("Herding metaphorical cats..."),
        QStringLiteral("Hosting a tiny think tank..."),
        QStringLiteral("Re-shelving memories by genre..."),
        QStringLiteral("Plotting twists on a napkin..."),
        QStringLiteral("Whisper-screaming at noisy data..."),
        QStringLiteral("Doing tiny Sherlock impressions..."),
        QStringLiteral("Pondering life, universe, and clips..."),
        QStringLiteral("Practicing amateur psychoanalysis..."),
        QStringLiteral("Whispering \"enhance\" to each frame..."),
        QStringLiteral("Conducting a very small symposium..."),
        QStringLiteral("Applying Occam's razor, gently..."),
        QStringLiteral("Holding a council of thumbnails..."),
        QStringLiteral("Consulting ancient scrolls of metadata..."),
        QStringLiteral("Whispering, \"What does it mean?\"..."),
        QStringLiteral("Checking vibes against control group..."),
        QStringLiteral("Plotting chaos on a graph..."),
        QStringLiteral("Debating genre with the database..."),
    };
    return list;
}

// The upper bound is exclusive: with the present 57 texts the index runs from 0 to 56, which is
// valid for at(). Draws are independent, so the same text can come twice in a row. Passing the
// generator in lets a caller with a fixed seed get a repeatable choice.
QString AgentThinkingLabel::drawMessage(QRandomGenerator &generator)
{
    const QStringList &list = messages();
    return list.at(qsizetype(generator.bounded(quint32(list.size()))));
}

AgentThinkingLabel::AgentThinkingLabel(QWidget *parent, std::chrono::milliseconds interval)
    : QLabel(parent)
    , m_timer(new QTimer(this))
{
    // The first text is set directly, so the label is filled before the first timeout and
    // messageDrawn() is not emitted for it.
    setText(drawMessage(*QRandomGenerator::system()));
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextFormat(Qt::PlainText);
    // Caption style in the secondary text colour.
    QFont caption = font();
    // A 12 point font becomes 10.2 points. The base font has to be sized in points, because
    // pointSizeF() returns -1 for one sized in pixels.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    setFont(caption);
    Theme::applyTextRole(this, ThemeColor::secondaryText);
    // Only the interval is set here; the timer first starts with a show event.
    m_timer->setInterval(interval);
    // The change is handed to the event loop, as every interface change is;
    // it is dropped when the caption is gone by then.
    connect(m_timer, &QTimer::timeout, this,
            [this] { QMetaObject::invokeMethod(this, &AgentThinkingLabel::drawNext, Qt::QueuedConnection); });
}

bool AgentThinkingLabel::isTimerRunning() const
{
    return m_timer->isActive();
}

void AgentThinkingLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    // Calling start() on a running timer would begin the interval anew, so a further show event
    // leaves it alone.
    if (!m_timer->isActive())
        m_timer->start();
}

void AgentThinkingLabel::hideEvent(QHideEvent *event)
{
    QLabel::hideEvent(event);
    // Stopping does not recall a drawNext() that is already queued, which is why that method
    // checks visibility itself.
    m_timer->stop();
}

void AgentThinkingLabel::drawNext()
{
    // A caption hidden since the timer fired shows no further change.
    if (!isVisible())
        return;
    const QString message = drawMessage(*QRandomGenerator::system());
    setText(message);
    // Emitted after setText(), so a receiver that reads the label finds the new text. It is also
    // sent when the draw repeats the old text.
    emit messageDrawn(message);
}
