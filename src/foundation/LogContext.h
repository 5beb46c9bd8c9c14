#pragma once

#include "foundation/LogActor.h"

#include <qcoro/qcorotask.h>

#include <utility>

// Runs `operation` with `name` on the log's context stack, popping it whether
// the operation returns or throws.
template<typename Op>
auto withLogContext(LogActor &log, QString name, Op operation) -> decltype(operation())
{
    log.pushContext(name);
    try {
        if constexpr (std::is_void_v<typename decltype(operation())::value_type>) {
            co_await operation();
            log.popContext();
        } else {
            auto result = co_await operation();
            log.popContext();
            co_return result;
        }
    } catch (...) {
        log.popContext();
        throw;
    }
}
