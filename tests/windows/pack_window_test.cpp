// veqpack started from Explorer: double-clicked, it shows its usage with
// how to use it by dropping and waits; a folder dropped on it is packed
// into FOLDER.veq beside the folder, asking before an existing file of that
// name is replaced, and the window ends with a line on how it went. Under
// Wine a terminal the program has to itself is such a window (see
// console_session.h); on Linux nothing of this happens.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console_session.h"
#include "pack_tree.h"
#include "run_tool.h"

namespace {

using namespace veqtest;
namespace fs = std::filesystem;

const std::string close_prompt = "Press Enter to close this window.";
const std::string replace_question = "do you want to replace it (y/N)? ";

const Tree mod_tree = {{"readme.txt", "A mod.\n"},
                       {"textures/wall.pgm", std::string(5000, 'w')},
                       {"scripts/level1/intro.lua", "print('hello')\n"}};

// A folder "mods" to drop, beside which its archive is made, and another
// folder the process starts in.
struct PackScene {
    TempDir root;
    std::string folder = root / "games/mods";
    std::string archive = root / "games/mods.veq";
    std::string started_in = root / "started-in";

    PackScene()
    {
        write_tree(folder, mod_tree);
        fs::create_directory(started_in);
    }

    ConsoleRun run(const std::vector<std::string>& arguments, ConsoleOptions options = {}) const
    {
        options.packer = true;
        options.question = replace_question;
        options.working_directory = started_in;
        options.close_prompt = close_prompt;
        return run_on_console(arguments, options);
    }
};

// The run ended with `last_text` and then waited for Enter, with the prompt
// after an empty line (`last_text` may end with one of its own).
void expect_held_after(const ConsoleRun& run, const std::string& last_text)
{
    EXPECT_FALSE(run.timed_out);
    EXPECT_TRUE(run.waited_at_prompt) << run.screen;
    const size_t text = run.screen.rfind(last_text);
    ASSERT_NE(text, std::string::npos) << run.screen;
    const bool ends_with_empty_line =
        last_text.size() >= 2 && last_text.compare(last_text.size() - 2, 2, "\n\n") == 0;
    const std::string before_prompt = ends_with_empty_line ? "" : "\n";
    const std::string rest = run.screen.substr(text + last_text.size());
    EXPECT_EQ(rest.substr(0, before_prompt.size() + close_prompt.size()),
              before_prompt + close_prompt)
        << run.screen;
}

TEST(PackWindow, NoArgumentShowsHowToDropAndWaits)
{
    PackScene scene;
    ConsoleRun run = scene.run({});
    EXPECT_EQ(run.status, 1) << run.screen;
    EXPECT_NE(run.screen.find("Usage: "), std::string::npos) << run.screen;
    if (!tool_is_windows()) {
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.screen.find(close_prompt), std::string::npos) << run.screen;
        return;
    }
    EXPECT_NE(run.screen.find("In Explorer, drop a folder on veqpack.exe"), std::string::npos)
        << run.screen;
    expect_held_after(run, "README.txt tells more.\n\n");
}

TEST(PackWindow, DroppedFolderIsPackedBesideIt)
{
    if (!tool_is_windows())
        GTEST_SKIP() << "a terminal of its own is a window of its own on Windows only";
    PackScene scene;
    ConsoleRun run = scene.run({scene.folder});
    EXPECT_EQ(run.status, 0) << run.screen;
    expect_held_after(run, "\n- " + scene.folder + ": packed into " + scene.archive + "\n");
    expect_archive_holds(scene.root, "games/mods.veq", mod_tree);
    EXPECT_TRUE(fs::is_empty(scene.started_in));
}

TEST(PackWindow, ExistingArchiveIsReplacedOnlyWhenAllowed)
{
    if (!tool_is_windows())
        GTEST_SKIP() << "a terminal of its own is a window of its own on Windows only";
    PackScene scene;
    write_file(scene.archive, "an older archive");
    ConsoleOptions options;
    options.answers = {"n"};
    ConsoleRun run = scene.run({scene.folder}, options);
    EXPECT_EQ(run.status, 1) << run.screen;
    EXPECT_NE(run.screen.find(scene.archive + " already exists, " + replace_question + "n\n"),
              std::string::npos)
        << run.screen;
    expect_held_after(run, "\n- " + scene.archive + " was left as it was\n");
    EXPECT_EQ(read_file(scene.archive), "an older archive");

    options.answers = {"y"};
    run = scene.run({scene.folder}, options);
    EXPECT_EQ(run.status, 0) << run.screen;
    expect_held_after(run, "\n- " + scene.folder + ": packed into " + scene.archive + "\n");
    expect_archive_holds(scene.root, "games/mods.veq", mod_tree);
}

// A file dropped is no folder, and a whole drive has no place beside it:
// one sentence, nothing written.
TEST(PackWindow, WrongDropsAreRefused)
{
    if (!tool_is_windows())
        GTEST_SKIP() << "a terminal of its own is a window of its own on Windows only";
    PackScene scene;
    const std::string file = scene.folder + "/readme.txt";
    ConsoleRun run = scene.run({file});
    EXPECT_EQ(run.status, 1) << run.screen;
    expect_held_after(run, "\n- " + file + " is not a folder: drop a folder to pack it\n");
    EXPECT_FALSE(fs::exists(scene.folder + "/readme.txt.veq"));

    // Wine's drive Z: is the Linux root.
    run = scene.run({"Z:\\"});
    EXPECT_EQ(run.status, 1) << run.screen;
    expect_held_after(run, "\n- Z:\\ is a whole drive: drop a folder to pack it\n");
    EXPECT_TRUE(fs::is_empty(scene.started_in));
}

} // namespace
