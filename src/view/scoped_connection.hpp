#pragma once
// ScopedConnection: a signal connection that is disconnected when its holder goes away or
// takes another connection, so that an owner cannot leave a handler behind that points at it.

#include <sigc++/connection.h>

#include <utility>

namespace corvane {

class ScopedConnection {
public:
    ScopedConnection() = default;
    explicit ScopedConnection(sigc::connection connection) : connection_(std::move(connection)) {}
    ~ScopedConnection() { connection_.disconnect(); }

    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    // The moved-from holder is left empty, so that its end does not cut the moved connection.
    ScopedConnection(ScopedConnection&& other) noexcept : connection_(std::exchange(other.connection_, {})) {}
    ScopedConnection& operator=(ScopedConnection&& other) noexcept {
        if (this != &other) {
            connection_.disconnect();
            connection_ = std::exchange(other.connection_, {});
        }
        return *this;
    }

    // Disconnects the held connection and holds the new one.
    ScopedConnection& operator=(sigc::connection connection) {
        connection_.disconnect();
        connection_ = std::move(connection);
        return *this;
    }

    // Disconnects now; the holder is empty afterwards.
    void reset() {
        connection_.disconnect();
        connection_ = {};
    }

    // False when empty, reset, or disconnected from the signal's side (an idle handler that
    // returned false, a destroyed source).
    bool connected() const { return connection_.connected(); }

private:
    sigc::connection connection_;
};

}  // namespace corvane
