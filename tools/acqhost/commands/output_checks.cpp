/*
 * Decides whether two paths lead to one file, and refuses an output that collides with an input,
 * an earlier output or standard output. Each path becomes a key holding its identity on disk and
 * its resolved spelling, and keys are compared in pairs. The files are only looked up, not opened,
 * so a caller can run the check before it creates anything.
 */
#include "tools/acqhost/commands/output_checks.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "tools/acqhost/basics/text_escape.h"

namespace pesecom::acqhost {

namespace {

struct FileKey {
    std::optional<std::pair<uint64_t, uint64_t>> identity;  // device and inode, if it exists
    std::string resolved;                                   // empty when unknown
};

std::optional<std::pair<uint64_t, uint64_t>> IdentityOf(const struct stat& status) {
    return std::pair{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// stat follows links, so a symbolic link gets the identity of the file it leads to, and a hard
// link shares its inode.
FileKey KeyOf(const std::string& path) {
    FileKey key;
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        key.identity = IdentityOf(status);
    }
    // Without a working folder (one since removed) a relative path resolves to nothing.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::filesystem::path resolved =
        error ? std::filesystem::path() : std::filesystem::weakly_canonical(absolute, error);
    if (!error) {
        key.resolved = resolved.string();
    }
    return key;
}

bool SameFile(const FileKey& one, const FileKey& other) {
    if (one.identity && other.identity) {
        return *one.identity == *other.identity;
    }
    return !one.resolved.empty() && one.resolved == other.resolved;
}

}  // namespace

Outcome<> CheckOutputs(std::span<const NamedFile> outputs, std::span<const NamedFile> inputs,
                       int standard_output) {
    // A descriptor gives an identity but no path, so an output that does not exist yet cannot
    // match it; if fstat fails, nothing does.
    FileKey output_key;
    struct stat status {};
    if (fstat(standard_output, &status) == 0) {
        output_key.identity = IdentityOf(status);
    }
    std::vector<FileKey> earlier;
    for (const NamedFile& output : outputs) {
        const FileKey key = KeyOf(output.path);
        const std::string named = output.role + " " + EscapedText(output.path);
        for (const NamedFile& input : inputs) {
            if (SameFile(key, KeyOf(input.path))) {
                return Failure{named + " is " + input.role + ": writing it would destroy " +
                               input.role + "; name another file"};
            }
        }
        for (std::size_t i = 0; i < earlier.size(); ++i) {
            if (SameFile(key, earlier[i])) {
                return Failure{outputs[i].role + " and " + output.role + " name the same file " +
                               EscapedText(output.path) + "; give each a file of its own"};
            }
        }
        if (SameFile(key, output_key)) {
            return Failure{named +
                           " is where standard output goes; name another file, or send the "
                           "output elsewhere"};
        }
        // One key is added per pass, so earlier[i] belongs to outputs[i], which the message above
        // relies on.
        earlier.push_back(key);
    }
    return {};
}

}  // namespace pesecom::acqhost
