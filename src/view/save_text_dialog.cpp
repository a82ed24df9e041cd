#include "view/save_text_dialog.hpp"

#include "runtime/runtime.hpp"
#include "store/save_lines.hpp"
#include "view/main_loop_priorities.hpp"

#include <boost/asio/post.hpp>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/window.h>

#include <memory>
#include <utility>

namespace corvane {
namespace {

// A save on its way: filled on the main thread, written on a worker, answered on the main thread.
struct SaveJob {
    std::filesystem::path path;
    TextSnapshot text;
    std::vector<LineRange> ranges;
    SaveDone done;
    std::optional<Error> result;
};

gboolean answer_save(gpointer data) {
    auto* job = static_cast<SaveJob*>(data);
    job->done(std::move(job->result));
    return G_SOURCE_REMOVE;
}

void delete_save_job(gpointer data) { delete static_cast<SaveJob*>(data); }

// Whether a widget still exists: false from its "destroy" on. Main thread only.
class WidgetAlive {
public:
    explicit WidgetAlive(Gtk::Widget& widget) : widget_(GTK_WIDGET(widget.gobj())) {
        handler_ = g_signal_connect(widget_, "destroy", G_CALLBACK(on_destroy), this);
    }
    ~WidgetAlive() {
        if (widget_) g_signal_handler_disconnect(widget_, handler_);
    }
    WidgetAlive(const WidgetAlive&) = delete;
    WidgetAlive& operator=(const WidgetAlive&) = delete;

    explicit operator bool() const { return widget_ != nullptr; }

private:
    // A widget can be disposed of, and say "destroy", more than once: only the first counts.
    static void on_destroy(GtkWidget* widget, gpointer data) {
        auto* self = static_cast<WidgetAlive*>(data);
        g_signal_handler_disconnect(widget, self->handler_);
        self->widget_ = nullptr;
    }

    GtkWidget* widget_;
    gulong handler_ = 0;
};

// The dialog on screen and what to do with its answer. Deletes itself once answered, or once
// the widget it was opened for is destroyed.
class SaveDialog {
public:
    SaveDialog(Gtk::Widget& parent, const std::string& title, const std::string& suggested_name, SaveLines lines,
               SaveDone done)
        : dialog_(title, Gtk::FILE_CHOOSER_ACTION_SAVE),
          parent_(GTK_WIDGET(parent.gobj())),
          parent_alive_(std::make_shared<WidgetAlive>(parent)),
          lines_(std::move(lines)),
          done_(std::move(done)) {
        if (auto* window = dynamic_cast<Gtk::Window*>(parent.get_toplevel()); window && window->get_is_toplevel())
            dialog_.set_transient_for(*window);
        dialog_.set_modal(true);
        dialog_.set_do_overwrite_confirmation(true);
        dialog_.add_button("_Cancel", Gtk::RESPONSE_CANCEL);
        dialog_.add_button("_Save", Gtk::RESPONSE_ACCEPT);
        dialog_.set_default_response(Gtk::RESPONSE_ACCEPT);
        dialog_.set_current_name(suggested_name);
        dialog_.signal_response().connect([this](int response) { answered(response); });
        parent_destroyed_ = g_signal_connect(parent_, "destroy", G_CALLBACK(on_parent_destroyed), this);
        dialog_.show();
    }
    ~SaveDialog() {
        if (parent_) g_signal_handler_disconnect(parent_, parent_destroyed_);
    }
    SaveDialog(const SaveDialog&) = delete;
    SaveDialog& operator=(const SaveDialog&) = delete;

private:
    void answered(int response) {
        if (closing_) return;
        const std::string path = response == Gtk::RESPONSE_ACCEPT ? dialog_.get_filename() : std::string();
        close();
        if (path.empty() || !*parent_alive_) return;
        start_save(path, lines_, [alive = parent_alive_, done = std::move(done_)](std::optional<Error> error) {
            if (*alive) done(std::move(error));
        });
    }

    static void on_parent_destroyed(GtkWidget* parent, gpointer data) {
        auto* self = static_cast<SaveDialog*>(data);
        g_signal_handler_disconnect(parent, self->parent_destroyed_);
        self->parent_ = nullptr;
        self->close();
    }

    // Hides the dialog now and deletes it from the main loop: not from inside its own signal.
    void close() {
        if (std::exchange(closing_, true)) return;
        dialog_.hide();
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer self) {
                delete static_cast<SaveDialog*>(self);
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }

    Gtk::FileChooserDialog dialog_;
    GtkWidget* parent_;  // null once destroyed
    std::shared_ptr<WidgetAlive> parent_alive_;
    gulong parent_destroyed_ = 0;
    SaveLines lines_;
    SaveDone done_;
    bool closing_ = false;
};

}  // namespace

void run_save_dialog(Gtk::Widget& parent, std::string title, std::string suggested_name, SaveLines lines,
                     SaveDone done) {
    new SaveDialog(parent, title, suggested_name, std::move(lines), std::move(done));
}

void start_save(std::filesystem::path path, const SaveLines& lines, SaveDone done) {
    auto [text, ranges] = lines();
    auto job = std::make_unique<SaveJob>(SaveJob{std::move(path), std::move(text), std::move(ranges), std::move(done), {}});
    auto work = [job = std::move(job)]() mutable {
        job->result = save_lines(job->path, job->text, job->ranges);
        // A source of the default main context runs on the main thread, after this returns
        // even when the runtime is missing and the save ran right here.
        g_idle_add_full(HAND_BACK_PRIORITY, answer_save, job.release(), delete_save_job);
    };
    if (runtime::Runtime* rt = runtime::current())
        boost::asio::post(rt->executor(), std::move(work));
    else
        work();
}

}  // namespace corvane
