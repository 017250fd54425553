// gliffen-install on fake roots: each layout installed, shown by a dry run
// and undone to the very bytes it started from; refusals that change
// nothing; configuration files that are hostile to a line editor; commands
// run inside the root through chroot, their failure undone.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>

#include "assignments.h"
#include "files.h"
#include "gzip.h"
#include "process.h"
#include "psf.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The console-setup file of the debian root. Its debian case in layout_cases expects FONTFACE and
// FONTSIZE emptied, the commented FONT line kept as it is, and a new FONT line appended at the
// very end.
const std::string debian_config =
    "# CONFIGURATION FILE FOR SETUPCON\n\nACTIVE_CONSOLES=\"/dev/tty[1-6]\"\nCHARMAP=\"UTF-8\"\n"
    "CODESET=\"guess\"\nFONTFACE=\"Fixed\"\nFONTSIZE=\"8x16\"\n\nVIDEOMODE=\n# FONT='lat9w-08.psf.gz brl-8x8.psf'\n";

// A PSF2 font of `glyphs` blank glyphs, glyph i drawn with i's low bits in
// its first row and given the code point 0x100 + i.
std::vector<std::uint8_t> psf_font(std::uint32_t width, std::uint32_t height, std::uint32_t glyphs)
{
    // psf_file_holder owns the font and frees it on scope exit, including after a failed EXPECT.
    psf_file_holder font;
    EXPECT_EQ(psf_file_create(font.get(), width, height, glyphs, 1), PSF_OK);
    for (std::uint32_t i = 0; i < glyphs; ++i) {
        // Setting bit 0 makes the first byte of every real glyph odd, glyph 0 included (0|1 = 1,
        // 4|1 = 5). A padded glyph, whose first byte is 0, can then be told apart from any real
        // one.
        font->data[i * font->charsize] = static_cast<std::uint8_t>(i | 1);
        // The glyph index goes in as a 16-bit value and maps to 0x100 plus itself, so glyph 5 is
        // U+0105.
        EXPECT_EQ(psf_unicode_add(font.get(), static_cast<std::uint16_t>(i), 0x100 + i), PSF_OK);
    }
    std::vector<std::uint8_t> bytes;
    char *buffer = nullptr;
    std::size_t size = 0;
    // open_memstream grows a malloc'd buffer as psf_file_write writes. buffer and size are only
    // settled once fclose has flushed the stream, which is why the copy comes after it.
    std::FILE *stream = open_memstream(&buffer, &size);
    EXPECT_EQ(psf_file_write(font.get(), stream), PSF_OK);
    std::fclose(stream);
    bytes.assign(buffer, buffer + size);
    // The stream's buffer is allocated by malloc, so it is released with free once the bytes are
    // copied out.
    std::free(buffer);
    return bytes;
}

// Every entry under the root: a file's bytes, a link's target, "<dir>".
using tree = std::map<std::string, std::string>;

// The before and after picture that each test compares. Keys are paths relative to the root, such
// as "etc/vconsole.conf". A link is recorded by its target text and not followed, and a folder the
// program leaves behind shows up as an extra "<dir>" entry.
tree snapshot(const fs::path &root)
{
    tree entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), root).string();
        if (it->is_symlink()) entries[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) entries[name] = "<dir>";
        else entries[name] = read_text(it->path());
    }
    return entries;
}

// Parent folders are made first, so a file can be put at any depth of a fresh root.
void put(const fs::path &root, const std::string &path, std::string_view text)
{
    fs::create_directories((root / path).parent_path());
    write_text(root / path, text);
}

// The fake roots, each made of what its layout is recognised by.
enum class layout { debian, arch, fedora, unknown };

// The folder under lib/modules carries the kernel version. The font test passes other versions to
// change which glyph sizes are accepted.
void make_root(const fs::path &root, layout kind, const std::string &kernel = "6.1.0-18-amd64")
{
    fs::create_directories(root / "lib/modules" / kernel);
    fs::create_directories(root / "etc");
    switch (kind) {
    case layout::debian:
        put(root, "etc/default/console-setup", debian_config);
        fs::create_directories(root / "usr/share/consolefonts");
        break;
    case layout::arch:
        put(root, "etc/vconsole.conf", "KEYMAP=de-latin1\nFONT=ter-132n\n");
        put(root, "usr/lib/systemd/systemd-vconsole-setup", "");
        fs::create_directories(root / "usr/share/kbd/consolefonts");
        break;
    case layout::fedora:
        put(root, "usr/lib/systemd/systemd-vconsole-setup", "");
        fs::create_directories(root / "usr/lib/kbd/consolefonts");
        break;
    case layout::unknown: break;
    }
}

// The test's arguments follow a fixed argv[0], and the built binary is run with its status, stdout
// and stderr collected.
process_result install(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"gliffen-install"};
    argv.insert(argv.end(), args.begin(), args.end());
    process_request request;
    request.program = built_program("gliffen-install");
    request.argv = argv;
    return run_program(request);
}

// An installed .psf.gz read back.
void read_installed(const fs::path &path, psf_file_holder &font)
{
    // An installed font is gzip-compressed, so it is unpacked in memory before the PSF parser
    // reads it.
    const std::vector<std::uint8_t> plain = gunzip_bytes(read_file(path));
    EXPECT_EQ(psf_memory_read(font.get(), plain.data(), static_cast<std::uint32_t>(plain.size())), PSF_OK);
}

// root is only a path until make_root creates it. The font, an 8x16 PSF2 of 256 glyphs, sits
// beside the root rather than inside it.
struct fake_root : testing::Test {
    scratch_dir dir{"fontinstall"};
    fs::path root = dir.path / "root";
    fs::path font = dir.path / "term16.psf";
    void SetUp() override { write_file(font, psf_font(8, 16, 256)); }
};

struct layout_case {
    const char *label;
    layout kind;
    const char *font_file;  // where the font goes
    const char *config;     // the file that names it
    // The exact bytes the config must hold after an install, line ends included.
    const char *config_after;
};

// Arch keeps KEYMAP and has its FONT line replaced in place. Fedora starts without vconsole.conf,
// so the file is created with one line. Debian gets FONTFACE and FONTSIZE emptied and FONT
// appended.
const layout_case layout_cases[] = {
    {"debian", layout::debian, "usr/share/consolefonts/term16.psf.gz", "etc/default/console-setup",
     "# CONFIGURATION FILE FOR SETUPCON\n\nACTIVE_CONSOLES=\"/dev/tty[1-6]\"\nCHARMAP=\"UTF-8\"\n"
     "CODESET=\"guess\"\nFONTFACE=\"\"\nFONTSIZE=\"\"\n\nVIDEOMODE=\n# FONT='lat9w-08.psf.gz brl-8x8.psf'\n"
     "FONT=\"term16.psf.gz\"\n"},
    {"arch", layout::arch, "usr/share/kbd/consolefonts/term16.psf.gz", "etc/vconsole.conf",
     "KEYMAP=de-latin1\nFONT=term16\n"},
    {"fedora", layout::fedora, "usr/lib/kbd/consolefonts/term16.psf.gz", "etc/vconsole.conf", "FONT=term16\n"},
};

TEST_F(fake_root, EachLayoutIsShownInstalledAndUndoneToTheSameBytes)
{
    for (const layout_case &c : layout_cases) {
        SCOPED_TRACE(c.label);
        // The loop reuses one root path, so each layout starts from an empty root.
        fs::remove_all(root);
        make_root(root, c.kind);
        const tree before = snapshot(root);

        // The dry run names the font's place as an absolute path seen from inside the root, with a
        // leading slash.
        process_result dry = install({"--root", root.string(), "--dry-run", font.string()});
        EXPECT_EQ(dry.status, 0) << dry.err;
        EXPECT_NE(dry.out.find("would write /" + std::string(c.font_file)), std::string::npos) << dry.out;
        EXPECT_NE(dry.out.find("FONT="), std::string::npos) << dry.out;
        EXPECT_EQ(snapshot(root), before);

        process_result done = install({"--root", root.string(), font.string()});
        // ASSERT returns from the whole test, so a failed install ends the loop and later layouts
        // are not tried.
        ASSERT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(read_text(root / c.config), c.config_after);
        psf_file_holder installed;
        read_installed(root / c.font_file, installed);
        EXPECT_EQ(installed->length, 256u);
        EXPECT_EQ(installed->magic, PSF2_MAGIC);

        // --undo takes no font. It must restore the root exactly, so anything the install created
        // must go, including whatever record it kept inside the root.
        process_result undone = install({"--root", root.string(), "--undo"});
        EXPECT_EQ(undone.status, 0) << undone.err;
        EXPECT_EQ(snapshot(root), before);
    }
}

// The unknown root holds only etc and lib/modules, so neither config file is there. The refusal is
// status 1 and names both files it looked for.
TEST_F(fake_root, AnUnknownSystemIsRefusedNamingWhatWasLookedFor)
{
    make_root(root, layout::unknown);
    const tree before = snapshot(root);
    process_result r = install({"--root", root.string(), font.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/etc/default/console-setup"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("/etc/vconsole.conf"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(root), before);
}

TEST_F(fake_root, ASecondInstallIsUndoneWithTheFirst)
{
    // The second install reuses the name term16 for a 16x32 font and replaces the first one. Width
    // 16 read back shows the second font is the one in place.
    make_root(root, layout::debian);
    const tree before = snapshot(root);
    const fs::path other = dir.path / "wide.psf";
    write_file(other, psf_font(16, 32, 512));
    ASSERT_EQ(install({"--root", root.string(), font.string()}).status, 0);
    ASSERT_EQ(install({"--root", root.string(), "--name", "term16", other.string()}).status, 0);
    psf_file_holder installed;
    read_installed(root / "usr/share/consolefonts/term16.psf.gz", installed);
    EXPECT_EQ(installed->width, 16u);
    // One undo returns the root to before both installs. A further undo then has nothing to act on
    // and fails with status 1.
    EXPECT_EQ(install({"--root", root.string(), "--undo"}).status, 0);
    EXPECT_EQ(snapshot(root), before);
    process_result again = install({"--root", root.string(), "--undo"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("no install"), std::string::npos) << again.err;
}

// Fonts a console takes after padding, and fonts no console of the target
// loads; a refused one changes nothing.
TEST_F(fake_root, FontsArePaddedOrRefusedAgainstTheTargetsKernel)
{
    // The kernel is written into lib/modules. A refused case leaves installed at 0 and expects the
    // root unchanged.
    struct font_case {
        const char *label;
        std::uint32_t width, height, glyphs;
        const char *kernel;
        std::uint32_t installed;  // glyphs installed, 0: refused
        const char *said;
    } cases[] = {
        {"200 glyphs padded to 256", 8, 16, 200, "6.1.0-18-amd64", 256, "padded from 200"},
        {"494 glyphs padded to 512", 16, 32, 494, "6.1.0-18-amd64", 512, "padded from 494"},
        {"600 glyphs", 8, 16, 600, "6.1.0-18-amd64", 0, "at most 512 glyphs, not 600"},
        {"48x48 on 6.1", 48, 48, 256, "6.1.0-18-amd64", 0, "kernel 6.1 loads glyphs of at most 32x32"},
        {"48x48 on 6.2", 48, 48, 256, "6.2.0-1-amd64", 256, ""},
        {"65x16 anywhere", 65, 16, 256, "6.12.1", 0, "no Linux console loads glyphs of 65x16"},
    };
    for (const font_case &c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(root);
        make_root(root, layout::debian, c.kernel);
        const fs::path file = dir.path / "f.psf";
        write_file(file, psf_font(c.width, c.height, c.glyphs));
        const tree before = snapshot(root);
        process_result r = install({"--root", root.string(), file.string()});
        // Out and err are searched together. The 6.2 case has an empty expected text, which find
        // matches at position 0, so that case checks only the install itself.
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
        if (c.installed == 0) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(snapshot(root), before);
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        psf_file_holder installed;
        read_installed(root / "usr/share/consolefonts/f.psf.gz", installed);
        EXPECT_EQ(installed->length, c.installed);
        // The last real glyph keeps its first byte. For 494 glyphs that is 493|1 cast to a byte,
        // 237, which shows the original glyphs stay at their indices after padding.
        EXPECT_EQ(installed->data[(c.glyphs - 1) * installed->charsize], static_cast<std::uint8_t>((c.glyphs - 1) | 1));
        if (c.installed > c.glyphs) {
            // The final glyph of a padded font lies past the real ones, for example index 255 of
            // 256 for a 200-glyph source, and must be all blank.
            EXPECT_EQ(installed->data[(c.installed - 1) * installed->charsize], 0) << "a padded glyph is blank";
        }
    }
}

TEST_F(fake_root, OtherRefusalsChangeNothing)
{
    make_root(root, layout::debian);
    // A font of the same name that the program did not install is refused rather than replaced.
    put(root, "usr/share/consolefonts/term16.psf.gz", "a font of the system");
    const fs::path not_font = dir.path / "notes.bin";
    // The first byte is NUL. sizeof minus one drops only the terminator, and the length-taking
    // string constructor keeps the embedded NULs.
    constexpr char not_font_bytes[] = "\0\1\2\3 not a font";
    write_text(not_font, std::string(not_font_bytes, sizeof not_font_bytes - 1));
    const tree before = snapshot(root);
    struct refusal {
        std::vector<std::string> args;
        const char *said;
    } cases[] = {
        {{font.string()}, "has a font of that name already"},
        {{not_font.string(), "--name", "x"}, "notes.bin"},
        {{(dir.path / "missing.psf").string()}, "No such file"},
    };
    // The three cases are a name clash, a file that is not a font with --name given after the
    // operand, and a missing file. Each must exit 1 with a message of exactly one line.
    for (const refusal &c : cases) {
        std::vector<std::string> args = {"--root", root.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        process_result r = install(args);
        EXPECT_EQ(r.status, 1) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // One snapshot is taken after all three refusals, so any write by any of them fails the test.
    EXPECT_EQ(snapshot(root), before);
}

// GRUB's menu in the same font: the PF2 that gliffen-dump writes of it, in
// GRUB's folder, and GRUB_FONT naming it.
TEST_F(fake_root, GrubGetsThePf2AndItsLineAndGivesThemBack)
{
    make_root(root, layout::debian);
    // The grub file mixes LF and CR LF lines, has a commented GRUB_FONT, and ends without a line
    // end. Only the last, uncommented GRUB_FONT is replaced, quoted, with no line end added.
    put(root, "etc/default/grub", "GRUB_DEFAULT=0\nGRUB_TIMEOUT=5\r\n#GRUB_FONT=/x.pf2\nGRUB_FONT=/old.pf2");
    fs::create_directories(root / "boot/grub");
    const tree before = snapshot(root);

    process_result r = install({"--root", root.string(), "--grub", font.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("write /boot/grub/fonts/term16.pf2"), std::string::npos) << r.out;
    EXPECT_EQ(read_text(root / "etc/default/grub"),
              "GRUB_DEFAULT=0\nGRUB_TIMEOUT=5\r\n#GRUB_FONT=/x.pf2\nGRUB_FONT=\"/boot/grub/fonts/term16.pf2\"");
    // gliffen-dump is run on the same font and name. The installed PF2 must match its output byte
    // for byte.
    process_request dump;
    dump.program = built_program("gliffen-dump");
    dump.argv = {"gliffen-dump", "--format", "pf2", "--name", "term16", font.string(), (dir.path / "dumped.pf2").string()};
    ASSERT_EQ(run_program(dump).status, 0);
    EXPECT_EQ(read_text(root / "boot/grub/fonts/term16.pf2"), read_text(dir.path / "dumped.pf2"));
    ASSERT_EQ(install({"--root", root.string(), "--undo"}).status, 0);
    EXPECT_EQ(snapshot(root), before);

    // Without /etc/default/grub, --grub is refused before anything is written, the console font
    // included.
    fs::remove(root / "etc/default/grub");
    r = install({"--root", root.string(), "--grub", font.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--grub: the target has no /etc/default/grub"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root / "usr/share/consolefonts/term16.psf.gz"));
}

TEST(fontinstall_usage, MistakesOnTheCommandLineAreUsageErrors)
{
    // Each of these cases must exit with status 2, distinct from the status 1 of a refusal, and
    // every message starts with the program's name.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"a.psf", "b.psf"},
        {"--undo", "a.psf"},
        {"--undo", "--name", "x"},
        {"--undo", "--grub"},
        {"--name", "../evil", "a.psf"},
        {"--name", "", "a.psf"},
        {"-"},
        {"--root", "", "a.psf"},
        {"--frobnicate", "a.psf"},
    };
    // Each mistake but the empty --root names a scratch root, so that a
    // mistake taken for an order would never reach this machine's own files.
    scratch_dir dir{"fontinstall-usage"};
    for (const auto &mistake : cases) {
        std::vector<std::string> args = mistake;
        // The empty case stays empty, so the program is also run with no arguments at all.
        if (std::find(args.begin(), args.end(), "--root") == args.end() && !args.empty())
            args.insert(args.begin(), {"--root", dir.path.string()});
        process_result r = install(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args.back());
        EXPECT_TRUE(r.err.starts_with("gliffen-install: ")) << r.err;
    }
}

// Lines that an editor of assignments meets in the wild; every other line
// stays byte for byte.
TEST(assignments, SetsEveryAssignmentAndKeepsEveryOtherLine)
{
    // set_assignments returns the edited text and fills shown when it changed something. A file
    // with no matching line gets one appended, using CR LF when the file uses it, and a line end
    // is added first if the file lacks one.
    struct edit {
        const char *label;
        std::string before, after;
    } cases[] = {
        {"empty file", "", "FONT=x\n"},
        {"no line end at the end", "KEYMAP=us", "KEYMAP=us\nFONT=x\n"},
        {"replaced last line without a line end", "FONT=old", "FONT=x"},
        {"CR LF kept, appended with CR LF", "KEYMAP=us\r\nFONT=old\r\n# c\r\n", "KEYMAP=us\r\nFONT=x\r\n# c\r\n"},
        {"CR LF, appended", "KEYMAP=us\r\n", "KEYMAP=us\r\nFONT=x\r\n"},
        {"twice: both set", "FONT=a\nX=1\nFONT=b\n", "FONT=x\nX=1\nFONT=x\n"},
        {"export and blanks", "  export FONT=\"a\"\n\tFONT=b # c\n", "FONT=x\nFONT=x\n"},
        {"comments and look-alikes kept", "#FONT=a\nFONTS=b\nMYFONT=c\nFONT =d\n",
         "#FONT=a\nFONTS=b\nMYFONT=c\nFONT =d\nFONT=x\n"},
        {"NUL bytes and long lines kept", std::string("A=\0b\n", 5) + std::string(100000, 'z') + "\n",
         std::string("A=\0b\n", 5) + std::string(100000, 'z') + "\nFONT=x\n"},
    };
    // Every case sets only FONT to x, so each expected text differs from its input only in FONT
    // lines.
    const assignment settings[] = {{"FONT", "x"}};
    for (const edit &c : cases) {
        std::vector<std::string> shown;
        EXPECT_EQ(set_assignments(c.before, settings, shown), c.after) << c.label;
        EXPECT_FALSE(shown.empty()) << c.label;
    }
    std::vector<std::string> shown;
    // A file that already holds the value comes back unchanged, and nothing is shown.
    EXPECT_EQ(set_assignments("FONT=x\n", settings, shown), "FONT=x\n");
    EXPECT_TRUE(shown.empty()) << "nothing to change, nothing shown";
    // The commented HOOKS line is skipped and the parentheses stay in the value. In the next
    // check, the later of two KEYMAP lines wins and its quotes are removed.
    EXPECT_EQ(assigned_value("HOOKS=(base consolefont)\n#HOOKS=()\n", "HOOKS"), "(base consolefont)");
    EXPECT_EQ(assigned_value("KEYMAP=n\nKEYMAP='y'\n", "KEYMAP"), "y");
}

TEST_F(fake_root, HostileConfigurationFilesAreEditedInTheRootOrRefused)
{
    // /etc/vconsole.conf as a link to an absolute path: followed inside the
    // root, never to this machine's file of that name.
    make_root(root, layout::arch);
    fs::remove(root / "etc/vconsole.conf");
    put(root, "usr/lib/vconsole.conf", "KEYMAP=us\r\n");
    // The link's absolute target is resolved against the root. The link itself stays, and the file
    // inside the root is edited, keeping its CR LF.
    fs::create_symlink("/usr/lib/vconsole.conf", root / "etc/vconsole.conf");
    const tree before = snapshot(root);
    process_result r = install({"--root", root.string(), font.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(root / "etc/vconsole.conf"));
    EXPECT_EQ(read_text(root / "usr/lib/vconsole.conf"), "KEYMAP=us\r\nFONT=term16\r\n");
    ASSERT_EQ(install({"--root", root.string(), "--undo"}).status, 0);
    EXPECT_EQ(snapshot(root), before);

    // A link to a file that does not exist is not followed out of the root.
    fs::remove(root / "usr/lib/vconsole.conf");
    fs::remove(root / "etc/vconsole.conf");
    // The relative target climbs far past the root to a file that does not exist. The install is
    // refused, and nothing appears at that path in the host's /tmp.
    fs::create_symlink("../../../../../../../../tmp/gliffen-install-escape", root / "etc/vconsole.conf");
    r = install({"--root", root.string(), font.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a link to nothing"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists("/tmp/gliffen-install-escape"));

    // 10 MB of configuration is edited; past 16 MiB it is refused untouched.
    fs::remove_all(root);
    make_root(root, layout::debian);
    // A single comment line of 10u << 20 bytes, 10485760, is followed by FONTFACE. There is no
    // FONTSIZE line, so the edit appends FONT and then FONTSIZE after the emptied FONTFACE.
    std::string big = "# " + std::string(10u << 20, 'x') + "\nFONTFACE=\"Fixed\"\n";
    put(root, "etc/default/console-setup", big);
    r = install({"--root", root.string(), font.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(root / "etc/default/console-setup"),
              "# " + std::string(10u << 20, 'x') + "\nFONTFACE=\"\"\nFONT=\"term16.psf.gz\"\nFONTSIZE=\"\"\n");
    ASSERT_EQ(install({"--root", root.string(), "--undo"}).status, 0);
    // resize_file extends the file with zero bytes to 17u << 20, 17825792 bytes, past 16 MiB,
    // 16777216. The undo just before means this snapshot differs from the original only in that
    // file.
    fs::resize_file(root / "etc/default/console-setup", 17u << 20);
    const tree huge = snapshot(root);
    r = install({"--root", root.string(), font.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("larger than 16 MiB"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(root), huge);
}

TEST_F(fake_root, AReadOnlyTargetIsLeftAsItWas)
{
    make_root(root, layout::debian);
    // Root writes anywhere: the program runs as nobody, for whom the folders
    // are read-only.
    fs::permissions(dir.path, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(font, fs::perms::others_read, fs::perm_options::add);
    for (auto &entry : fs::recursive_directory_iterator(root))
        fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const tree before = snapshot(root);
    process_request request;
    request.program = built_program("gliffen-install");
    request.argv = {"gliffen-install", "--root", root.string(), font.string()};
    // When run as root, the child drops its supplementary groups, then its group, then its user to
    // 65534. If any of these fails it exits with 99, which the status check of 1 rejects. When not
    // run as root, nothing is dropped.
    request.in_child = [] {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    };
    process_result r = run_program(request);
    // The refusal must both quote the system's error text and say that nothing was changed.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(root), before);
}

// The target's own programs, run through chroot: a static busybox as the
// root's shell, and scripts standing for setupcon and mkinitcpio that write
// what the real ones write.
struct chroot_root : fake_root {
    // A GTEST_SKIP in SetUp skips the test body as well, so the chroot tests run only as root with
    // a static busybox present.
    void SetUp() override
    {
        fake_root::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "chroot needs root";
        if (!fs::exists("/bin/busybox")) GTEST_SKIP() << "no /bin/busybox (busybox-static)";
    }
    void give_shell()
    {
        fs::create_directories(root / "bin");
        // busybox becomes the root's /bin/sh, which the scripts' #!/bin/sh line resolves to inside
        // the chroot.
        fs::copy_file("/bin/busybox", root / "bin/sh");
    }
    void script(const std::string &path, const std::string &body)
    {
        put(root, path, "#!/bin/sh\n" + body);
        // permissions replaces the whole mode by default, so each script ends up rwx for its owner
        // and executable for group and others.
        fs::permissions(root / path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
};

TEST_F(chroot_root, CommandsRunInsideTheRootAndTheirFilesAreUndone)
{
    make_root(root, layout::debian);
    give_shell();
    // The cache is rewritten by the setupcon script, while compose.inc is touched by nothing. The
    // record of changes must therefore not list compose.inc.
    put(root, "etc/console-setup/cached_setup_font.sh", "old cache\n");
    put(root, "etc/console-setup/compose.inc", "not the cache\n");
    // The script exits 9 unless called with --save-only, so the install fails if setupcon is
    // called any other way.
    script("usr/bin/setupcon", "test \"$1\" = --save-only || exit 9\n"
                               "echo new > /etc/console-setup/cached_setup_font.sh\n"
                               "echo made > /etc/console-setup/cached_term16.psf.gz\n");
    // initramfs-tools' keymap hook takes the font with KEYMAP=y.
    put(root, "etc/initramfs-tools/initramfs.conf", "MODULES=most\nKEYMAP=y\n");
    // The image is overwritten with the script's own arguments, so reading it back shows how
    // update-initramfs was called.
    script("usr/sbin/update-initramfs", "echo \"$*\" > /boot/initrd.img-6.1.0-18-amd64\n");
    put(root, "boot/initrd.img-6.1.0-18-amd64", "old initramfs");
    put(root, "etc/default/grub", "GRUB_TIMEOUT=5\n");
    put(root, "boot/grub/grub.cfg", "old menu\n");
    // The script copies the GRUB_FONT lines into grub.cfg. The new line appearing there shows
    // update-grub ran after the grub file was edited.
    script("usr/sbin/update-grub", "while read -r line; do case $line in GRUB_FONT=*) echo \"$line\";; esac; done "
                                   "< /etc/default/grub > /boot/grub/grub.cfg\n");
    const tree before = snapshot(root);

    process_result r = install({"--root", root.string(), "--grub", font.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The printed command uses the canonical root, so links in the scratch path are resolved in
    // the expected text.
    EXPECT_NE(r.out.find("run chroot " + fs::canonical(root).string() + " setupcon --save-only"), std::string::npos) << r.out;
    EXPECT_EQ(read_text(root / "etc/console-setup/cached_setup_font.sh"), "new\n");
    EXPECT_EQ(read_text(root / "boot/initrd.img-6.1.0-18-amd64"), "-u -k all\n");
    EXPECT_EQ(read_text(root / "boot/grub/grub.cfg"), "GRUB_FONT=\"/boot/grub/fonts/term16.pf2\"\n");
    const std::string record = read_text(root / "var/lib/gliffen/install/changes");
    EXPECT_EQ(record.find("compose.inc"), std::string::npos) << record;

    // Undo must also restore the files written by the commands, such as the cache, the initramfs
    // and grub.cfg.
    ASSERT_EQ(install({"--root", root.string(), "--undo"}).status, 0);
    EXPECT_EQ(snapshot(root), before);
}

TEST_F(chroot_root, ACommandThatFailsIsReportedInItsOwnWordsAndUndone)
{
    make_root(root, layout::arch);
    give_shell();
    // HOOKS includes consolefont, and that is what leads the arch install to run mkinitcpio here.
    put(root, "etc/mkinitcpio.conf", "MODULES=()\nHOOKS=(base udev autodetect keyboard consolefont block)\n");
    // The script writes half an image before failing, so the check of the root afterwards shows
    // the partial write is undone too.
    script("usr/bin/mkinitcpio", "echo half > /boot/initramfs-linux.img\n"
                                 "echo '==> ERROR: module not found: bochs' >&2\nexit 3\n");
    put(root, "boot/initramfs-linux.img", "old image");
    const tree before = snapshot(root);
    process_result r = install({"--root", root.string(), font.string()});
    EXPECT_EQ(r.status, 1);
    // The message carries the exit status and the command's own stderr line after the program's
    // prefix.
    EXPECT_NE(r.err.find("gliffen-install: mkinitcpio failed (exit status 3): ==> ERROR: module not found: bochs"),
              std::string::npos) << r.err;
    EXPECT_EQ(snapshot(root), before);
}

}  // namespace
