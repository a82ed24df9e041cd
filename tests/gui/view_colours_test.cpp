// A log's own colours: its codes gone from the text, its colours drawn under the rules' and read
// through the accessible, in the text and in the matches pane, and a toggle that turns them off
// which the session keeps.

#include "gui_test.hpp"
#include "view_tab_harness.hpp"

#include "app/open_log_reader.hpp"

#include <atk/atk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::pump_until;
using test::TabHarness;

namespace fs = std::filesystem;

// The attributes of the run at `offset` of a widget's accessible text, with the run's bounds.
struct AtkRun {
    std::map<std::string, std::string> attributes;
    int start = 0;
    int end = 0;
};
AtkRun run_of(LogTextWidget& widget, int offset) {
    AtkRun run;
    AtkAttributeSet* set = atk_text_get_run_attributes(ATK_TEXT(gtk_widget_get_accessible(widget.gobj())), offset,
                                                       &run.start, &run.end);
    for (GSList* l = set; l; l = l->next) {
        auto* attribute = static_cast<AtkAttribute*>(l->data);
        run.attributes[attribute->name] = attribute->value;
    }
    atk_attribute_set_free(set);
    return run;
}

struct ColouredLog {
    fs::path path = fs::temp_directory_path() / "corvane_colours_test.log";
    explicit ColouredLog(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    ~ColouredLog() { fs::remove(path); }
};

LogView::Options file_readers() {
    LogView::Options options;
    options.open_reader = open_log_reader;
    options.start_task = test::task_on_runtime();
    options.period = 20ms;
    return options;
}

TEST(ViewColours, TheLogsColoursAreDrawnUnderTheRulesAndTurnOff) {
    // "ok " plain, "FAIL" bold red on blue, " then " plain, "note" underlined green; the rule
    // paints "then note".
    ColouredLog log("ok \x1b[1;31;44mFAIL\x1b[0m then \x1b[4;32mnote\x1b[0m\nplain line\n");
    Highlighter then = test::rule("Then", std::string("then note"), "rgba(255,255,0,1)");
    TabHarness h(FileSource{log.path.string()}, std::vector<Highlighter>{then}, file_readers());
    ASSERT_TRUE(pump_until([&] {
        h.deliver();
        return h.text() == "ok FAIL then note\nplain line\n";
    }, 30s)) << h.text();
    LogTextWidget& text = h.text_view().text();

    AtkRun fail = run_of(text, 4);
    EXPECT_EQ(fail.start, 3);
    EXPECT_EQ(fail.end, 7);
    EXPECT_EQ(fail.attributes["fg-color"], "52685,0,0");
    EXPECT_EQ(fail.attributes["bg-color"], "0,0,61166");  // the text's own: no rule here
    EXPECT_EQ(fail.attributes["weight"], "700");
    // The rule's background over the text's own colours, which stay.
    AtkRun note = run_of(text, 14);
    EXPECT_EQ(note.start, 13);
    EXPECT_EQ(note.end, 17);
    EXPECT_EQ(note.attributes["bg-color"], "65535,65535,0");
    EXPECT_EQ(note.attributes["fg-color"], "0,52685,0");
    EXPECT_EQ(note.attributes["underline"], "single");
    EXPECT_EQ(run_of(text, 1).attributes.count("fg-color"), 0u);

    // The matches pane draws them as well.
    h.handle(test::view_msg_of(view_msg::SelectRule{then.id_text()}));
    h.tab().toolbar().matches_button().set_active(true);
    h.deliver();
    ASSERT_EQ(h.text_view().pane_lines().line_count(), 1u);
    EXPECT_EQ(run_of(h.text_view().pane_text(), 4).attributes["fg-color"], "52685,0,0");

    // Off: no colour of the text's own, the rule's stays; the session keeps the choice.
    h.tab().look_buttons().colours_button().set_active(false);
    h.deliver();
    EXPECT_EQ(run_of(text, 4).attributes.count("fg-color"), 0u);
    EXPECT_EQ(run_of(text, 4).attributes.count("bg-color"), 0u);
    EXPECT_EQ(run_of(h.text_view().pane_text(), 4).attributes.count("fg-color"), 0u);
    EXPECT_EQ(run_of(text, 14).attributes["bg-color"], "65535,65535,0");
    const SessionTab kept = h.tab().session_tab();
    EXPECT_FALSE(kept.place.colours);
    h.close();

    TabHarness restored(FileSource{log.path.string()}, std::nullopt, file_readers(), kept.place);
    ASSERT_TRUE(pump_until([&] {
        restored.deliver();
        return restored.text() == "ok FAIL then note\nplain line\n";
    }, 30s));
    EXPECT_FALSE(restored.tab().look_buttons().colours_button().get_active());
    EXPECT_EQ(run_of(restored.text_view().text(), 4).attributes.count("fg-color"), 0u);
    restored.tab().look_buttons().colours_button().set_active(true);
    restored.deliver();
    EXPECT_EQ(run_of(restored.text_view().text(), 4).attributes["fg-color"], "52685,0,0");
    restored.close();
}

}  // namespace
}  // namespace corvane
