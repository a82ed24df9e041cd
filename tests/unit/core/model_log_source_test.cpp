#include "model/log_source.hpp"

#include <glib.h>
#include <gtest/gtest.h>

using namespace corvane;

TEST(TabTitle, FileSourceShowsTheFileName) {
    struct Case { const char* path; const char* title; };
    const Case cases[] = {
        {"/var/log/syslog", "syslog"},
        {"relative/app.log", "app.log"},
        {"app.log", "app.log"},
        {"/tmp/caf\xC3\xA9.log", "caf\xC3\xA9.log"},
        {"/var/log/", "log"},  // a trailing slash still names the directory
    };
    for (const auto& c : cases) EXPECT_EQ(tab_title(FileSource{c.path}), c.title) << c.path;
}

TEST(TabTitle, PathWithoutUsableFileNameGetsReadableTitle) {
    // No final component, or one that is not UTF-8: the title must still be valid UTF-8 and
    // tell the user which file it is.
    for (const char* path : {"/", "/tmp/..", "/tmp/bad\xFFname.log", "."}) {
        std::string title = tab_title(FileSource{path});
        EXPECT_FALSE(title.empty()) << path;
        EXPECT_TRUE(g_utf8_validate(title.data(), static_cast<gssize>(title.size()), nullptr)) << path;
    }
    EXPECT_EQ(tab_title(FileSource{"/"}), "/");
    EXPECT_NE(tab_title(FileSource{"/tmp/bad\xFFname.log"}).find("bad"), std::string::npos);
}

TEST(TabTitle, KubernetesSourceJoinsContextNamespaceAndPods) {
    EXPECT_EQ(tab_title(KubernetesSource{{"a", "b", "c"}, "k", "n", 600}), "k > n > a, b, c");
    EXPECT_EQ(tab_title(KubernetesSource{{"web-1", "web-2"}, "prod", "shop", 60}),
              "prod > shop > web-1, web-2");
    EXPECT_EQ(tab_title(KubernetesSource{{}, "prod", "shop", 60}), "prod > shop > ");
}
