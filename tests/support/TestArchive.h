#pragma once
// Builds small tar.gz and zip archives for tests, with any entry names, modes and link texts.
#include <sys/types.h>
#include <filesystem>
#include <string>
#include <vector>

namespace brenmark::test {

struct ArchiveItem {
    enum class Kind { File, Folder, Symlink, Hardlink, Fifo };
    std::string Name;
    Kind Type = Kind::File;
    std::string Data;  // file content, or the link text of a symbolic or hard link
    mode_t Mode = 0644;

    static ArchiveItem File(std::string name, std::string data, mode_t mode = 0644) {
        return {std::move(name), Kind::File, std::move(data), mode};
    }
    static ArchiveItem Folder(std::string name) { return {std::move(name), Kind::Folder, {}, 0755}; }
    static ArchiveItem Symlink(std::string name, std::string target) {
        return {std::move(name), Kind::Symlink, std::move(target), 0777};
    }
    static ArchiveItem Hardlink(std::string name, std::string target) {
        return {std::move(name), Kind::Hardlink, std::move(target), 0644};
    }
    static ArchiveItem Fifo(std::string name) { return {std::move(name), Kind::Fifo, {}, 0644}; }
};

enum class ArchiveFormat { TarGz, Zip };

// The archive's bytes, entries in the given order and names exactly as given.
std::string MakeArchive(ArchiveFormat format, const std::vector<ArchiveItem>& items);
void WriteArchive(const std::filesystem::path& path, ArchiveFormat format,
                  const std::vector<ArchiveItem>& items);

}  // namespace brenmark::test
