// Save As: the dialog a tab opens, the save that follows it off the main thread, and what the
// tab shows when a save fails.

#include "view_tab_harness.hpp"

#include "view/save_text_dialog.hpp"

#include <boost/asio/post.hpp>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

namespace fs = std::filesystem;

namespace corvane {
namespace {

using test::chunk;
using test::data_msg;
using test::shown_file_chooser;
using test::TabHarness;
using test::view_msg_of;

struct SaveFolder {
    fs::path path;
    SaveFolder() {
        std::string tmpl = (fs::temp_directory_path() / "corvane-save-dialog-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~SaveFolder() { fs::remove_all(path); }
};

std::string text_of_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Gtk::FileChooserDialog* wait_for_file_chooser() {
    Gtk::FileChooserDialog* dialog = nullptr;
    test::pump_until([&] { return (dialog = shown_file_chooser()) != nullptr; });
    return dialog;
}

// Answers the next question a message dialog asks (the chooser's whether to replace a file)
// with `response`, from inside the loop that waits for the answer; `question` gets its text.
void answer_next_question(int response, std::string& question) {
    struct Answer {
        int response;
        std::string* question;
    };
    auto answer = [](gpointer data) -> gboolean {
        auto* a = static_cast<Answer*>(data);
        for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
            auto* message = dynamic_cast<Gtk::MessageDialog*>(window);
            if (!message || !message->get_visible()) continue;
            *a->question = message->property_text().get_value();
            message->response(a->response);
            delete a;
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    };
    g_timeout_add(10, answer, new Answer{response, &question});
}

// Picks `folder`/`name` in a Save dialog and accepts, as the Save button does.
void choose(Gtk::FileChooserDialog& dialog, const fs::path& folder, const std::string& name) {
    dialog.set_current_folder(folder.string());
    dialog.set_current_name(name);
    ASSERT_TRUE(test::pump_until([&] { return dialog.get_filename() == (folder / name).string(); }))
        << dialog.get_filename();
    dialog.response(Gtk::RESPONSE_ACCEPT);
}

// Keeps the workers of the test program's task runtime (two) busy while it exists: work posted
// meanwhile waits for it to go.
class BusyWorkers {
public:
    BusyWorkers() {
        for (int i = 0; i < 2; ++i)
            boost::asio::post(runtime::current()->executor(), [this, released = released_] {
                ++holding_;
                released.wait();
            });
        test::pump_until([&] { return holding_ == 2; });
    }
    ~BusyWorkers() { release_.set_value(); }
    BusyWorkers(const BusyWorkers&) = delete;
    BusyWorkers& operator=(const BusyWorkers&) = delete;

private:
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    std::atomic<int> holding_ = 0;
};

TEST(SaveText, StartSaveAnswersFromTheMainLoop) {
    SaveFolder folder;
    std::vector<std::optional<Error>> answers;
    auto lines = [] { return std::pair{TextSnapshot::of("one\ntwo\nthree\n"), std::vector<LineRange>{{1, 2}}}; };
    auto done = [&](std::optional<Error> error) { answers.push_back(std::move(error)); };

    start_save(folder.path / "out.log", lines, done);
    EXPECT_TRUE(answers.empty());  // never from within the call
    ASSERT_TRUE(test::pump_until([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers[0], std::nullopt);
    EXPECT_EQ(text_of_file(folder.path / "out.log"), "two\n");

    start_save(folder.path / "gone" / "out.log", lines, done);
    ASSERT_TRUE(test::pump_until([&] { return answers.size() == 2; }));
    ASSERT_TRUE(answers[1]);
    EXPECT_EQ(answers[1]->message, "Could not save " + (folder.path / "gone" / "out.log").string() +
                                       ": No such file or directory");
}

TEST(SaveText, SaveAsOffersTheTabsFileAndShowsAFailureUntilASaveSucceeds) {
    SaveFolder folder;
    ASSERT_EQ(::mkfifo((folder.path / "pipe").c_str(), 0600), 0);
    TabHarness h(get_default_highlighters());
    h.handle(data_msg(chunk("first\nsecond é\n")));

    h.handle(view_msg_of(view_msg::SaveAs{}));
    Gtk::FileChooserDialog* dialog = wait_for_file_chooser();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->get_title(), "Save As");
    EXPECT_EQ(dialog->get_action(), Gtk::FILE_CHOOSER_ACTION_SAVE);
    EXPECT_TRUE(dialog->get_do_overwrite_confirmation());
    EXPECT_TRUE(dialog->get_modal());
    EXPECT_EQ(dialog->get_transient_for(), &h.window());
    EXPECT_EQ(dialog->get_current_name(), "corvane-test.log");

    // A file that exists is replaced only when the user agrees.
    std::string question;
    answer_next_question(Gtk::RESPONSE_CANCEL, question);
    choose(*dialog, folder.path, "pipe");
    ASSERT_TRUE(test::pump_until([&] { return !question.empty(); }));
    EXPECT_NE(question.find("“pipe” already exists"), std::string::npos) << question;
    test::pump_idle();
    EXPECT_EQ(shown_file_chooser(), dialog);

    // A pipe is no file to save in: the tab says so.
    question.clear();
    answer_next_question(Gtk::RESPONSE_ACCEPT, question);
    dialog->response(Gtk::RESPONSE_ACCEPT);
    TabInfoBar& bar = h.tab().info_bar();
    ASSERT_TRUE(test::pump_until([&] { return bar.shown(); }));
    EXPECT_FALSE(question.empty());
    EXPECT_EQ(bar.text(), "Could not save " + (folder.path / "pipe").string() + ": Not a regular file");
    EXPECT_EQ(bar.type(), Gtk::MESSAGE_ERROR);
    EXPECT_EQ(shown_file_chooser(), nullptr);

    // The next save succeeds: the whole text is in the file, the message is gone.
    h.handle(view_msg_of(view_msg::SaveAs{}));
    dialog = wait_for_file_chooser();
    ASSERT_NE(dialog, nullptr);
    choose(*dialog, folder.path, "saved.log");
    ASSERT_TRUE(test::pump_until([&] { return !bar.shown(); }));
    EXPECT_EQ(text_of_file(folder.path / "saved.log"), "first\nsecond é\n");

    // Cancelled: nothing is written.
    h.handle(view_msg_of(view_msg::SaveAs{}));
    dialog = wait_for_file_chooser();
    ASSERT_NE(dialog, nullptr);
    dialog->response(Gtk::RESPONSE_CANCEL);
    EXPECT_TRUE(test::pump_until([&] { return shown_file_chooser() == nullptr; }));
    test::pump_idle();
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 2);
}

TEST(SaveText, WhatIsShownIsSaved) {
    auto err = test::rule("Err", "error");
    auto hide = test::rule("Hide", "DEBUG");
    hide.ruleType = RULE_TYPE_EXCLUDE;
    TabHarness h(std::vector<Highlighter>{err, hide});
    h.handle(data_msg(chunk("a error\nDEBUG b error\nc\nd error\n",
                            {{err.id_text(), {{0, 2, 7}, {3, 2, 7}}}, {hide.id_text(), {{1, 0, 13}}}})));
    SaveFolder folder;
    auto save = [&](ViewMessage msg, const std::string& name) {
        h.handle(view_msg_of(std::move(msg)));
        Gtk::FileChooserDialog* dialog = wait_for_file_chooser();
        ASSERT_NE(dialog, nullptr);
        choose(*dialog, folder.path, name);
        ASSERT_TRUE(test::pump_until([&] { return fs::exists(folder.path / name); }));
        test::pump_idle();
    };
    // The text without its hidden line; the pane's lines only; an empty pane, an empty file.
    save(view_msg::SaveAs{}, "shown.log");
    EXPECT_EQ(text_of_file(folder.path / "shown.log"), "a error\nc\nd error\n");
    h.handle(view_msg_of(view_msg::SelectRule{err.id_text()}));
    h.handle(view_msg_of(view_msg::ShowMatches{true}));
    save(view_msg::SavePaneLines{}, "pane.log");
    EXPECT_EQ(text_of_file(folder.path / "pane.log"), "a error\nd error\n");
    h.tab().matches_pane().source_combo().set_active(2);
    h.deliver();
    save(view_msg::SavePaneLines{}, "none.log");
    EXPECT_EQ(text_of_file(folder.path / "none.log"), "");
}

TEST(SaveText, ATabClosedMeanwhileTakesItsDialogAlongAndHearsNoAnswer) {
    SaveFolder folder;
    TabHarness h(LogSource{KubernetesSource{{"web-1"}, "prod", "shop"}}, std::nullopt, std::nullopt);
    h.handle(data_msg(chunk("pod line\n")));

    // Closed with its dialog open.
    h.handle(view_msg_of(view_msg::SaveAs{}));
    Gtk::FileChooserDialog* dialog = wait_for_file_chooser();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->get_current_name(), "pods.log");
    TabHarness other(LogSource{KubernetesSource{{"web-2"}, "prod", "shop"}}, std::nullopt, std::nullopt);
    other.close();  // another tab going changes nothing
    test::pump_idle();
    EXPECT_EQ(shown_file_chooser(), dialog);
    h.close();
    EXPECT_TRUE(test::pump_until([&] { return shown_file_chooser() == nullptr; }));

    // Closed while its save waits for a worker: the file is written, the gone tab is not told.
    TabHarness again(LogSource{KubernetesSource{{"web-1"}, "prod", "shop"}}, std::nullopt, std::nullopt);
    again.handle(data_msg(chunk("pod line\n")));
    again.handle(view_msg_of(view_msg::SaveAs{}));
    dialog = wait_for_file_chooser();
    ASSERT_NE(dialog, nullptr);
    {
        BusyWorkers busy;
        choose(*dialog, folder.path, "pods.log");
        ASSERT_TRUE(test::pump_until([&] { return shown_file_chooser() == nullptr; }));
        again.close();
    }
    EXPECT_TRUE(test::pump_until([&] { return text_of_file(folder.path / "pods.log") == "pod line\n"; }));
    test::pump_idle();
    EXPECT_TRUE(again.closed());
}

}  // namespace
}  // namespace corvane
