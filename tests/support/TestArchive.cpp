/*
 * Builds archives in memory with libarchive. MakeArchive picks the format, points the writer at a
 * string through a callback, and then writes a header, and for files the content, for each item in
 * order. Names and link texts go to the library without any check here, so tests can build hostile
 * or odd archives. WriteArchive puts the same bytes on disk.
 */
#include "TestArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <memory>
#include <stdexcept>

#include "TempDir.h"

namespace brenmark::test {

namespace {

void Check(archive* a, int status) {
    // libarchive's codes are negative and fall with severity, so a warning passes and only worse
    // results throw.
    if (status < ARCHIVE_WARN) {
        throw std::runtime_error(std::string("test archive: ") + archive_error_string(a));
    }
}

}  // namespace

std::string MakeArchive(ArchiveFormat format, const std::vector<ArchiveItem>& items) {
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), &archive_write_free);
    if (format == ArchiveFormat::TarGz) {
        Check(a.get(), archive_write_add_filter_gzip(a.get()));
        Check(a.get(), archive_write_set_format_pax_restricted(a.get()));
    } else {
        Check(a.get(), archive_write_set_format_zip(a.get()));
    }
    // Without this the last block could be padded with zeros up to the full block size.
    Check(a.get(), archive_write_set_bytes_in_last_block(a.get(), 1));
    std::string out;
    // The return value tells libarchive how many bytes were taken; a smaller number would count as
    // a partial write.
    auto append = [](archive*, void* target, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(target)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
    };
    Check(a.get(), archive_write_open(a.get(), &out, nullptr, append, nullptr));

    for (const ArchiveItem& item : items) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(),
                                                                        &archive_entry_free);
        archive_entry_set_pathname(e.get(), item.Name.c_str());
        archive_entry_set_mtime(e.get(), 1'700'000'000, 0);
        switch (item.Type) {
            case ArchiveItem::Kind::File:
                archive_entry_set_filetype(e.get(), AE_IFREG);
                // The size must be known before the header is written, since libarchive takes no
                // more content than the entry declares.
                archive_entry_set_size(e.get(), static_cast<la_int64_t>(item.Data.size()));
                break;
            case ArchiveItem::Kind::Folder:
                archive_entry_set_filetype(e.get(), AE_IFDIR);
                break;
            case ArchiveItem::Kind::Symlink:
                archive_entry_set_filetype(e.get(), AE_IFLNK);
                archive_entry_set_symlink(e.get(), item.Data.c_str());
                break;
            case ArchiveItem::Kind::Hardlink:
                // A hard link is a regular entry that names another one; it has no content of its
                // own, so no size is set.
                archive_entry_set_filetype(e.get(), AE_IFREG);
                archive_entry_set_hardlink(e.get(), item.Data.c_str());
                break;
            case ArchiveItem::Kind::Fifo:
                archive_entry_set_filetype(e.get(), AE_IFIFO);
                break;
        }
        archive_entry_set_perm(e.get(), item.Mode);
        Check(a.get(), archive_write_header(a.get(), e.get()));
        // Only files have content to write; for links, Data has already gone into the header.
        if (item.Type == ArchiveItem::Kind::File && !item.Data.empty() &&
            archive_write_data(a.get(), item.Data.data(), item.Data.size()) < 0) {
            Check(a.get(), ARCHIVE_FATAL);
        }
    }
    // Closing writes the end of the archive into out, so out is complete only after this. Freeing
    // would close too, but its status would be lost.
    Check(a.get(), archive_write_close(a.get()));
    return out;
}

void WriteArchive(const std::filesystem::path& path, ArchiveFormat format,
                  const std::vector<ArchiveItem>& items) {
    WriteFile(path, MakeArchive(format, items));
}

}  // namespace brenmark::test
