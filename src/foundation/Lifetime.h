#pragma once

#include <memory>

// Lets a coroutine of a non-QObject class find out, after a suspension,
// whether its object still exists. The object owns a LifetimeToken; the
// coroutine takes a LifetimeToken::Watch before its first co_await and checks
// it after each one. (QObjects use QPointer instead.)
class LifetimeToken
{
public:
    class Watch
    {
    public:
        bool alive() const { return !m_flag.expired(); }
        explicit operator bool() const { return alive(); }

    private:
        friend class LifetimeToken;
        explicit Watch(std::weak_ptr<const bool> flag) : m_flag(std::move(flag)) {}
        std::weak_ptr<const bool> m_flag;
    };

    LifetimeToken() : m_flag(std::make_shared<const bool>(true)) {}
    LifetimeToken(const LifetimeToken &) : LifetimeToken() {}
    LifetimeToken &operator=(const LifetimeToken &) { return *this; }

    Watch watch() const { return Watch(m_flag); }

private:
    std::shared_ptr<const bool> m_flag;
};
