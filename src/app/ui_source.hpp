#pragma once
// The receiving end of the UI message channel, attached to the main thread's default main
// context as an event source of default priority. A steady flow of messages (a fast-growing
// file) is served in turns of about a frame: after each turn the source rests until the
// window has drawn and laid out, so that drawing is never starved.

#include "model/ui_channel.hpp"

#include <cstdint>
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

    // How long one turn may hand messages to the handler before the source rests.
    static constexpr std::int64_t TURN_US = 16'000;

private:
    struct Wake;
    static int dispatch(GSource* source, int (*)(void*), void*);
    void rest();

    UiReceiver receiver_;
    Handler handler_;
    GSource* source_ = nullptr;
    std::shared_ptr<Wake> wake_;
};

}  // namespace corvane
