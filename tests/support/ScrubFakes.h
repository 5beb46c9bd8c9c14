/*
 * Each call to a fake appends a record holding an open promise and hands back a task that waits on
 * that promise's future. The test finds the record in the public lists and answers it, which
 * finishes the promise and lets the waiting task end with the value. The source keeps shared
 * ownership of the generators it hands out, so a test can still reach and answer one after the
 * code under test has dropped it.
 */
#pragma once

// A scripted thumbnail service and frame source for the hover-scrub tests:
// every request waits until the test answers it, so timing and cancellation
// can be looked at step by step.

#include "controls/ScrubMedia.h"

#include <QColor>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace ScrubFakes {

// One flat colour, so a test can tell which frame is shown from a single pixel.
inline QImage picture(QColor colour, QSize size = QSize(64, 36))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// One request awaiting its answer.
template<typename T>
struct Pending
{
    // QPromise can't be copied, while records in a QList must be. Copies of a Pending share one
    // promise, so answering any copy answers the request.
    std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();

    Pending() { promise->start(); }

    bool answered() const { return promise->future().isFinished(); }
    void answer(T value)
    {
        // The first answer wins: a later one is dropped, so a finished promise never gets a second
        // result.
        if (answered())
            return;
        promise->addResult(std::move(value));
        promise->finish();
    }
};

// Takes the future by value: the coroutine keeps its own handle, and the request list may grow and
// move its records meanwhile.
template<typename T>
QCoro::Task<T> awaitAnswer(QFuture<T> future)
{
    T value = co_await future;
    co_return value;
}

class Service final : public ThumbnailService
{
public:
    struct Request
    {
        QUrl url;
        QSize size;
        qreal scale = 0;
        Pending<FrameOutcome> reply;
    };

    // Not a coroutine itself, so the request is on the list as soon as the call returns.
    QCoro::Task<FrameOutcome> thumbnail(QUrl url, QSize size, qreal scale) override
    {
        requests.append(Request{url, size, scale, {}});
        return awaitAnswer(requests.last().reply.promise->future());
    }

    QList<Request> requests;
};

class Generator final : public FrameGenerator
{
public:
    struct Request
    {
        double seconds = 0;
        Pending<FrameOutcome> reply;
    };

    QCoro::Task<FrameOutcome> generateFrame(double seconds) override
    {
        requests.append(Request{seconds, {}});
        return awaitAnswer(requests.last().reply.promise->future());
    }

    void cancelAll() override
    {
        ++cancels;
        if (!answersCancel)
            return;
        // Open requests end with a default outcome; those answered before keep theirs.
        for (Request &r : requests)
            r.reply.answer(FrameOutcome{});
    }

    // Requests not answered yet.
    QList<double> waiting() const
    {
        QList<double> out;
        for (const Request &r : requests) {
            if (!r.reply.answered())
                out << r.seconds;
        }
        return out;
    }

    // Answers the oldest open request: with 1.0 answered and 2.0 and 3.0 open, 2.0 gets the
    // outcome. With none open the outcome is dropped.
    void answerNext(FrameOutcome outcome)
    {
        for (Request &r : requests) {
            if (!r.reply.answered()) {
                r.reply.answer(std::move(outcome));
                return;
            }
        }
    }

    QList<double> requestedTimes() const
    {
        QList<double> out;
        for (const Request &r : requests)
            out << r.seconds;
        return out;
    }

    QList<Request> requests;
    int cancels = 0;
    // False: a cancelled request still answers later (a late frame).
    bool answersCancel = true;
};

class Source final : public FrameSource
{
public:
    std::shared_ptr<FrameGenerator> makeGenerator(QUrl, QSize maximumSize) override
    {
        lastSize = maximumSize;
        auto generator = std::make_shared<Generator>();
        generators.append(generator);
        return generator;
    }

    QCoro::Task<double> loadDuration(QUrl) override
    {
        durationRequests.append(Pending<DurationReply>());
        return readDuration(durationRequests.last().promise->future());
    }

    // A number, or NaN with `failure` set for a load that fails.
    struct DurationReply
    {
        double seconds = 0;
        std::optional<QString> failure;
    };

    // Reaches the loads requested so far; one requested afterwards stays open until the next call.
    void answerDurations(DurationReply reply)
    {
        for (auto &r : durationRequests)
            r.answer(reply);
    }

    std::shared_ptr<Generator> generator() const { return generators.isEmpty() ? nullptr : generators.last(); }

    QList<std::shared_ptr<Generator>> generators;
    QList<Pending<DurationReply>> durationRequests;
    QSize lastSize;

private:
    static QCoro::Task<double> readDuration(QFuture<DurationReply> future)
    {
        const DurationReply reply = co_await future;
        // `failure` alone decides: when it is set the task ends with an exception and `seconds` is
        // not looked at.
        if (reply.failure)
            throw std::runtime_error(reply.failure->toStdString());
        co_return reply.seconds;
    }
};

} // namespace ScrubFakes
