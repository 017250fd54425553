// gliffen-dump --format bdf, hex and c, run as a process: every system
// console font and the project's example written as BDF and .hex and read
// back by gliffen-import to the same glyph for every code point; the BDF
// accepted by the tools that build other fonts of it; the C source compiled
// and run to give back the font's bytes; refusals, warnings and errors.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "bytes.h"
#include "data.h"
#include "fontload.h"
#include "fontwriters.h"
#include "gzip.h"
#include "files.h"
#include "process.h"
#include "scratch_dir.h"
#include "psf.h"

namespace fs = std::filesystem;

namespace {

const std::string dump_program = built_program("gliffen-dump");
const std::string import_program = built_program("gliffen-import");
const std::string gliffen_program = built_program("gliffen");
const fs::path system_fonts = "/usr/share/consolefonts";
const fs::path unifont = "/usr/share/unifont/unifont.hex";

// A shell command line run in `dir`.
process_result shell(const std::string &command, const fs::path &dir = {})
{
    process_request request;
    request.program = "/bin/sh";
    request.argv = {"sh", "-c", command};
    request.dir = dir.string();
    return run_program(request);
}

bool have_tool(const std::string &name)
{
    return shell("command -v " + name + " >/dev/null").status == 0;
}

process_result run(const std::string &program, std::vector<std::string> args)
{
    process_request request;
    request.program = program;
    request.argv = std::move(args);
    request.argv.insert(request.argv.begin(), fs::path(program).filename().string());
    return run_program(request);
}

// Reads any font the programs read; fails the test when it cannot.
void load(psf_file_holder &font, const fs::path &path)
{
    const bytes data = read_file(path);
    ASSERT_EQ(load_font(font, data), "") << path;
}

// A glyph's rows as the cell has them.
bytes glyph_bits(const psf_file &font, std::uint32_t glyph)
{
    const std::uint8_t *start = font.data + std::uint64_t{glyph} * font.charsize;
    return bytes(start, start + font.charsize);
}

// The code points of the table, each with its glyph's bitmap (the first
// glyph that lists it), the forms no table of the import keeps left out.
std::vector<std::pair<std::uint32_t, bytes>> glyphs_by_code_point(const psf_file &font)
{
    std::vector<std::pair<std::uint32_t, bytes>> all;
    if (!psf_has_unicode_dir(&font)) return all;
    for (std::uint32_t glyph = 0; glyph < std::min<std::uint32_t>(font.length, 65536); ++glyph)
        for (const psf_unicode_node *n = font.unicode_dir[glyph]; n && n->code_point != SEQ_SEPARATOR; n = n->next) {
            const std::uint32_t cp = n->code_point;
            const bool noncharacter = (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
            if (cp <= 0x10FFFF && !noncharacter) all.emplace_back(cp, glyph_bits(font, glyph));
        }
    std::stable_sort(all.begin(), all.end(), [](auto &a, auto &b) { return a.first < b.first; });
    all.erase(std::unique(all.begin(), all.end(), [](auto &a, auto &b) { return a.first == b.first; }), all.end());
    return all;
}

// Every code point of `original` has the same bitmap in `copy` (as found
// through copy's table, whatever position its glyph has).
void expect_same_glyphs(const psf_file &original, const psf_file &copy, const std::string &what)
{
    ASSERT_EQ(copy.width, original.width) << what;
    ASSERT_EQ(copy.height, original.height) << what;
    const auto want = glyphs_by_code_point(original);
    const auto got = glyphs_by_code_point(copy);
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i].first, want[i].first) << what;
        ASSERT_EQ(got[i].second, want[i].second) << what << ": U+" << std::hex << want[i].first;
    }
}

// A small font with a sequence, a code point listed by two glyphs and a
// glyph with no code point.
bytes small_font(std::uint32_t width, std::uint32_t height)
{
    psf_file_holder font;
    EXPECT_EQ(psf_file_create(&font.psf, width, height, 4, 1), PSF_OK);
    const std::uint32_t row = (width + 7) / 8;
    const std::uint8_t last = width % 8 ? static_cast<std::uint8_t>(0xFF << (8 - width % 8)) : 0xFF;
    for (std::uint32_t i = 0; i < 4 * font.psf.charsize; ++i)  // no bits right of the last column
        font.psf.data[i] = static_cast<std::uint8_t>((i * 37 + 1) & (i % row == row - 1 ? last : 0xFF));
    EXPECT_EQ(psf_unicode_add(&font.psf, 0, 'A'), PSF_OK);
    EXPECT_EQ(psf_unicode_add(&font.psf, 0, 0x391), PSF_OK);
    EXPECT_EQ(psf_unicode_from_string(&font.psf, 1, "[00000042];[00000041+0000030A];"), PSF_OK);
    EXPECT_EQ(psf_unicode_add(&font.psf, 2, 'A'), PSF_OK);  // the second glyph for 'A'
    bytes out(64 + 4 * font.psf.charsize + 64);
    EXPECT_EQ(psf_memory_write(&font.psf, out.data(), static_cast<std::uint32_t>(out.size())), PSF_OK);
    return out;
}

// An 8x16 font whose table holds what reading drops, U+FDD0 and U+10FFFF,
// after a header of 64 bytes: a file that no record writes back as it is.
bytes noncharacter_font()
{
    bytes font = cat(psf2_header(PSF_FLAG_UNICODE, 2, 16, 64, 0, 16, 8), bytes(32, 0));
    for (int i = 0; i < 32; ++i) font.push_back(static_cast<std::uint8_t>(i * 29 + 3));
    return cat(font, {'A', 0xEF, 0xB7, 0x90, 0xFF, 'B', 0xF4, 0x8F, 0xBF, 0xBF, 0xFF});
}

// An 8x16 font of two glyphs and no Unicode table.
bytes font_without_table()
{
    return cat(psf2_header(0, 2, 16, PSF2_HEADER_SIZE, 0, 16, 8), bytes(32, 0x18));
}

class Formats : public ::testing::Test {
protected:
    scratch_dir scratch{"gliffen-formats"};
    const fs::path &dir = scratch.path;

    // The project's example (as PSF and as its description), Unifont, fonts
    // of our own and every system console font.
    std::vector<fs::path> fonts()
    {
        std::vector<fs::path> all;
        const fs::path example = dir / "ascii.psf";
        fs::copy_file(source_path("examples/ascii.txt"), dir / "ascii.txt", fs::copy_options::overwrite_existing);
        EXPECT_EQ(shell(gliffen_program + " ascii.txt ascii.psf", dir).status, 0);  // names relative: '/' starts its options
        all.push_back(example);
        all.push_back(dir / "ascii.txt");  // a description read as it is
        if (fs::exists(unifont)) all.push_back(unifont);  // a font gliffen-import reads
        for (auto [name, width, height] : {std::tuple{"wide16.psf", 16u, 16u}, std::tuple{"odd12x5.psf", 12u, 5u}}) {
            write_file(dir / name, small_font(width, height));
            all.push_back(dir / name);
        }
        if (fs::is_directory(system_fonts))
            for (const auto &entry : fs::directory_iterator(system_fonts))
                if (entry.path().string().find(".psf") != std::string::npos) all.push_back(entry.path());
        std::sort(all.begin(), all.end());
        return all;
    }
};

}  // namespace

TEST_F(Formats, EveryFontComesBackThroughBdfAndHex)
{
    for (const fs::path &path : fonts()) {
        SCOPED_TRACE(path.string());
        psf_file_holder original;
        load(original, path);
        const fs::path bdf = dir / "font.bdf", again = dir / "again.psf";
        ASSERT_EQ(run(dump_program, {"--format", "bdf", path.string(), bdf.string()}).status, 0);
        ASSERT_EQ(run(import_program, {"--psf", bdf.string(), again.string()}).status, 0);
        psf_file_holder from_bdf;
        load(from_bdf, again);
        expect_same_glyphs(original.psf, from_bdf.psf, "through BDF");

        if ((original.psf.width == 8 || original.psf.width == 16) && original.psf.height == 16) {
            const fs::path hex = dir / "font.hex";
            ASSERT_EQ(run(dump_program, {"--format", "hex", path.string(), hex.string()}).status, 0);
            ASSERT_EQ(run(import_program, {"--psf", hex.string(), again.string()}).status, 0);
            psf_file_holder from_hex;
            load(from_hex, again);
            expect_same_glyphs(original.psf, from_hex.psf, "through .hex");
        }
    }
}

// The tools that build boot loader and X11 fonts from BDF take every one
// without a word.
TEST_F(Formats, BdfIsTakenByFontCompilersWithoutWarnings)
{
    if (!have_tool("bdftopcf") || !have_tool("grub-mkfont"))
        GTEST_SKIP() << "bdftopcf (xfonts-utils) or grub-mkfont (grub-common) is not installed";
    for (const fs::path &path : fonts()) {
        SCOPED_TRACE(path.string());
        const fs::path bdf = dir / "font.bdf";
        ASSERT_EQ(run(dump_program, {"--format", "bdf", path.string(), bdf.string()}).status, 0);
        process_result pcf = shell("bdftopcf -o font.pcf font.bdf", dir);
        EXPECT_EQ(pcf.status, 0);
        EXPECT_EQ(pcf.err, "");
        process_result grub = shell("grub-mkfont -o font.pf2 font.bdf", dir);
        EXPECT_EQ(grub.status, 0);
        EXPECT_EQ(grub.err, "");
        EXPECT_GT(fs::file_size(dir / "font.pf2"), 0u);
    }
}

// bdf2psf, given the font's own code points as its symbol set, makes a
// console font of the BDF with the same glyphs.
TEST_F(Formats, Bdf2psfRebuildsTheFont)
{
    if (!have_tool("bdf2psf")) GTEST_SKIP() << "bdf2psf (console-setup) is not installed";
    for (const char *name : {"Lat15-Terminus16.psf.gz", "Lat2-VGA8.psf.gz", "Uni3-TerminusBold32x16.psf.gz"}) {
        const fs::path path = system_fonts / name;
        if (!fs::exists(path)) continue;
        SCOPED_TRACE(name);
        psf_file_holder original;
        load(original, path);
        std::string set;
        char line[16];
        for (const auto &[cp, bits] : glyphs_by_code_point(original.psf))
            if (cp <= 0xFFFF) set += (std::snprintf(line, sizeof line, "U+%04X\n", cp), line);
        write_file(dir / "font.set", to_bytes(set));
        ASSERT_EQ(run(dump_program, {"--format", "bdf", path.string(), (dir / "font.bdf").string()}).status, 0);
        process_result made = shell("bdf2psf --fb font.bdf /dev/null font.set 512 font.psf", dir);
        ASSERT_EQ(made.status, 0) << made.err;
        psf_file_holder rebuilt;
        load(rebuilt, dir / "font.psf");
        // bdf2psf keeps the code points of the set it could place; each has its glyph.
        const auto want = glyphs_by_code_point(original.psf);
        for (const auto &[cp, bits] : glyphs_by_code_point(rebuilt.psf)) {
            auto at = std::lower_bound(want.begin(), want.end(), cp, [](auto &w, std::uint32_t c) { return w.first < c; });
            ASSERT_TRUE(at != want.end() && at->first == cp) << std::hex << cp;
            EXPECT_EQ(bits, at->second) << std::hex << cp;
        }
        EXPECT_GT(rebuilt.psf.length, 0u);
    }
}

// The C source, compiled with warnings as errors, gives back the font: the
// plain array its PSF bytes, the Linux form its rows after the kernel's
// extra words (glyph count and data size).
TEST_F(Formats, CSourceCompilesToTheFont)
{
    if (!have_tool("gcc")) GTEST_SKIP() << "gcc is not installed";
    write_file(dir / "plain_main.c", to_bytes(R"(#include <stdio.h>
extern const unsigned char font_psf[];
extern const unsigned int font_psf_len;
int main(void) { return fwrite(font_psf, 1, font_psf_len, stdout) != font_psf_len; }
)"));
    write_file(dir / "linux_main.c", to_bytes(R"(#include <stdio.h>
#include <linux/font.h>
extern const struct font_desc font_font;
int main(void)
{
	const struct font_desc *f = &font_font;
	unsigned int size = (unsigned int)FNTSIZE(f->data);
	if ((unsigned int)FNTCHARCNT(f->data) != f->charcount || REFCOUNT(f->data) != 0) return 2;
	if (size != f->charcount * f->height * ((f->width + 7) / 8)) return 3;
	return fwrite(f->data, 1, size, stdout) != size;
}
)"));
    const std::string flags = "gcc -std=gnu11 -Wall -Wextra -Werror -I " + source_path("tests/dump");
    write_file(dir / "small.psf", small_font(12, 5));  // rows of two bytes, odd height
    write_file(dir / "kept.psf", noncharacter_font());
    fs::copy_file(source_path("examples/ascii.txt"), dir / "ascii.txt");
    ASSERT_EQ(shell(gliffen_program + " ascii.txt ascii.psf", dir).status, 0);
    for (const fs::path &source : {system_fonts / "Lat15-Terminus16.psf.gz", system_fonts / "Uni3-TerminusBold32x16.psf.gz",
                                    dir / "small.psf", dir / "kept.psf", dir / "ascii.txt"}) {
        if (!fs::exists(source)) continue;
        SCOPED_TRACE(source.string());
        const fs::path font = dir / "font.psf.gz";  // the name every C name comes from
        fs::copy_file(source, font, fs::copy_options::overwrite_existing);
        psf_file_holder original;
        load(original, source);

        // The array is the PSF file byte for byte (inflated), or for a
        // description the file gliffen makes of it.
        process_result plain = run(dump_program, {"--format", "c", font.string(), (dir / "font.c").string()});
        ASSERT_EQ(plain.status, 0);
        EXPECT_EQ(plain.err, "");
        process_result built = shell(flags + " font.c plain_main.c -o plain && ./plain", dir);
        ASSERT_EQ(built.status, 0) << built.err;
        const fs::path file = source.extension() == ".txt" ? dir / "ascii.psf" : source;
        EXPECT_EQ(built.out, shell("gzip -dcf " + file.string()).out);

        ASSERT_EQ(run(dump_program, {"--format=c", "--c-style=linux", font.string(), (dir / "font.c").string()}).status, 0);
        built = shell(flags + " font.c linux_main.c -o linux && ./linux", dir);
        ASSERT_EQ(built.status, 0) << built.err;
        EXPECT_EQ(to_bytes(built.out), bytes(original.psf.data, original.psf.data + original.psf.length * original.psf.charsize));
    }
}

// Whatever the font's name (its file's, or --name), both C forms compile
// with warnings as errors and the kernel's font name is the name itself,
// cut to the kernel's 31 bytes; the BDF takes --name as its family.
TEST_F(Formats, AnyNameCompilesAsC)
{
    if (!have_tool("gcc")) GTEST_SKIP() << "gcc is not installed";
    const std::string hostile = "a\"b\\c?\?/\x01\xC3\xA9*/ z";
    struct name_case {
        const char *what;
        std::string file;
        std::vector<std::string> name;  // the --name option, if any
        const char *id;                 // the C identifier made of the name
        std::string kernel_name;
    } cases[] = {
        {"a file name with a trigraph", "x?\?=y.psf", {}, "x_y", "x?\?=y"},
        {"a name of quotes, escapes, a control byte and UTF-8", "font.psf", {"--name", hostile}, "a_b_c_z", hostile},
        {"a name past the kernel's length", "font.psf", {"--name=" + std::string(40, 'n')},
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", std::string(31, 'n')},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / c.file, small_font(8, 16));
        std::vector<std::string> args = c.name;
        args.push_back(c.file);
        for (const char *style : {"plain", "linux"}) {
            std::vector<std::string> styled = {"--format=c", std::string("--c-style=") + style};
            styled.insert(styled.end(), args.begin(), args.end());
            styled.push_back(std::string(style) + ".c");
            process_request request;
            request.program = dump_program;
            request.argv = styled;
            request.argv.insert(request.argv.begin(), "gliffen-dump");
            request.dir = dir.string();
            ASSERT_EQ(run_program(request).status, 0);
        }
        const std::string id = c.id;
        write_text(dir / "main.c", "#include <stdio.h>\n#include <linux/font.h>\nextern const struct font_desc font_" + id +
                                       ";\nextern const unsigned char " + id + "_psf[];\nint main(void) { return fputs(font_" +
                                       id + ".name, stdout) < 0 || " + id + "_psf[0] != 0x72; }\n");
        process_result built = shell("gcc -std=gnu11 -Wall -Wextra -Werror -I " + source_path("tests/dump") +
                                         " plain.c linux.c main.c -o named && ./named", dir);
        ASSERT_EQ(built.status, 0) << built.err;
        EXPECT_EQ(built.out, c.kernel_name);
    }
    process_result bdf = run(dump_program, {"--format", "bdf", "--name", "Console Sans", (dir / "font.psf").string()});
    EXPECT_NE(bdf.out.find("\nFAMILY_NAME \"Console_Sans\"\n"), std::string::npos) << bdf.out.substr(0, 400);
}

// What a format cannot hold: refused with the reason, or warned of once.
TEST_F(Formats, RefusalsWarningsAndErrors)
{
    const fs::path font = dir / "small.psf";
    const fs::path wide = dir / "wide.psf";
    write_file(font, small_font(8, 16));
    write_file(wide, small_font(12, 5));
    const fs::path short_glyphs = dir / "short.psf";  // an 8x16 cell of 4-byte glyphs
    write_file(short_glyphs, cat(psf2_header(0, 1, 4, PSF2_HEADER_SIZE, 0, 16, 8), bytes(4, 0xFF)));
    const fs::path kept = dir / "kept.psf", untabled = dir / "untabled.psf";
    write_file(kept, noncharacter_font());
    write_file(untabled, font_without_table());
    const fs::path cut = dir / "cut.psf";
    const bytes whole = noncharacter_font();
    write_file(cut, bytes(whole.begin(), whole.begin() + 80));  // in its glyphs
    struct row {
        const char *what;
        std::vector<std::string> args;
        int status;
        std::string err;  // empty: any one line
    } rows[] = {
        {"sequence, repeat and uncoded glyph in BDF", {"--format", "bdf", font.string()}, 0,
         "gliffen-dump: warning: " + font.string() + ": 1 sequence has no place in BDF; 1 code point listed by a second glyph keeps the first "
         "glyph only\n"},
        {"and in .hex, where uncoded glyphs are lost too", {"--format", "hex", font.string()}, 0,
         "gliffen-dump: warning: " + font.string() + ": 1 sequence has no place in a .hex font; 1 code point listed by a second glyph keeps "
         "the first glyph only; 2 glyphs without a code point have no place in a .hex font\n"},
        {"a cell .hex has no room for", {"--format", "hex", wide.string(), (dir / "out").string()}, 1,
         "gliffen-dump: " + wide.string() + ": cannot write this font: a .hex font holds glyphs of 8x16 and 16x16 pixels, not 12x5\n"},
        {"a file that is no font", {"--format", "c", source_path("README.md"), (dir / "out").string()}, 1, ""},
        {"a cell larger than its glyphs, as BDF", {"--format", "bdf", short_glyphs.string(), (dir / "out").string()}, 1,
         "gliffen-dump: " + short_glyphs.string() + ": cannot write this font: its glyphs have 4 bytes, fewer than the 16 that a cell of 8x16 needs\n"},
        {"and as a Linux font", {"--format=c", "--c-style=linux", short_glyphs.string(), (dir / "out").string()}, 1,
         "gliffen-dump: " + short_glyphs.string() + ": cannot write this font: its glyphs have 4 bytes, fewer than the 16 that a cell of 8x16 needs\n"},
        {"a Linux font, which has no table", {"--format=c", "--c-style=linux", font.string()}, 0,
         "gliffen-dump: warning: " + font.string() + ": its Unicode table has no place in a Linux built-in font\n"},
        {"a surrogate in a PSF1 table, which is no character",
         {"--format", "bdf", source_path("tests/crashers/formats/psf1-table-with-a-surrogate")},
         0,
         "gliffen-dump: warning: " + source_path("tests/crashers/formats/psf1-table-with-a-surrogate") +
             ": 1 surrogate code point (U+D800 to U+DFFF) is left out\n"},
        {"code points reading drops, in BDF", {"--format", "bdf", kept.string()}, 0,
         "gliffen-dump: warning: " + kept.string() + ": 2 code points that reading drops (the noncharacters U+FDD0 to "
         "U+FDEF and U+xxFFFF) are left out\n"},
        {"and in .hex", {"--format", "hex", kept.string()}, 0,
         "gliffen-dump: warning: " + kept.string() + ": 2 code points that reading drops (the noncharacters U+FDD0 to "
         "U+FDEF and U+xxFFFF) are left out\n"},
        {"a font without a table, as BDF", {"--format", "bdf", untabled.string(), (dir / "out").string()}, 1,
         "gliffen-dump: " + untabled.string() + ": cannot write this font: it has no Unicode table, and BDF keys its "
         "glyphs by code point\n"},
        {"and as .hex", {"--format", "hex", untabled.string(), (dir / "out").string()}, 1,
         "gliffen-dump: " + untabled.string() + ": cannot write this font: it has no Unicode table, and a .hex font "
         "keys its glyphs by code point\n"},
        {"a full device", {"--format", "bdf", font.string(), "/dev/full"}, 1, "gliffen-dump: /dev/full: No space left on device\n"},
        {"a PSF file cut short, as C to standard output", {"--format", "c", cut.string()}, 1,
         "gliffen-dump: " + cut.string() + ": File is cut short (its glyph bitmaps end early)\n"},
        {"an unknown format", {"--format", "pcf", font.string()}, 2, ""},
        {"a C style without C", {"--c-style", "linux", font.string()}, 2, ""},
        {"an unknown C style", {"--format", "c", "--c-style", "bsd", font.string()}, 2, ""},
        {"a name for a format that holds none", {"--format", "hex", "--name", "x", font.string()}, 2, ""},
        {"an empty name", {"--format", "bdf", "--name=", font.string()}, 2, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        process_result result = run(dump_program, r.args);
        EXPECT_EQ(result.status, r.status);
        if (!r.err.empty()) {
            EXPECT_EQ(result.err, r.err);
        }
        if (r.status != 2) {
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
        if (r.status != 0) {
            EXPECT_EQ(result.out, "");
        }
        EXPECT_FALSE(fs::exists(dir / "out"));
    }

    // The glyph without a code point stays in the BDF, unencoded, by its index.
    process_result bdf = run(dump_program, {"--format", "bdf", font.string()});
    EXPECT_NE(bdf.out.find("STARTCHAR glyph3\nENCODING -1\n"), std::string::npos) << bdf.out;
    EXPECT_NE(bdf.out.find("STARTCHAR uni0391\nENCODING 913\n"), std::string::npos);
    EXPECT_NE(bdf.out.find("\nCHARS 5\n"), std::string::npos);  // A, B, U+0391 and the two unencoded glyphs
}

// Hostile files under a 256 MiB address space: each refused on one line,
// within the limit, the output name left as it was.
TEST_F(Formats, HostileInputIsRefusedWithinBoundedMemory)
{
    if (under_sanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
    bytes bomb;  // 1 GiB of zeros, a member per MiB
    const bytes member = gzip_bytes(bytes(1 << 20, 0));
    for (int i = 0; i < 1024; ++i) bomb.insert(bomb.end(), member.begin(), member.end());
    const std::string huge_bbx = "STARTFONT 2.1\nFONT x\nSIZE 16 75 75\nFONTBOUNDINGBOX 60000 60000 0 0\nCHARS 1\n"
                                 "STARTCHAR a\nENCODING 65\nDWIDTH 8 0\nBBX 60000 60000 0 0\nBITMAP\nENDCHAR\nENDFONT\n";
    struct row {
        const char *what;
        bytes input;
        const char *err;  // the message about the input; null: any one line
    } rows[] = {
        {"gzip bomb of zeros", bomb, "File is not a PSF file"},
        {"header claiming 4 GiB", cat(psf2_header(0, 65535, 65536), bytes(100, 0)),
         "File is cut short (its glyph bitmaps end early)"},
        {"BDF glyph of 60000x60000", to_bytes(huge_bbx), nullptr},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        write_file(dir / "in", r.input);
        write_file(dir / "out", to_bytes("keep me"));
        for (const char *format : {"bdf", "hex", "c", "pf2"}) {
            process_request request;
            request.program = dump_program;
            request.argv = {"gliffen-dump", "--format", format, (dir / "in").string(), (dir / "out").string()};
            request.in_child = [] {
                const rlimit limit{rlim_t{256} << 20, rlim_t{256} << 20};
                setrlimit(RLIMIT_AS, &limit);
            };
            process_result result = run_program(request);
            EXPECT_EQ(result.status, 1) << format;
            if (r.err) {
                EXPECT_EQ(result.err, "gliffen-dump: " + (dir / "in").string() + ": " + r.err + "\n") << format;
            }
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
            EXPECT_EQ(read_file(dir / "out"), to_bytes("keep me"));
        }
    }
}

// No glyphs, but a width of four billion pixels: a BDF of the header alone,
// written under the same limit, without a row of half a gigabyte.
TEST_F(Formats, AFontWithoutGlyphsCostsNoRowOfItsWidth)
{
    if (under_sanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
    write_file(dir / "in", psf2_header(0, 0, 0x80000000u, PSF2_HEADER_SIZE, 0, 3, 0xFF000006u));
    process_request request;
    request.program = dump_program;
    request.argv = {"gliffen-dump", "--format", "bdf", (dir / "in").string(), (dir / "out").string()};
    request.in_child = [] {
        const rlimit limit{rlim_t{256} << 20, rlim_t{256} << 20};
        setrlimit(RLIMIT_AS, &limit);
    };
    process_result result = run_program(request);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(read_file(dir / "out"), to_bytes("keep me"));
}

// An 88 MiB font as C source under a 256 MiB address space: the array is
// written as the file is read, so the font is held once at most.
TEST_F(Formats, LargeFontIsStreamedAsC)
{
    if (under_sanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
    const std::uint32_t glyphs = 65536, glyph_bytes = 1408;  // 64x176 pixels
    write_file(dir / "in", psf2_header(0, glyphs, glyph_bytes, PSF2_HEADER_SIZE, 0, 176, 64));
    fs::resize_file(dir / "in", PSF2_HEADER_SIZE + std::uint64_t{glyphs} * glyph_bytes);  // blank glyphs, a sparse file
    process_request request;
    request.program = dump_program;
    request.argv = {"gliffen-dump", "--format", "c", (dir / "in").string(), "/dev/null"};
    request.in_child = [] {
        const rlimit limit{rlim_t{256} << 20, rlim_t{256} << 20};
        setrlimit(RLIMIT_AS, &limit);
    };
    process_result result = run_program(request);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
}

// The completion offers every format and style of the table of writers,
// and names a format's output by its extension.
TEST(WriterTable, CompletionOffersEveryFormatAndStyle)
{
    const std::string bash = read_text(source_path("completion/gliffen.bash"));
    const std::size_t start = bash.find("\n_gliffen_dump()");
    ASSERT_NE(start, std::string::npos);
    const std::string dump = bash.substr(start, bash.find("\n}\n", start) - start);
    auto offered = [&](const std::string &option) {
        const std::string before = option + ") COMPREPLY=($(compgen -W '";
        const std::size_t at = dump.find(before);
        std::set<std::string> words;
        if (at == std::string::npos) return words;
        std::istringstream list(dump.substr(at + before.size(), dump.find('\'', at + before.size()) - at - before.size()));
        for (std::string word; list >> word;) words.insert(word);
        return words;
    };
    std::set<std::string> formats = {"description"}, styles;
    for (const font_writer &writer : font_writers()) {
        formats.emplace(writer.format);
        if (!writer.style.empty()) styles.emplace(writer.style);
        EXPECT_NE(dump.find(std::string(writer.format) + ") _gliffen_add_files '*" + std::string(writer.extension) + "'"),
                  std::string::npos)
            << writer.format;
    }
    EXPECT_EQ(offered("--format"), formats);
    EXPECT_EQ(offered("--c-style"), styles);
}
