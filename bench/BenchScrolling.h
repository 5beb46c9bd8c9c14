#pragma once

// Scrolls a table from where it stands to its end a page at a time, each page
// painted at once, and keeps the figures the scrolling benchmarks print.

#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>

struct PageScrolling
{
    double worstMs = 0;
    double totalMs = 0;
    qint64 pages = 0;
    qint64 slowPages = 0; // over 16 ms, a display frame

    void scrollToEnd(QAbstractItemView *view)
    {
        QScrollBar *bar = view->verticalScrollBar();
        QElapsedTimer timer;
        while (bar->value() < bar->maximum()) {
            timer.start();
            bar->setValue(bar->value() + bar->pageStep());
            view->viewport()->repaint();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            worstMs = std::max(worstMs, ms);
            totalMs += ms;
            slowPages += ms > 16.0 ? 1 : 0;
            ++pages;
            // Lets the view finish the layout its measured rows asked for.
            QCoreApplication::processEvents();
        }
    }

    void report(benchmark::State &state) const
    {
        state.counters["pages"] = double(pages) / double(state.iterations());
        state.counters["ms_per_page"] = totalMs / double(std::max<qint64>(pages, 1));
        state.counters["worst_page_ms"] = worstMs;
        state.counters["pages_over_16ms"] = double(slowPages) / double(state.iterations());
    }
};
