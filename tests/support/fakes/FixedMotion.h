#pragma once

// A desktop whose wish for less motion is fixed by the test.

#include "shell/QuickStart.h"

class FixedMotion final : public MotionPreference
{
public:
    explicit FixedMotion(bool reduce = true) : m_reduce(reduce) {}
    bool reduceMotion() const override { return m_reduce; }

private:
    bool m_reduce;
};
