#pragma once
// The receiving end of the UI message channel, attached to the main thread's default main
// context as an event source of default priority.

#include "model/ui_channel.hpp"

#include <functional>
#include <memory>

typedef struct _GSource GSource;

namespace corvane {

class UiSource {
public:
    using Handler = std::function<void(UiMessage)>;

    // Attaches to the default main context; stops the program when the calling thread cannot
    // own that context (the channel would never be served).
    explicit UiSource(Handler handler);
    // Detaches the source; messages still queued are dropped and later sends fail.
    ~UiSource();
    UiSource(const UiSource&) = delete;
    UiSource& operator=(const UiSource&) = delete;

    UiSender sender() const { return receiver_.sender(); }

private:
    static int dispatch(GSource* source, int (*)(void*), void*);

    UiReceiver receiver_;
    Handler handler_;
    GSource* source_ = nullptr;
};

}  // namespace corvane
