// rus-patchdata: builds a release's patch data from the original and voiced
// archives, and writes the demo game that the repository's patch data comes from.
//
//   rus-patchdata build --original DIR --variant NAME=DIR [--variant NAME=DIR ...]
//                       --out DIR [--whole-file-max BYTES]
//   rus-patchdata demo --out DIR [--full-scale | --tenth-scale]
//
// Exit codes: 0 done, 1 the work failed, 2 the command line is wrong.
#include "patchdata/Builder.h"
#include "patchdata/DemoGame.h"

#ifdef _WIN32
#include "platform/Unicode.h"
#include <windows.h>
#endif

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Printed to stderr after every command-line error and to stdout by the help command. The 65536
// and the data set sizes in it are plain text, so a change to the real values has to be repeated
// here by hand.
constexpr const char* usage =
    "использование:\n"
    "  rus-patchdata build --original ПАПКА --variant ИМЯ=ПАПКА [--variant ИМЯ=ПАПКА ...]\n"
    "                      --out ПАПКА [--whole-file-max БАЙТ]\n"
    "      пишет в --out manifest.json и патчи: для каждого варианта и каждого *.vpak\n"
    "      папки оригинала; архивы не больше --whole-file-max (65536) идут целиком\n"
    "  rus-patchdata demo --out ПАПКА [--full-scale | --tenth-scale]\n"
    "      пишет демо-игру: ПАПКА/game, ПАПКА/voiced-full, ПАПКА/voiced-actors;\n"
    "      --full-scale: в размерах настоящего выпуска (2,6 ГБ оригиналов)\n"
    "      --tenth-scale: в десятую долю их (260 МБ)\n";

// Returns the exit code as well as printing, so a caller can end with `return usageError(...)`.
int usageError(const std::string& what)
{
    std::fprintf(stderr, "%s\n%s", what.c_str(), usage);
    return 2;
}

void printLine(const std::string& line)
{
    // The flush makes each progress line appear at once even when stdout is a pipe or a file,
    // where the C library would otherwise hold it back in its buffer.
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

int failure(const Error& error)
{
    // Pushes out pending normal output first, so that the error comes last when both streams end
    // up in the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "ОШИБКА: %s\n", error.text.c_str());
    return 1;
}

// Every key takes exactly one value. A repeated --variant adds another variant, while a repeat of
// any other key replaces the earlier value.
int runBuild(const std::vector<std::string>& args)
{
    BuildOptions options;
    options.progress = printLine;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& key = args[i];
        // Checked before the value is looked for, so an unknown key in last place is reported as
        // unknown and not as lacking a value.
        if (key != "--original" && key != "--variant" && key != "--out" && key != "--whole-file-max")
            return usageError("неизвестный ключ " + key);
        if (i + 1 == args.size())
            return usageError("у ключа " + key + " нет значения");
        // Steps over the value, which is taken as it stands: in `--out --variant`, the second word
        // becomes the output folder.
        const std::string& value = args[++i];
        if (key == "--original") {
            options.originalDir = value;
        } else if (key == "--out") {
            options.outDir = value;
        } else if (key == "--variant") {
            // Only the first '=' splits, so the folder may contain more of them: `full=D:\a=b`
            // gives the name `full` and the folder `D:\a=b`. An empty name or an empty folder is
            // refused.
            std::size_t eq = value.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == value.size())
                return usageError("--variant ждёт ИМЯ=ПАПКА, а получил " + value);
            options.variants.push_back({value.substr(0, eq), value.substr(eq + 1)});
        } else {
            // from_chars stops at the first character that doesn't fit, hence the check that it
            // reached the end: `64k` parses as 64 but is refused because of the `k`. An empty
            // value or one too large for the field comes back as an error in ec.
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.wholeFileMax);
            if (ec != std::errc() || end != value.data() + value.size())
                return usageError("--whole-file-max ждёт число байт, а получил " + value);
        }
    }
    // Tests for emptiness rather than for the presence of the keys, so `--out ""` is refused like
    // a missing --out.
    if (options.originalDir.empty() || options.outDir.empty() || options.variants.empty())
        return usageError("нужны --original, --out и хотя бы один --variant");

    Result<std::vector<ManifestVariant>> built = buildPatchData(options);
    if (!built)
        return failure(built.error());
    printLine("готово: " + options.outDir);
    return 0;
}

// Starts from the small shape, and each scale flag replaces it whole; if both are given, the last
// one wins.
int runDemo(const std::vector<std::string>& args)
{
    std::string outDir;
    DemoGameShape shape = smallDemoShape();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--full-scale") {
            shape = fullScaleDemoShape();
        } else if (args[i] == "--tenth-scale") {
            shape = tenthScaleDemoShape();
        } else if (args[i] == "--out" && i + 1 < args.size()) {
            outDir = args[++i];
        } else {
            return usageError("неизвестный ключ " + args[i]);
        }
    }
    if (outDir.empty())
        return usageError("нужен --out");
    Result<std::vector<DemoArchiveLayout>> layouts =
        generateDemoGame(shape, outDir);
    if (!layouts)
        return failure(layouts.error());
    for (const DemoArchiveLayout& archive : *layouts) {
        std::string line = archive.name + ": " + std::to_string(archive.size) + " байт, ";
        // A whole-file archive has no runs in its layout, so printing counts would show zeros for
        // an archive that is replaced completely.
        if (archive.wholeFile)
            line += "заменяется целиком";
        else
            line += std::to_string(archive.fullRuns.size()) + " участков в full, " +
                std::to_string(archive.actorsRuns.size()) + " в actors";
        printLine(line);
    }
    printLine("готово: " + outDir);
    return 0;
}

int dispatch(const std::vector<std::string>& args)
{
    if (args.empty())
        return usageError("не задана команда");
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "build")
        return runBuild(rest);
    if (args[0] == "demo")
        return runDemo(rest);
    // Help that was asked for is normal output with exit code 0, unlike the same text printed
    // after an error.
    if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        std::fputs(usage, stdout);
        return 0;
    }
    return usageError("неизвестная команда " + args[0]);
}

} // namespace

#ifdef _WIN32
// The program is linked for a wide entry point: arguments arrive as UTF-16 and
// leave here as UTF-8, like every other text of the program.
int wmain(int argc, wchar_t** argv)
{
    // The program prints UTF-8 bytes; without this the console would read them in its own code
    // page and garble the Cyrillic text.
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    // Starts at 1 to skip the program name. The cast works because wchar_t is a 16-bit UTF-16 unit
    // on Windows.
    for (int i = 1; i < argc; ++i)
        args.push_back(utf8FromUtf16(reinterpret_cast<const char16_t*>(argv[i])));
    return dispatch(args);
}
#else
int main(int argc, char** argv)
{
    return dispatch(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
