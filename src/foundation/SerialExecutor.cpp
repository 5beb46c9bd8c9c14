/*
 * Runs work on a thread pool limited to one thread, so items cannot overlap; destruction waits for
 * queued ones.
 */
#include "foundation/SerialExecutor.h"

SerialExecutor::SerialExecutor(const QString &label) : m_label(label)
{
    m_pool.setMaxThreadCount(1);
    m_pool.setObjectName(label);
}

SerialExecutor::~SerialExecutor()
{
    m_pool.waitForDone();
}

void SerialExecutor::post(std::function<void()> work)
{
    m_pool.start(std::move(work));
}

void SerialExecutor::waitForIdle()
{
    m_pool.waitForDone();
}
