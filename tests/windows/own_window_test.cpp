// A run in a console window of its own, as Explorer starts a program by a
// double-click or with an archive dropped on it: the window stays open
// until Enter is pressed, whatever the end, and a dropped archive is
// extracted into a folder beside it. Under Wine a terminal the program has
// to itself is such a console (see console_session.h); in a console it
// shares with a Command Prompt, and on Linux on any terminal, the run is
// the plain one: no prompt, no waiting, the current folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "console_session.h"
#include "run_tool.h"

namespace {

using namespace veqtest;
namespace fs = std::filesystem;

const std::string close_prompt = "Press Enter to close this window.";

// Whether a console the run has to itself is one of its own window: Windows
// only, as Linux terminals outlive their programs.
bool console_is_own_window()
{
    return tool_is_windows();
}

const std::string first_content = "first file, stored";
const std::string second_content(3000, 's');

// An archive of a file in a folder and one beside it.
std::string small_archive()
{
    return build_archive({make_entry("docs\\first.txt", first_content),
                          make_entry("second.txt", second_content, Packing::ZlibDeflate)});
}

// The two files below `folder`, as the archive holds them.
void expect_extracted_into(const std::string& folder)
{
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(read_file(folder + "/docs/first.txt"), first_content);
    EXPECT_EQ(read_file(folder + "/second.txt"), second_content);
}

// A folder `game.veq` is dropped from, and another one the process starts
// in (Explorer's current folder is seldom the archive's).
struct DropScene {
    TempDir root;
    std::string archive_folder = root / "games";
    std::string archive;
    std::string beside;
    std::string started_in = root / "started-in";

    explicit DropScene(const std::string& name = "game")
        : archive(archive_folder + "/" + name + ".veq"), beside(archive_folder + "/" + name)
    {
        fs::create_directory(archive_folder);
        fs::create_directory(started_in);
        write_file(archive, small_archive());
    }

    ConsoleRun run(const std::vector<std::string>& arguments, ConsoleOptions options = {}) const
    {
        options.working_directory = started_in;
        options.close_prompt = close_prompt;
        return run_on_console(arguments, options);
    }
};

// The prompt comes last, after one empty line, and the run waited at it.
void expect_held_after(const ConsoleRun& run, const std::string& last_text)
{
    EXPECT_FALSE(run.timed_out);
    EXPECT_TRUE(run.waited_at_prompt) << run.screen;
    const size_t text = run.screen.rfind(last_text);
    ASSERT_NE(text, std::string::npos) << run.screen;
    const std::string rest = run.screen.substr(text + last_text.size());
    EXPECT_EQ(rest.substr(0, close_prompt.size() + 1), "\n" + close_prompt) << run.screen;
}

// The plain run: it ended by itself and asked for nothing.
void expect_not_held(const ConsoleRun& run)
{
    EXPECT_FALSE(run.timed_out) << run.screen;
    EXPECT_EQ(run.screen.find(close_prompt), std::string::npos) << run.screen;
}

TEST(OwnWindow, NoArgumentShowsUsageUntilEnter)
{
    DropScene scene;
    ConsoleRun run = scene.run({});
    EXPECT_EQ(run.status, 1);
    ASSERT_NE(run.screen.find("Usage: "), std::string::npos) << run.screen;
    if (!console_is_own_window()) {
        expect_not_held(run);
        return;
    }
    // The usage text ends with its own empty line; the prompt follows it.
    EXPECT_TRUE(run.waited_at_prompt) << run.screen;
    const size_t prompt = run.screen.find("\n\n" + close_prompt);
    EXPECT_GT(prompt, run.screen.find("Options:")) << run.screen;
    EXPECT_NE(run.screen[prompt - 1], '\n') << run.screen;
}

TEST(OwnWindow, DroppedArchiveGoesIntoAFolderBesideIt)
{
    DropScene scene;
    ConsoleRun run = scene.run({scene.archive});
    EXPECT_EQ(run.status, 0) << run.screen;
    if (!console_is_own_window()) {
        expect_not_held(run);
        expect_extracted_into(scene.started_in);
        EXPECT_FALSE(fs::exists(scene.beside));
        return;
    }
    EXPECT_NE(run.screen.find("- set output folder " + scene.beside + "\n"), std::string::npos)
        << run.screen;
    expect_held_after(run, "\n- 2 files in the archive\n");
    expect_extracted_into(scene.beside);
    EXPECT_TRUE(fs::is_empty(scene.started_in));
}

// A name the ANSI code page cannot spell: the folder is made from the wide
// path, so it is named as the archive is.
TEST(OwnWindow, FolderBesideKeepsAUnicodeName)
{
    if (!console_is_own_window())
        GTEST_SKIP() << "a terminal of its own is a window of its own on Windows only";
    DropScene scene("\xe6\x97\xa5\xe6\x9c\xac \xce\xb1");
    ConsoleRun run = scene.run({scene.archive});
    EXPECT_EQ(run.status, 0) << run.screen;
    expect_held_after(run, "\n- 2 files in the archive\n");
    expect_extracted_into(scene.beside);
}

TEST(OwnWindow, FolderBesideThatHoldsTheFilesAsksFirst)
{
    if (!console_is_own_window())
        GTEST_SKIP() << "a terminal of its own is a window of its own on Windows only";
    DropScene scene;
    fs::create_directories(scene.beside + "/docs");
    write_file(scene.beside + "/docs/first.txt", "kept");
    ConsoleOptions options;
    options.answers = {"n"};
    ConsoleRun run = scene.run({scene.archive}, options);
    EXPECT_EQ(run.status, 1) << run.screen;
    expect_held_after(run, "(y/N/a)? n\n\nThe extraction stopped at your answer; no file was "
                           "written into " + scene.beside + ".\n");
    EXPECT_EQ(read_file(scene.beside + "/docs/first.txt"), "kept");
    EXPECT_FALSE(fs::exists(scene.beside + "/second.txt"));

    options.answers = {"a"};
    run = scene.run({scene.archive}, options);
    EXPECT_EQ(run.status, 0) << run.screen;
    expect_held_after(run, "\n- 2 files in the archive\n");
    expect_extracted_into(scene.beside);
}

TEST(OwnWindow, ErrorsStayOnScreen)
{
    if (!console_is_own_window())
        GTEST_SKIP() << "a terminal of its own is a window of its own on Windows only";
    DropScene scene;
    const std::string missing = scene.archive_folder + "/missing.veq";
    ConsoleRun run = scene.run({missing});
    EXPECT_EQ(run.status, 1);
    expect_held_after(run, "Error: No such file or directory\n");
    EXPECT_FALSE(fs::exists(scene.archive_folder + "/missing"));
}

// An entry that no decoder unpacks to its size, after one that is fine.
std::string archive_broken_at_second_entry()
{
    WriterEntry broken;
    broken.name = "broken.bin";
    broken.data = "not packed by anything";
    broken.size = 1000;
    broken.packed_size = static_cast<uint32_t>(broken.data.size());
    broken.compressed = 1;
    return build_archive({make_entry("docs\\first.txt", first_content), broken});
}

// An error or a "no" that ends the run says so, with the files written.
TEST(OwnWindow, EarlyEndIsExplained)
{
    if (!console_is_own_window())
        GTEST_SKIP() << "a terminal of its own is a window of its own on Windows only";
    DropScene scene;
    write_file(scene.archive, archive_broken_at_second_entry());
    ConsoleRun run = scene.run({scene.archive});
    EXPECT_EQ(run.status, 1) << run.screen;
    EXPECT_NE(run.screen.find("Error: wrong compressed output size"), std::string::npos)
        << run.screen;
    expect_held_after(run, "\nThe extraction stopped at the error above; 1 file was written into " +
                               scene.beside + ".\n");
    EXPECT_EQ(read_file(scene.beside + "/docs/first.txt"), first_content);

    // Options typed into a shortcut: the folder is theirs, the sentence too.
    fs::create_directory(scene.started_in + "/out");
    run = scene.run({"-j", "1", "-d", "out", scene.archive});
    EXPECT_EQ(run.status, 1) << run.screen;
    expect_held_after(run, "\nThe extraction stopped at the error above; 1 file was written into "
                           "out.\n");
    EXPECT_EQ(read_file(scene.started_in + "/out/docs/first.txt"), first_content);
}

// What is no archive gets one sentence, and nothing is made for it.
TEST(OwnWindow, WrongDropsMakeNothing)
{
    if (!console_is_own_window())
        GTEST_SKIP() << "a terminal of its own is a window of its own on Windows only";
    DropScene scene;
    const std::string folder = scene.archive_folder + "/mods";
    const std::string text = scene.archive_folder + "/notes.txt";
    const std::string empty = scene.archive_folder + "/empty.veq";
    fs::create_directory(folder);
    write_file(text, "Notes on the mod.\r\nNothing else.\r\n");
    write_file(empty, "");
    const struct {
        std::string path;
        std::string sentence;
    } drops[] = {
        {folder, folder + " is a folder, not a VEQ archive\n"},
        {text, text + " is not a VEQ archive\n"},
        {empty, empty + " is not a VEQ archive\n"},
    };
    for (const auto& drop : drops) {
        ConsoleRun run = scene.run({drop.path});
        EXPECT_EQ(run.status, 1) << run.screen;
        expect_held_after(run, drop.sentence);
        EXPECT_EQ(run.screen.find("- open"), std::string::npos) << run.screen;
    }
    EXPECT_TRUE(fs::is_empty(folder));
    const std::vector<std::string> left = {"empty.veq", "game.veq", "mods", "notes.txt"};
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(scene.archive_folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, left);
    EXPECT_TRUE(fs::is_empty(scene.started_in));
}

// Several archives dropped at once: each into the folder beside it, in
// turn, with a line for each at the end, what is no archive among them too.
TEST(OwnWindow, SeveralDropsEachIntoTheirFolder)
{
    if (!console_is_own_window())
        GTEST_SKIP() << "a terminal of its own is a window of its own on Windows only";
    DropScene scene;
    const std::string other = scene.archive_folder + "/other.veq";
    const std::string other_beside = scene.archive_folder + "/other";
    const std::string text = scene.archive_folder + "/notes.txt";
    write_file(other, small_archive());
    write_file(text, "Notes on the mod.\n");
    ConsoleRun run = scene.run({scene.archive, other});
    EXPECT_EQ(run.status, 0) << run.screen;
    expect_held_after(run, "\n- " + scene.archive + ": extracted into " + scene.beside + "\n- " +
                               other + ": extracted into " + other_beside + "\n");
    expect_extracted_into(scene.beside);
    expect_extracted_into(other_beside);
    EXPECT_TRUE(fs::is_empty(scene.started_in));

    // Again, with the files there now: the question comes for the first,
    // and its "no" ends that archive's run alone.
    ConsoleOptions options;
    options.answers = {"n", "a"};
    run = scene.run({scene.archive, text, other}, options);
    EXPECT_EQ(run.status, 1) << run.screen;
    expect_held_after(run, "\n- " + scene.archive + ": stopped, as said above\n- " + text +
                               " is not a VEQ archive\n- " + other + ": extracted into " +
                               other_beside + "\n");
    EXPECT_NE(run.screen.find("The extraction stopped at your answer; no file was written into " +
                              scene.beside + ".\n"),
              std::string::npos)
        << run.screen;
    EXPECT_FALSE(fs::exists(scene.archive_folder + "/notes"));
}

TEST(OwnWindow, OptionsKeepTheirFolder)
{
    DropScene scene;
    fs::create_directory(scene.started_in + "/out");
    ConsoleRun run = scene.run({"-d", "out", scene.archive});
    EXPECT_EQ(run.status, 0) << run.screen;
    expect_extracted_into(scene.started_in + "/out");
    EXPECT_FALSE(fs::exists(scene.beside));
    if (console_is_own_window())
        expect_held_after(run, "\n- 2 files in the archive\n");
    else
        expect_not_held(run);
}

// A Command Prompt shares its console with the programs it starts.
TEST(OwnWindow, CommandPromptRunsArePlain)
{
    DropScene scene;
    ConsoleOptions options;
    options.through_command_prompt = true;
    ConsoleRun run = scene.run({scene.archive}, options);
    EXPECT_EQ(run.status, 0) << run.screen;
    expect_not_held(run);
    expect_extracted_into(scene.started_in);
    EXPECT_FALSE(fs::exists(scene.beside));

    run = scene.run({}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.screen.find("Usage: "), std::string::npos) << run.screen;
    expect_not_held(run);
}

// A console the program has to itself, but with standard output or input
// redirected: a script's doing, so the plain run.
TEST(OwnWindow, RedirectedRunsArePlain)
{
    DropScene scene;
    ConsoleOptions options;
    options.output_file = scene.root / "output.txt";
    ConsoleRun run = scene.run({scene.archive}, options);
    EXPECT_EQ(run.status, 0) << read_file(options.output_file);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(read_file(options.output_file).find(close_prompt), std::string::npos);
    expect_extracted_into(scene.started_in);
    EXPECT_FALSE(fs::exists(scene.beside));

    fs::remove_all(scene.started_in + "/docs");
    fs::remove(scene.started_in + "/second.txt");
    options = {};
    options.input_from_nothing = true;
    run = scene.run({scene.archive}, options);
    EXPECT_EQ(run.status, 0) << run.screen;
    expect_not_held(run);
    expect_extracted_into(scene.started_in);
    EXPECT_FALSE(fs::exists(scene.beside));
}

// Through pipes, as scripts run it, nothing waits either.
TEST(OwnWindow, PipedRunsArePlain)
{
    DropScene scene;
    ToolOptions options;
    options.working_directory = scene.started_in;
    ToolRun run = run_tool({scene.archive}, options);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find(close_prompt), std::string::npos);
    expect_extracted_into(scene.started_in);
    EXPECT_FALSE(fs::exists(scene.beside));
}

} // namespace
