// qbpack: the authoring tool that makes packages and setup programs.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "package/pack_reader.h"
#include "pack_writer.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  qbpack create DIR -o OUT.pck [-1..-9]\n"
    "  qbpack build --stub SETUP.EXE --dir SETUPDIR -o OUT.exe [-1..-9]\n"
    "  qbpack list FILE\n"
    "  qbpack extract FILE DIR [--exclude \"ini|dat|\"]\n"
    "  qbpack verify FILE\n";

int Usage(const char* problem) {
    fprintf(stderr, "qbpack: %s\n%s", problem, kUsage);
    return 2;
}

int Fail(const std::string& problem) {
    fprintf(stderr, "qbpack: %s\n", problem.c_str());
    return 1;
}

struct Options {
    std::vector<std::string> operands;
    std::string out, stub, dir, exclude;
    int level = 9;
};

bool ParseOptions(int argc, char** argv, Options& options, std::string& problem) {
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        std::string* valueOf = arg == "-o" ? &options.out
                               : arg == "--stub" ? &options.stub
                               : arg == "--dir" ? &options.dir
                               : arg == "--exclude" ? &options.exclude
                                                    : nullptr;
        if (valueOf) {
            if (++i == argc) {
                problem = arg + " needs a value";
                return false;
            }
            *valueOf = argv[i];
        } else if (arg.size() == 2 && arg[0] == '-' && arg[1] >= '1' && arg[1] <= '9') {
            options.level = arg[1] - '0';
        } else if (arg.size() > 1 && arg[0] == '-') {
            problem = "unknown option " + arg;
            return false;
        } else {
            options.operands.push_back(arg);
        }
    }
    return true;
}

bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    File file;
    return file.CreateWrite(path.c_str()) && file.Write(bytes.data(), (uint32_t)bytes.size());
}

void ShowProgress(const PackStats& stats) {
    // Short runs print no progress at all: the first line comes after a second.
    static time_t lastShown = time(nullptr);
    time_t now = time(nullptr);
    if (now == lastShown) return;
    lastShown = now;
    fprintf(stderr, "\rpacking: %llu files, %.1f MB", (unsigned long long)stats.files, stats.size / 1e6);
    fflush(stderr);
}

// The program-file and data packages inside a setup package: their own index and entries carry
// the checksums, and the setup reads them once they are extracted.
bool IsNestedPackage(const std::string& name) {
    std::string lower;
    for (char c : name) lower += (char)tolower((unsigned char)c);
    return lower == "setup.pck" || lower == "data.pck";
}

int Pack(const std::string& dir, const std::string& stubPath, const std::string& outPath, int level) {
    std::vector<uint8_t> out;
    if (!stubPath.empty() && !ReadWholeFile(stubPath, out)) return Fail("cannot read stub " + stubPath);
    std::vector<PackSource> sources;
    std::string error;
    if (!CollectPackSources(dir, sources, error)) return Fail(error);
    if (!stubPath.empty())
        for (PackSource& source : sources) source.storeRaw = IsNestedPackage(source.name);
    PackStats stats;
    std::vector<uint8_t> package;
    if (!WritePackage(sources, (uint32_t)out.size(), level, package, stats, error, ShowProgress)) return Fail(error);
    out.insert(out.end(), package.begin(), package.end());
    if (!WriteAll(outPath, out)) return Fail("cannot write " + outPath);
    fprintf(stderr, "\r%s: %llu files, %llu bytes stored as %llu (%.1f%%), %zu bytes in all\n", outPath.c_str(),
            (unsigned long long)stats.files, (unsigned long long)stats.size, (unsigned long long)stats.storedSize,
            stats.size ? 100.0 * stats.storedSize / stats.size : 100.0, out.size());
    return 0;
}

// The message for a package that PackOpen, PackVerify or PackExtractAll did not take whole.
int FailWith(PackStatus status, const PackArchive& archive, const std::string& path) {
    const std::string problem = archive.problem.c_str();
    switch (status) {
        case PackStatus::Missing:
            if (FileLengthOf(path.c_str()) < 0 && !IsDirectory(path.c_str())) return Fail("no such file: " + path);
            return Fail("not a package, or cut short: " + path);
        case PackStatus::Damaged:
            if (problem == path) return Fail("damaged trailer or index: " + path);
            return Fail("damaged entry: " + problem + " in " + path);
        case PackStatus::NotWritten:
            return Fail("cannot write " + problem);
        default:
            return Fail("cannot read " + path);
    }
}

int List(const std::string& path) {
    PackArchive archive;
    PackStatus status = PackOpen(archive, path.c_str());
    if (status != PackStatus::Ok) return FailWith(status, archive, path);
    printf("%-6s %12s %12s  %s\n", "kind", "size", "stored", "name");
    for (const PackEntry& entry : archive.entries)
        printf("%-6s %12u %12u  %s\n", entry.kind == kPackDirectory ? "dir" : entry.kind == kPackFile ? "file" : "?",
               entry.size, entry.storedSize, entry.name.c_str());
    printf("%u entries, %u bytes, data at %u\n", archive.entries.size(), archive.totalSize, archive.dataStart);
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

int Verify(const std::string& path) {
    PackArchive archive;
    PackStatus status = PackOpen(archive, path.c_str());
    if (status == PackStatus::Ok) status = PackVerify(archive);
    if (status == PackStatus::NotWritten)
        return Fail("not enough memory to verify " + std::string(archive.problem.c_str()));
    if (status != PackStatus::Ok) return FailWith(status, archive, path);
    printf("%u entries verified\n", archive.entries.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command");
    std::string command = argv[1];
    Options options;
    std::string problem;
    if (!ParseOptions(argc, argv, options, problem)) return Usage(problem.c_str());
    const std::vector<std::string>& operands = options.operands;

    if (command == "create") {
        if (operands.size() != 1 || options.out.empty()) return Usage("create needs DIR and -o OUT");
        return Pack(operands[0], "", options.out, options.level);
    }
    if (command == "build") {
        if (!operands.empty() || options.stub.empty() || options.dir.empty() || options.out.empty())
            return Usage("build needs --stub, --dir and -o");
        return Pack(options.dir, options.stub, options.out, options.level);
    }
    if (command == "list" && operands.size() == 1) return List(operands[0]);
    if (command == "extract" && operands.size() == 2) return Extract(operands[0], operands[1], options.exclude);
    if (command == "verify" && operands.size() == 1) return Verify(operands[0]);
    return Usage(("bad command or arguments: " + command).c_str());
}
