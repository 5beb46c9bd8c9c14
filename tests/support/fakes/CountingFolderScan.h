#pragma once

// The real folder scan, its runs counted; while held, each run waits until
// the test lets the waiting runs go before it lists.

#include "categorization/OutputFolderUtils.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class CountingFolderScan final : public OutputFolderUtilsProtocol
{
public:
    mutable int runs = 0;
    mutable int finished = 0;
    // While true, a run that starts waits for releaseWaiting() or open().
    bool held = false;

    // Lets every run waiting now go on; runs that start later still wait
    // while held.
    void releaseWaiting()
    {
        auto waiting = std::move(m_waiting);
        m_waiting.clear();
        for (const auto &gate : waiting)
            gate->finish();
    }
    // Holds no more and lets every waiting run go on.
    void open()
    {
        held = false;
        releaseWaiting();
    }

    QCoro::Task<QList<FolderInfo>> scanFolderInfos(QUrl root) const override
    {
        ++runs;
        const std::weak_ptr<bool> life = m_life;
        if (held) {
            auto gate = std::make_shared<QPromise<void>>();
            gate->start();
            m_waiting.push_back(gate);
            QFuture<void> opened = gate->future();
            co_await opened;
            if (life.expired())
                co_return QList<FolderInfo>();
        }
        auto scanning = OutputFolderUtils().scanFolderInfos(root);
        QList<FolderInfo> infos = co_await std::move(scanning);
        if (!life.expired())
            ++finished;
        co_return infos;
    }

private:
    std::shared_ptr<bool> m_life = std::make_shared<bool>(true);
    mutable std::vector<std::shared_ptr<QPromise<void>>> m_waiting;
};
