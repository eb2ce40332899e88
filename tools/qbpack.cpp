// qbpack: the authoring tool that makes packages and setup programs.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/settings_file.h"
#include "code_page.h"
#include "package/pack_reader.h"
#include "pack_writer.h"
#include "project_check.h"
#include "project_init.h"
#include "setup/install_mode.h"
#include "setup/uninstall_data.h"
#include "uninstall_list.h"

namespace {

// Each command's usage lines, as --help prints them and a usage error repeats them.
struct CommandUsage {
    const char* command;
    const char* lines;
};
const CommandUsage kCommands[] = {
    {"create", "  qbpack create DIR -o OUT.pck [-1..-9 | --level N] [--format lzma|jc] [-j THREADS] [--codepage N] [--follow-links]\n"
               "                [--with-uninstaller [--arch x86|x64] [--uninstaller FILE | --no-uninstaller]]\n"},
    {"build", "  qbpack build PROJECT -o OUT.exe [--arch x86|x64 | --stub SETUP.EXE] [-1..-9 | --level N] [--format lzma|jc] [-j THREADS] [--codepage N] [--uninstaller FILE | --no-uninstaller]\n"
              "                [--sign CERT.pem --key KEY.pem] [--follow-links] [--werror]\n"
              "  qbpack build --stub SETUP.EXE --dir SETUPDIR -o OUT.exe [-1..-9 | --level N] [--format lzma|jc] [-j THREADS] [--codepage N] [--uninstaller FILE | --no-uninstaller]\n"
              "                [--follow-links]\n"},
    {"init", "  qbpack init PROJECT\n"},
    {"lint", "  qbpack lint PROJECT [--follow-links] [--werror]\n"},
    {"list", "  qbpack list FILE\n"},
    {"extract", "  qbpack extract FILE DIR [--exclude \"ini|dat|\"]\n"},
    {"verify", "  qbpack verify FILE\n"},
};
const char kUsageEnd[] =
    "  qbpack --help | --version\n"
    "Levels: -1 is fastest, -9 packs smallest and is the default.\n"
    "Formats: lzma (the default) packs alike files together in solid blocks, for setup programs that read it;\n"
    "jc is the original format, which every setup program reads.\n";

const CommandUsage* UsageOf(const std::string& command) {
    for (const CommandUsage& usage : kCommands)
        if (command == usage.command) return &usage;
    return nullptr;
}

void PrintUsage(FILE* to, const CommandUsage* only) {
    fprintf(to, "usage:\n");
    for (const CommandUsage& usage : kCommands)
        if (!only || only == &usage) fputs(usage.lines, to);
    if (!only) fputs(kUsageEnd, to);
}

const char kVersion[] = "1.0";

// "1 file", "2 files".
std::string Count(unsigned long long number, const char* one, const char* many) {
    return std::to_string(number) + " " + (number == 1 ? one : many);
}

// A command line that qbpack does not take: exit code 2, with the usage of its command.
int Usage(const std::string& problem, const CommandUsage* command = nullptr) {
    fprintf(stderr, "qbpack: %s\n", problem.c_str());
    PrintUsage(stderr, command);
    return 2;
}

int Fail(const std::string& problem) {
    fprintf(stderr, "qbpack: %s\n", problem.c_str());
    return 1;
}

struct Options {
    std::vector<std::string> operands;
    std::string out, stub, dir, exclude, uninstaller, codePage, signCertificate, signKey, threads, level, format, arch;
    bool withUninstaller = false, noUninstaller = false, followLinks = false, werror = false, help = false;
    // setup.ini's InstallMode lets the setup run with the user's rights: the programs' "-user" variants.
    bool userVariant = false;
};

bool ParseOptions(int argc, char** argv, Options& options, std::string& problem) {
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        std::string* valueOf = arg == "-o" ? &options.out
                               : arg == "--stub" ? &options.stub
                               : arg == "--dir" ? &options.dir
                               : arg == "--exclude" ? &options.exclude
                               : arg == "--uninstaller" ? &options.uninstaller
                               : arg == "--codepage" ? &options.codePage
                               : arg == "--sign" ? &options.signCertificate
                               : arg == "--key" ? &options.signKey
                               : arg == "-j" ? &options.threads
                               : arg == "--level" ? &options.level
                               : arg == "--format" ? &options.format
                               : arg == "--arch" ? &options.arch
                                                    : nullptr;
        if (valueOf) {
            if (++i == argc) {
                problem = arg + " needs a value";
                return false;
            }
            *valueOf = argv[i];
        } else if (arg == "--with-uninstaller") {
            options.withUninstaller = true;
        } else if (arg == "--no-uninstaller") {
            options.noUninstaller = true;
        } else if (arg == "--follow-links") {
            options.followLinks = true;
        } else if (arg == "--werror") {
            options.werror = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg.size() == 2 && arg[0] == '-' && arg[1] >= '1' && arg[1] <= '9') {
            options.level = arg.substr(1);
        } else if (arg.size() > 1 && arg[0] == '-') {
            problem = "unknown option " + arg;
            return false;
        } else {
            options.operands.push_back(arg);
        }
    }
    return true;
}

unsigned CodePageOf(const Options& options) {
    return options.codePage.empty() ? kDefaultCodePage : (unsigned)atoi(options.codePage.c_str());
}

// The level (1 to 9), the format and the threads of -j (1 to 64, all cores when not given); the
// problem with any of them, else "".
std::string PackOptionsOf(const Options& options, PackOptions& packOptions) {
    const std::string level = options.level.empty() ? "9" : options.level;
    if (level.size() != 1 || level[0] < '1' || level[0] > '9') return "--level takes a level from 1 to 9";
    packOptions.level = level[0] - '0';
    if (options.format.empty() || options.format == "lzma")
        packOptions.format = PackFormat::Lzma;
    else if (options.format == "jc")
        packOptions.format = PackFormat::Jc;
    else
        return "--format takes lzma or jc";
    if (options.threads.empty()) {
        packOptions.threads = PackCoreCount();
        return "";
    }
    char* end;
    const long count = strtol(options.threads.c_str(), &end, 10);
    packOptions.threads = (unsigned)count;
    return *end == 0 && count >= 1 && count <= 64 ? "" : "-j takes a number of threads from 1 to 64";
}

// Short runs print no progress at all: the first line comes after a second.
std::function<void(const PackStats&)> ShowProgress(const char* what) {
    return [what](const PackStats& stats) {
        static time_t lastShown = time(nullptr);
        time_t now = time(nullptr);
        if (now == lastShown) return;
        lastShown = now;
        fprintf(stderr, "\r%s: %.1f MB compressed, %llu files written   ", what, stats.encoded / 1e6,
                (unsigned long long)stats.files);
        fflush(stderr);
    };
}

// The program-file and data packages inside a setup package: their own index and entries carry
// the checksums, and the setup reads them where they lie in its own file.
bool IsNestedPackage(const std::string& name) {
    std::string lower;
    for (char c : name) lower += (char)tolower((unsigned char)c);
    return lower == "setup.pck" || lower == "data.pck";
}

namespace fs = std::filesystem;

// The path of the running qbpack.
fs::path SelfPath(const char* argv0) {
    std::error_code failed;
    fs::path self = fs::read_symlink("/proc/self/exe", failed);
    return failed ? fs::absolute(argv0, failed) : self;
}

// The two builds of the Windows programs that go into a setup: the stub and the uninstaller.
struct Architecture {
    const char* name;         // as --arch takes it, and the folder of a release
    const char* buildFolder;  // beside a host build's folder
    uint16_t machine;         // the file header's machine field
};
const Architecture kArchitectures[] = {{"x86", "win32", 0x14c}, {"x64", "win64", 0x8664}};
// Runs on every Windows and installs a product as the reference describes it.
const Architecture& kDefaultArchitecture = kArchitectures[0];

// The machine field of a Windows program's file header; 0 for a file that is none.
uint16_t MachineOf(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes) || bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return 0;
    const uint32_t header = LoadLe32(&bytes[0x3C]);
    if (header > bytes.size() - 6 || memcmp(&bytes[header], "PE\0\0", 4) != 0) return 0;
    return (uint16_t)LoadLe16(&bytes[header + 4]);
}

const Architecture* ArchitectureNamed(const std::string& name) {
    for (const Architecture& architecture : kArchitectures)
        if (strcasecmp(name.c_str(), architecture.name) == 0) return &architecture;
    return nullptr;
}

// Sets --arch when not given: the stub's own, else the product's (setup.ini's Architecture, as
// `product` gives it), else the default. What is wrong with the choice, or "": an unknown name, a
// stub of another machine than --arch names.
std::string ChooseArchitecture(Options& options, const std::string& product) {
    const Architecture* chosen = ArchitectureNamed(options.arch);
    if (!options.arch.empty() && !chosen) return "--arch takes x86 or x64, not " + options.arch;
    const uint16_t stubMachine = options.stub.empty() ? 0 : MachineOf(options.stub);
    for (const Architecture& architecture : kArchitectures) {
        if (stubMachine != architecture.machine) continue;
        if (chosen && chosen != &architecture)
            return options.stub + " is the " + architecture.name + " setup program, not the " + chosen->name + " one";
        chosen = &architecture;
    }
    if (!chosen) chosen = ArchitectureNamed(product);
    options.arch = (chosen ? *chosen : kDefaultArchitecture).name;
    return "";
}

// A program of the chosen architecture that ships with this qbpack (the setup program, the
// uninstaller): in a release, stubs/x86/ or stubs/x64/ beside qbpack; else beside qbpack itself; else,
// in a build tree, the Windows build beside qbpack's build folder. Each only when built for that machine.
std::string FindBesideQbpack(const char* argv0, const Options& options, const char* name) {
    const Architecture& architecture = *ArchitectureNamed(options.arch);
    fs::path folder = SelfPath(argv0).parent_path();
    for (const fs::path& candidate : {folder / "stubs" / architecture.name / name, folder / name,
                                      folder.parent_path() / architecture.buildFolder / name})
        if (MachineOf(candidate.string()) == architecture.machine) return candidate.string();
    return "";
}

// The uninstaller to add to program files: none with --no-uninstaller, which still adds the list.
bool UninstallerToAdd(const Options& options, const char* argv0, std::string& uninstaller, std::string& error) {
    if (options.noUninstaller && !options.uninstaller.empty()) {
        error = "--uninstaller and --no-uninstaller exclude each other";
        return false;
    }
    if (options.noUninstaller) return true;
    const char* name = options.userVariant ? "Uninstall-user.exe" : "Uninstall.exe";
    uninstaller = options.uninstaller.empty() ? FindBesideQbpack(argv0, options, name) : options.uninstaller;
    if (uninstaller.empty())
        error = "no " + options.arch + " " + name + " in stubs/" + options.arch + "/ beside qbpack, beside it or in its build tree: "
                "name one with --uninstaller FILE, or give --no-uninstaller";
    return !uninstaller.empty();
}

// The package of `sources`, after `hostSize` bytes, appended to `content`.
bool PackInto(const std::vector<PackSource>& sources, uint32_t hostSize, PackOptions options, const char* what,
              std::vector<uint8_t>& content, std::string& error) {
    PackStats stats;
    options.progress = ShowProgress(what);
    const PackSink append = [&content](const uint8_t* bytes, size_t size) {
        content.insert(content.end(), bytes, bytes + size);
        return true;
    };
    return WritePackage(sources, hostSize, options, append, stats, error);
}

// A folder of the run's own in the temporary folder, which goes with all it holds at the end.
struct ScratchFolder {
    std::string path;
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    bool Make() {
        std::error_code failed;
        const fs::path temp = fs::temp_directory_path(failed);
        for (unsigned attempt = 0; !failed && attempt < 100; ++attempt) {
            const fs::path folder = temp / ("qbpack-" + std::to_string(time(nullptr)) + "-" + std::to_string(attempt));
            if (fs::create_directory(folder, failed)) {
                path = folder.string();
                return true;
            }
        }
        return false;
    }
};

// The entries of the package at `path`, their names and data checked, as sources that take them
// over as they are stored, not compressed again, the files of a solid group together. The shipped
// uninstall.dat is made again with the file list, so it cannot stay in a group: a package that
// holds it in one is unpacked into `scratch` and its files are read from there; without a scratch
// folder, such sources only name their entries.
bool StoredSources(const std::string& path, std::vector<PackSource>& sources, ScratchFolder* scratch = nullptr) {
    PackArchive archive;
    PackStatus status = PackOpen(archive, path.c_str());
    if (status == PackStatus::Ok) status = PackVerify(archive);
    if (status != PackStatus::Ok) return false;
    bool grouped = false;
    for (const PackEntry& entry : archive.entries)
        grouped = grouped || (strcasecmp(entry.name.c_str(), kUninstallDataName) == 0 &&
                              entry.kind == kPackFile && entry.blockSize != entry.size);
    const bool unpacked = grouped && scratch;
    if (unpacked && !(scratch->Make() && PackExtractAll(archive, scratch->path.c_str(), "") == PackStatus::Ok))
        return false;
    for (const PackEntry& entry : archive.entries) {
        if (entry.kind != kPackFile && entry.kind != kPackDirectory) continue;
        PackSource source;
        source.name = entry.name.c_str();
        source.isDirectory = entry.kind == kPackDirectory;
        source.path = path;
        if (unpacked) {
            source.path = scratch->path + "/" + source.name;
            std::replace(source.path.begin(), source.path.end(), '\\', '/');
        }
        source.copyStored = !source.isDirectory && !unpacked;
        source.storedAt = entry.position;
        source.storedSize = entry.size == 0 ? 0 : entry.storedSize;
        source.size = entry.size;
        source.creation = entry.times.creation;
        source.lastWrite = entry.times.lastWrite;
        sources.push_back(std::move(source));
    }
    return true;
}

// The program-file package of a setup folder, made again with the uninstaller and its list, which
// names the files of the data package too.
bool AddUninstallerToProgramFiles(PackSource& programFiles, const std::vector<PackSource>& dataFiles,
                                  const std::string& uninstaller, PackOptions options, std::string& error) {
    std::vector<PackSource> sources;
    ScratchFolder scratch;
    if (!StoredSources(programFiles.path, sources, &scratch)) {
        error = "cannot read the program files in " + programFiles.path;
        return false;
    }
    if (!AddUninstallFiles(sources, dataFiles, uninstaller, error) ||
        !PackInto(sources, 0, options, "program files", programFiles.content, error))
        return false;
    programFiles.inMemory = true;
    return true;
}

// Reads the setup program that a package goes after: a Windows program whose manifest names it the
// setup, with no package appended yet. "" when it is one; else what is wrong.
std::string ReadStub(const std::string& path, std::vector<uint8_t>& stub, bool userVariant) {
    if (!ReadWholeFile(path, stub)) return "no such file: " + path;
    const auto holds = [&stub](const std::string& text) {
        return std::search(stub.begin(), stub.end(), text.begin(), text.end()) != stub.end();
    };
    bool windowsProgram = stub.size() > 0x40 && stub[0] == 'M' && stub[1] == 'Z';
    if (!windowsProgram || !holds("\"Quillbox.Setup\"")) return path + " is not a Quillbox setup program";
    // Its manifest decides whether Windows asks for administrator rights before it starts.
    if (!holds(userVariant ? "level=\"asInvoker\"" : "level=\"requireAdministrator\""))
        return path + (userVariant ? " asks for administrator rights: setup.ini's InstallMode wants setup-user.exe"
                                   : " runs with the user's rights: an installation for every user needs setup.exe");
    PackArchive archive;
    if (PackOpen(archive, path.c_str()) != PackStatus::Missing) return path + " carries a package already";
    return "";
}

// Writes `host` and then the package of `sources` to `path` as the package is made, so that it is
// never held whole; a failed run removes the file. `written` counts its bytes.
bool WritePackageFile(const std::string& path, const std::vector<uint8_t>& host, const std::vector<PackSource>& sources,
                      const PackOptions& options, PackStats& stats, uint64_t& written, std::string& error) {
    File file;
    written = 0;
    const PackSink write = [&](const uint8_t* bytes, size_t size) {
        written += size;
        return size == 0 || file.Write(bytes, (uint32_t)size);
    };
    if (!file.CreateWrite(path.c_str())) {
        error = "cannot write " + path;
        return false;
    }
    if (write(host.data(), host.size()) && WritePackage(sources, (uint32_t)host.size(), options, write, stats, error))
        return true;
    file.Close();
    DeleteFileAt(path.c_str());
    if (error.empty()) error = "cannot write " + path;
    return false;
}

// Packs `dir` as a package, or as a setup program after `options.stub`. The uninstaller and its list
// go into a setup's program files, and into a package made with --with-uninstaller.
int Pack(const std::string& dir, const Options& options, const char* argv0) {
    const std::string& stubPath = options.stub;
    const std::string& outPath = options.out;
    PackOptions packOptions;
    const std::string optionProblem = PackOptionsOf(options, packOptions);
    if (!optionProblem.empty()) return Fail(optionProblem);
    std::vector<uint8_t> stub;
    std::string problem = stubPath.empty() ? "" : ReadStub(stubPath, stub, options.userVariant);
    if (!problem.empty()) return Fail(problem);
    std::vector<PackSource> sources;
    std::string error, uninstaller;
    if (!CollectPackSources(dir, sources, error, {options.followLinks, dir}) ||
        !ConvertToCodePage(sources, CodePageOf(options), !stubPath.empty(), error) ||
        (!stubPath.empty() && !NumberNamedRootKeys(sources, error)))
        return Fail(error);
    // Unless setup.ini says that the packages lie beside the setup program (Split).
    bool split = atoi(SetupIniValue(dir + "/setup.ini", "Settings", "Split").c_str()) != 0;
    const std::string claimed = SetupIniValue(dir + "/setup.ini", "Settings", "Architecture");
    const std::string mismatch = stubPath.empty() || claimed.empty() ? "" : ArchitectureProblem(claimed, options.arch);
    if (!mismatch.empty()) return Fail(dir + "/setup.ini: " + mismatch);
    if (!stubPath.empty() && !FindTopLevel(sources, "setup.pck") && !split)
        return Fail(dir + " holds no setup.pck: the setup would install nothing (make it with qbpack create, or build "
                          "a project folder with qbpack build PROJECT)");
    std::vector<PackSource> dataFiles;
    const PackSource* data = stubPath.empty() ? nullptr : FindTopLevel(sources, "data.pck");
    if (data && !StoredSources(data->path, dataFiles)) return Fail("cannot read the data files in " + data->path);
    for (PackSource& source : sources) {
        source.storeRaw = !stubPath.empty() && IsNestedPackage(source.name);
        if (source.storeRaw && strcasecmp(source.name.c_str(), "setup.pck") == 0 &&
            !(UninstallerToAdd(options, argv0, uninstaller, error) &&
              AddUninstallerToProgramFiles(source, dataFiles, uninstaller, packOptions, error)))
            return Fail(error);
    }
    if (options.withUninstaller &&
        !(UninstallerToAdd(options, argv0, uninstaller, error) && AddUninstallFiles(sources, {}, uninstaller, error)))
        return Fail(error);
    PackStats stats;
    uint64_t written = 0;
    packOptions.progress = ShowProgress("packing");
    if (!WritePackageFile(outPath, stub, sources, packOptions, stats, written, error)) return Fail(error);
    fprintf(stderr, "\r%s: %s, %llu bytes stored as %llu (%.1f%%), %llu bytes in all\n", outPath.c_str(),
            Count(stats.files, "file", "files").c_str(), (unsigned long long)stats.size,
            (unsigned long long)stats.storedSize,
            stats.size ? 100.0 * stats.storedSize / stats.size : 100.0, (unsigned long long)written);
    return 0;
}

// Authenticode: the system's osslsigncode signs the setup program with the author's certificate and
// key (PEM files). It is started with its arguments as they are, never through a shell.
bool Sign(const std::string& in, const Options& options, std::string& error) {
#ifdef _WIN32
    (void)in;
    (void)options;
    error = "--sign runs osslsigncode, which this Windows build of qbpack does not start: sign on Linux";
    return false;
#else
    if (options.signKey.empty()) {
        error = "--sign needs --key KEY.pem beside the certificate";
        return false;
    }
    const char* arguments[] = {"osslsigncode", "sign", "-certs", options.signCertificate.c_str(), "-key",
                               options.signKey.c_str(), "-h", "sha256", "-in", in.c_str(), "-out",
                               options.out.c_str(), nullptr};
    pid_t child = fork();
    if (child == 0) {
        execvp(arguments[0], const_cast<char* const*>(arguments));
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                    ? "cannot start osslsigncode, which signs: install it (apt-get install osslsigncode)"
                    : "osslsigncode could not sign " + options.out + " with " + options.signCertificate;
        return false;
    }
    return true;
#endif
}

// Runs the checks of a project folder and prints each finding on a line of its own; true when none
// is an error (with --werror, none at all).
bool ProjectPasses(const std::string& project, const Options& options) {
    if (!IsDirectory(project.c_str())) {
        fprintf(stderr, "qbpack: no such project folder: %s\n", project.c_str());
        return false;
    }
    std::vector<CheckFinding> findings = CheckProject(FoldersOf(project), options.followLinks, options.arch);
    for (CheckFinding& finding : findings) {
        finding.error = finding.error || options.werror;
        fprintf(stderr, "%s\n", FindingText(finding).c_str());
    }
    return !HasErrors(findings);
}

// The files of one folder of a project, named as the setup reads them.
bool CollectProjectFolder(const std::string& folder, const Options& options, const LinkRule& links,
                          std::vector<PackSource>& sources, std::string& error) {
    return CollectPackSources(folder, sources, error, links) &&
           ConvertToCodePage(sources, CodePageOf(options), false, error);
}

// One folder of a project as a package of its own, which the setup package stores as it is.
bool PackProjectFolder(const std::string& folder, const char* name, const std::vector<PackSource>& sources,
                       const PackOptions& packOptions, std::vector<PackSource>& setupSources, std::string& error) {
    PackSource package;
    package.name = name;
    package.path = folder;
    package.storeRaw = package.inMemory = true;
    if (!PackInto(sources, 0, packOptions, name, package.content, error)) return false;
    if (FindTopLevel(setupSources, name)) {
        error = "the setup folder holds a " + std::string(name) + ": the build makes it from " + folder;
        return false;
    }
    InsertTopLevel(setupSources, std::move(package));
    return true;
}

// A setup program from a project folder: checked first, then setup/ with the packages of program/
// and data/ appended to the setup program that ships with qbpack (or --stub).
int BuildProject(const std::string& project, const Options& options, const char* argv0) {
    if (!ProjectPasses(project, options)) return 1;
    ProjectFolders folders = FoldersOf(project);
    const LinkRule links{options.followLinks, project};
    const char* stubName = options.userVariant ? "setup-user.exe" : "setup.exe";
    std::string stubPath = options.stub.empty() ? FindBesideQbpack(argv0, options, stubName) : options.stub;
    if (stubPath.empty())
        return Fail("no " + options.arch + " " + stubName + " in stubs/" + options.arch +
                    "/ beside qbpack, beside it or in its build tree: name one with --stub");
    std::vector<uint8_t> stub;
    std::string problem = ReadStub(stubPath, stub, options.userVariant);
    if (!problem.empty()) return Fail(problem);
    PackOptions packOptions;
    const std::string optionProblem = PackOptionsOf(options, packOptions);
    if (!optionProblem.empty()) return Fail(optionProblem);

    std::vector<PackSource> sources, programFiles, dataFiles;
    std::string error, uninstaller;
    const bool hasData = IsDirectory(folders.data.c_str());
    if (!CollectPackSources(folders.setup, sources, error, links) ||
        !ConvertToCodePage(sources, CodePageOf(options), true, error) || !NumberNamedRootKeys(sources, error) ||
        !UninstallerToAdd(options, argv0, uninstaller, error) ||
        !CollectProjectFolder(folders.program, options, links, programFiles, error) ||
        (hasData && !CollectProjectFolder(folders.data, options, links, dataFiles, error)) ||
        !AddUninstallFiles(programFiles, dataFiles, uninstaller, error) ||
        !PackProjectFolder(folders.program, "setup.pck", programFiles, packOptions, sources, error) ||
        (hasData && !PackProjectFolder(folders.data, "data.pck", dataFiles, packOptions, sources, error)))
        return Fail(error);
    // A setup to be signed is written beside the output first; the signed one takes its place.
    const bool signing = !options.signCertificate.empty();
    const std::string written = signing ? options.out + ".unsigned" : options.out;
    PackStats stats;
    uint64_t size = 0;
    packOptions.progress = ShowProgress("packing");
    if (!WritePackageFile(written, stub, sources, packOptions, stats, size, error)) return Fail(error);
    if (signing) {
        bool isSigned = Sign(written, options, error);
        fs::remove(written);
        if (!isSigned) return Fail(error);
    }
    fprintf(stderr, "\r%s: %llu bytes%s\n", options.out.c_str(), (unsigned long long)size, signing ? ", signed" : "");
    return 0;
}

// The message for a package that PackOpen, PackVerify or PackExtractAll did not take whole.
int FailWith(PackStatus status, const PackArchive& archive, const std::string& path) {
    const std::string problem = archive.problem.c_str();
    switch (status) {
        case PackStatus::Missing:
            if (FileLengthOf(path.c_str()) < 0 && !IsDirectory(path.c_str())) return Fail("no such file: " + path);
            return Fail("not a package, or cut short: " + path);
        case PackStatus::Damaged: {
            if (problem == archive.path.c_str()) return Fail("damaged trailer or index: " + path);
            const NameFault fault = EntryNameFault(archive.problem);
            if (fault != NameFault::None)
                return Fail("entry " + problem + " in " + path + ": " + NameFaultText(fault, problem) +
                            " (the setup refuses this package)");
            return Fail("damaged entry: " + problem + " in " + path);
        }
        case PackStatus::NotWritten:
            return Fail("cannot write " + problem);
        default:
            return Fail("cannot read " + path);
    }
}

// The checks of a project folder: exit code 1 on an error.
int Lint(const std::string& project, const Options& options) { return ProjectPasses(project, options) ? 0 : 1; }

int List(const std::string& path) {
    PackArchive archive;
    PackStatus status = PackOpen(archive, path.c_str());
    if (status != PackStatus::Ok) return FailWith(status, archive, path);
    printf("%-6s %12s %12s  %s\n", "kind", "size", "stored", "name");
    for (const PackEntry& entry : archive.entries)
        printf("%-6s %12u %12u  %s\n", entry.kind == kPackDirectory ? "dir" : entry.kind == kPackFile ? "file" : "?",
               entry.size, entry.storedSize, entry.name.c_str());
    printf("%s, %u bytes, data at %u\n", Count(archive.entries.size(), "entry", "entries").c_str(), archive.totalSize,
           archive.dataStart);
    return 0;
}

// Nothing is extracted from a package whose trailer or index does not hold together; of one that
// does, every entry but the damaged ones.
int Extract(const std::string& path, const std::string& dir, const std::string& exclude) {
    PackArchive archive;
    PackStatus status = PackOpen(archive, path.c_str());
    if (status == PackStatus::Ok) status = PackExtractAll(archive, dir.c_str(), exclude.c_str());
    if (status == PackStatus::HeldBack) printf("some existing files were kept (excluded extensions)\n");
    if (status > PackStatus::HeldBack) return FailWith(status, archive, path);
    return 0;
}

// Verifies an open package: every entry against its checksum.
int VerifyOpen(PackArchive& archive, const std::string& path) {
    PackStatus status = PackVerify(archive);
    if (status == PackStatus::NotWritten)
        return Fail("not enough memory to verify " + std::string(archive.problem.c_str()));
    if (status != PackStatus::Ok) return FailWith(status, archive, path);
    printf("%s: %s verified\n", path.c_str(), Count(archive.entries.size(), "entry", "entries").c_str());
    return 0;
}

// The bytes of an entry of an open package whose checksums hold; false when it cannot be read.
bool ReadEntry(const PackArchive& archive, const PackEntry& entry, std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> stored(entry.storedSize);
    bytes.resize(entry.size);
    File file;
    if (!file.OpenRead(archive.path) || !file.Seek(entry.position) ||
        file.Read(stored.data(), entry.storedSize) != entry.storedSize)
        return false;
    if (entry.storedSize == entry.size) {
        bytes = std::move(stored);
        return true;
    }
    return DecompressBlock(stored.data(), entry.storedSize, bytes.data(), entry.size) == entry.size;
}

// The length of the installation folder that the setup's setup.ini proposes at worst, as lint
// measures it; 0 for a package that carries no setup.ini.
size_t InstallFolderLengthOf(const PackArchive& archive) {
    for (const PackEntry& entry : archive.entries) {
        std::vector<uint8_t> bytes;
        if (entry.kind != kPackFile || strcasecmp(entry.name.c_str(), "setup.ini") != 0 ||
            !ReadEntry(archive, entry, bytes))
            continue;
        SettingsFile ini;
        ParseSettings(bytes.data(), (uint32_t)bytes.size(), ini);
        ini.isOpen = ini.readOnly = true;
        SettingsGroup(ini, "Settings");
        return InstallFolderLength(SettingsReadString(ini, "DefaultDir", "").c_str());
    }
    return 0;
}

// Every file and folder of a product's package, installed below a folder of `installFolder`
// characters, must fit the longest path that the setup's calls take (names in the setup's code
// page, a byte a character).
int CheckInstalledLengths(const PackArchive& archive, const std::string& place, size_t installFolder) {
    for (const PackEntry& entry : archive.entries) {
        size_t length = installFolder + entry.name.size() - (entry.name.EndsWith('\\') ? 1 : 0);
        if (length > kLongestPath)
            return Fail("entry " + std::string(entry.name.c_str()) + " in " + place + ": installed, its path is " +
                        std::to_string(length) + " characters long at worst, more than the " +
                        std::to_string(kLongestPath) + " that Windows allows (the setup cannot install it)");
    }
    return 0;
}

// A setup's program-file and data packages lie raw among its entries, where no checksum covers
// them: they are verified as the packages they are, entry by entry, and so are the names that
// they install (PackOpen refuses those Windows cannot hold).
int Verify(const std::string& path) {
    PackArchive archive;
    PackStatus status = PackOpen(archive, path.c_str());
    if (status != PackStatus::Ok) return FailWith(status, archive, path);
    if (int failed = VerifyOpen(archive, path)) return failed;
    const size_t installFolder = InstallFolderLengthOf(archive);
    for (const PackEntry& entry : archive.entries) {
        if (entry.kind != kPackFile || entry.size == 0 || entry.storedSize != entry.size ||
            !IsNestedPackage(entry.name.c_str()))
            continue;
        PackArchive nested;
        const std::string place = path + " (" + entry.name.c_str() + ")";
        status = PackOpen(nested, path.c_str(), entry.position, entry.size);
        if (status != PackStatus::Ok) return FailWith(status, nested, place);
        if (int failed = VerifyOpen(nested, place)) return failed;
        if (installFolder != 0)
            if (int failed = CheckInstalledLengths(nested, place, installFolder)) return failed;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command");
    std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        printf("qbpack: builds Quillbox setup programs and packages\n");
        PrintUsage(stdout, nullptr);
        return 0;
    }
    if (command == "--version") {
        printf("qbpack %s\n", kVersion);
        return 0;
    }
    const CommandUsage* usage = UsageOf(command);
    if (!usage) return Usage("unknown command " + command);
    Options options;
    std::string problem;
    if (!ParseOptions(argc, argv, options, problem)) return Usage(problem, usage);
    if (options.help) {
        PrintUsage(stdout, usage);
        return 0;
    }
    const std::vector<std::string>& operands = options.operands;
    // What a command of fixed operands lacks, or that it was given too many.
    auto operandProblem = [&](const char* names, size_t count) -> std::string {
        if (operands.size() < count) return command + " needs " + names;
        if (operands.size() > count) return command + " takes " + names + " only, not " + operands[count];
        return "";
    };

    if (command == "create") {
        problem = operandProblem("DIR and -o OUT.pck", 1);
        if (problem.empty() && options.out.empty()) problem = "create needs -o OUT.pck";
        if (problem.empty() && !options.withUninstaller && (options.noUninstaller || !options.uninstaller.empty()))
            problem = "--uninstaller and --no-uninstaller go with --with-uninstaller";
        if (problem.empty() && !options.arch.empty() && !options.withUninstaller) problem = "--arch goes with --with-uninstaller";
        if (problem.empty()) problem = ChooseArchitecture(options, "");
        return problem.empty() ? Pack(operands[0], options, argv[0]) : Usage(problem, usage);
    }
    if (command == "build") {
        const bool fromDir = !options.dir.empty();
        problem = fromDir ? (operands.empty() ? "" : "build takes --dir or PROJECT, not both")
                          : operandProblem("PROJECT and -o OUT.exe", 1);
        if (problem.empty() && options.out.empty()) problem = "build needs -o OUT.exe";
        if (problem.empty() && fromDir && options.stub.empty()) problem = "build --dir needs --stub SETUP.EXE";
        if (problem.empty() && options.withUninstaller)
            problem = "build adds the uninstaller unless --no-uninstaller is given";
        if (problem.empty()) {
            const std::string setupIni = (fromDir ? options.dir : FoldersOf(operands[0]).setup) + "/setup.ini";
            problem = ChooseArchitecture(options, SetupIniValue(setupIni, "Settings", "Architecture"));
            InstallMode mode;
            options.userVariant = ParseInstallMode(SetupIniValue(setupIni, "Settings", "InstallMode").c_str(), mode) &&
                                  mode != InstallMode::Admin;
        }
        if (!problem.empty()) return Usage(problem, usage);
        return fromDir ? Pack(options.dir, options, argv[0]) : BuildProject(operands[0], options, argv[0]);
    }
    const char* names = command == "extract" ? "FILE and DIR" : command == "init" || command == "lint" ? "PROJECT" : "FILE";
    problem = operandProblem(names, command == "extract" ? 2 : 1);
    if (!problem.empty()) return Usage(problem, usage);
    if (command == "init") {
        if (!InitProject(operands[0], problem)) return Fail(problem);
        printf("made %s: setup/setup.ini, setup/english.lng, program/hello.cmd\n", operands[0].c_str());
        return 0;
    }
    if (command == "lint") return Lint(operands[0], options);
    if (command == "list") return List(operands[0]);
    if (command == "extract") return Extract(operands[0], operands[1], options.exclude);
    return Verify(operands[0]);
}
